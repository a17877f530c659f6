// SPDX-License-Identifier: Apache-2.0
// The distinct-list fuzz target's harness, built into the replay test as it
// stands, so that both run the very same checks.
#include "fuzz/distinct_list_harness.cpp"
