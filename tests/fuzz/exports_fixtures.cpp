// SPDX-License-Identifier: Apache-2.0
// The exports fuzz target's harness and the exports themselves, built into
// the replay test as they stand, so that both run the very same checks.
#include "fuzz/exports_harness.cpp"
#include "interface/sizes_exports.cpp"
