// SPDX-License-Identifier: Apache-2.0
// Every diagnostic the engine raises: severity, code, name and message.
#pragma once

#include "stream/diag_codes.h"
