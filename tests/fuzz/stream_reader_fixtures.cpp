// SPDX-License-Identifier: Apache-2.0
// The streaming reader's fuzz harness, built into its replay test as it
// stands, so that both run the very same reads and checks.
#include "fuzz/stream_reader_harness.cpp"
