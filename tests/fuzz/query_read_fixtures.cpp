// SPDX-License-Identifier: Apache-2.0
// The query-read fuzz target's harness, built into the replay test as it
// stands, so that both run the very same checks.
#include "fuzz/query_read_harness.cpp"
