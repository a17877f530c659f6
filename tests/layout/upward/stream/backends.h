// SPDX-License-Identifier: Apache-2.0
// Fixture of the include check: down the line is allowed, a file of the same
// folder too, and a folder outside the line is refused.
#pragma once

#include "flent_io.h"
#include "platform/platform.h"
#  include "entries/entry.h"
#include "vendor/thing.h"
