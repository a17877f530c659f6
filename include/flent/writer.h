// SPDX-License-Identifier: Apache-2.0
// Writing a tree back to a stream (WriteStream), and every entry's Write and
// EncodedSize.
#pragma once

#include <flent/engine/entries/stream_writer.h>
