// SPDX-License-Identifier: Apache-2.0
// The memory back-ends a stream context can read and write besides a stdio file.
#pragma once

#include <flent/engine/stream/backends.h>
