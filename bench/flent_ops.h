// SPDX-License-Identifier: Apache-2.0
// The operations the benchmarks time, each a complete pass as a program
// would make it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace flent::bench {

// One fread of the whole file into `buffer` (resized to fit beforehand).
uint64_t FreadFile(const std::string& path, std::vector<uint8_t>& buffer);
// The anchor: one fread of the whole file (`size` bytes) into a buffer
// malloc'd for it, freed afterwards.
uint64_t FreadMalloced(const std::string& path, size_t size);
// Opens the file, reads the magic word as the exports do, reads the root
// block into a tree, destroys the tree and closes the file. Returns 1 when
// the read went through without failure, 0 otherwise.
uint64_t BuildFromFile(const std::string& path);
// The streaming reader alone over the file, passing over every payload and
// building no tree. 1 when the read did not fail.
uint64_t PassOverFile(const std::string& path);
// The exports' query read of the file's root (QueryReadRoot), or with
// `streaming` the query read on the streaming reader; 1 when it did not fail.
uint64_t QueryFromFile(const std::string& path, bool streaming);

// A flat-buffer context prepared outside the timed part.
struct FlatRead {
    void* buf = nullptr;  // FLENT_MBUF, owned until Finish
};
FlatRead PrepareFlat(const std::vector<uint8_t>& bytes);
// Reads the whole tree from the flat buffer and destroys it (the buffer is
// rewound first, so one FlatRead serves many passes).
uint64_t BuildFromFlat(FlatRead& flat);
// Reads the tree and keeps it until ReleaseTree (for heap counts).
void* KeepTreeFromFlat(FlatRead& flat);
// Entries of a kept tree, the root not counted.
uint64_t CountEntries(const void* tree);
void ReleaseTree(void* tree);
void FinishFlat(FlatRead& flat);

// Writing a tree read from `bytes` back to a file through the stream writer.
// HaveWriter is false when this build has no writer; WriteTree then does
// nothing.
bool HaveWriter();
struct WriteJob {
    void* tree = nullptr;
    uint16_t variant = 0;
    uint32_t words[6] = {};
};
WriteJob PrepareWrite(const std::vector<uint8_t>& bytes);
uint64_t WriteTree(WriteJob& job, const std::string& path);
void FinishWrite(WriteJob& job);

// The exports, called as a host calls them.
int32_t ExportLength(const std::string& path);
int32_t ExportDataLength(const std::string& path);

// msgpack-cxx: unpack into its object tree and destroy it; the number of
// objects is returned. KeepMsgpack holds the tree until ReleaseMsgpack.
uint64_t MsgpackParse(const std::vector<uint8_t>& bytes);
void* KeepMsgpack(const std::vector<uint8_t>& bytes);
void ReleaseMsgpack(void* handle);
// msgpack-cxx writing a tree KeepMsgpack holds: packed into its growing
// memory buffer, then the buffer into `path` with one fwrite.
uint64_t MsgpackPackToFile(void* handle, const std::string& path);

}  // namespace flent::bench
