// SPDX-License-Identifier: Apache-2.0
// Fixture of the include check: the platform layer reaching up into the
// stream layer, as it once did for the allocation seam.
#include "platform/platform.h"

#include "base/alloc.h"
#include "stream/alloc.h"
