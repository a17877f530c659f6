// SPDX-License-Identifier: Apache-2.0
// What a write through the C interface comes to, from what the stream writer
// returned, whether the file closed cleanly and the diagnostics the write
// recorded: the writer's own answer alone can miss an error (a later seek
// clears the failure flag), so every error it recorded counts.
#pragma once

#include "flent/flent_c.h"
#include "stream/flent_io.h"

namespace flent::capi {

// FLENT_E_WRITE when the close failed, the failure flag is set, an error
// other than a cut entry (code 44) was recorded, an error was noted without
// its record, or the writer said false with no cut to explain it;
// FLENT_E_CUT when the only errors are cut entries; FLENT_OK otherwise
// (warnings allowed).
flent_status WriteOutcome(bool written, bool closed, const FLENT_IO& io);

}  // namespace flent::capi
