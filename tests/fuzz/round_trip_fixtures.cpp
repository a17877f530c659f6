// SPDX-License-Identifier: Apache-2.0
// The round-trip target's harness, built into the replay test as it stands,
// so that both run the very same checks.
#include "fuzz/round_trip_harness.cpp"
