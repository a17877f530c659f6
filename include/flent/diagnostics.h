// SPDX-License-Identifier: Apache-2.0
// Every diagnostic the engine raises: severity, code, name and message.
#pragma once

#include <flent/engine/stream/diag_codes.h>
