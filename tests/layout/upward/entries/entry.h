// SPDX-License-Identifier: Apache-2.0
// Fixture of the include check: the entries may use everything below them,
// but not the interface.
#pragma once

#include "base/alloc.h"
#include "interface/cached_text.h"
#include "stream/flent_io.h"
