// SPDX-License-Identifier: Apache-2.0
// The fuzz target's harness, built into the mutation test as it stands, so
// that both run the very same reads and checks.
#include "fuzz/read_stream_harness.cpp"
