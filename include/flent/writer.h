// SPDX-License-Identifier: Apache-2.0
// Writing a tree back to a stream (WriteStream), and every entry's Write,
// EncodedSize (the format's own count) and WrittenSize (the bytes written).
//
// What a write leaves out, because the format has no words for it: an array
// of no elements, a list of no members (there is no word for a list, only
// for its member blocks) and the bytes of a blob that only reserves room
// (no storage): its length is written and the room skipped, so it reads back
// as that many zero bytes. A block number above 1023 is not written. All
// else reads back as the tree holds it. WriteStream is true only when every
// byte reached the back-end; a false write leaves bytes that are not a
// prefix of the stream (see entries/stream_writer.h).
#pragma once

#include <flent/engine/entries/stream_writer.h>
