// SPDX-License-Identifier: Apache-2.0
// Fixture of the include check: tools stand on top and may include anything.
#include "entries/entry.h"
#include "flent/sizes_table.h"
#include "interface/cached_text.h"
#include "tests/stream_helpers.h"
