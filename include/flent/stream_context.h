// SPDX-License-Identifier: Apache-2.0
// The stream context FLENT_IO: binding a back-end, the primitives, the layout variant, the array
// key and the diagnostic list.
#pragma once

#include <flent/engine/stream/flent_io.h>
