// SPDX-License-Identifier: Apache-2.0
#include "bench/flent_ops.h"

#include <cstdio>
#include <cstdlib>

#include "entries/block_reader.h"
#include "entries/entry.h"
#include "entries/pass_over.h"
#include "entries/query_read.h"
#include "entries/query_stream.h"
#include "entries/read_stream.h"
#include "flent/sizes_table.h"
#include "stream/backends.h"
#include "stream/flent_io.h"

#if __has_include("entries/stream_writer.h")
#include "entries/stream_writer.h"
// Set only when the writer header exists in the source tree. It selects between the real write
// functions and the stubs further down, so callers link either way.
#define FLENT_BENCH_WRITER 1
#endif

#ifdef FLENT_BENCH_MSGPACK
#include <msgpack.hpp>
#endif

namespace flent::bench {
namespace {

// Walks siblings in a loop and recurses only into children, so the call depth follows the nesting,
// not the number of entries. A list counts as one, plus one for each member and that member's
// contents: two members with one leaf each give 1 + 2 * 2 = 5.
uint64_t Count(const FLENT* e) {
    uint64_t n = 0;
    for (; e != nullptr; e = e->next) {
        ++n;
        if (e->kind == KIND_BLK) n += Count(e->FirstChild());
        if (e->kind == KIND_BLK_LST) {
            for (const FLENT* m = e->FirstMember(); m != nullptr; m = m->next)
                n += 1 + Count(m->FirstChild());
        }
    }
    return n;
}

FLENT_BLK* ReadTree(FLENT_IO& io) {
    return ReadStream(io).root;
}

}  // namespace

uint64_t FreadFile(const std::string& path, std::vector<uint8_t>& buffer) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    // Reads at most the buffer's current size and never grows it, so an empty buffer reads
    // nothing. A file that can't be opened also gives 0.
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    return got;
}

uint64_t FreadMalloced(const std::string& path, size_t size) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    // Allocation and release happen inside the call, so they are part of the measured pass, unlike
    // in FreadFile.
    void* p = std::malloc(size);
    const size_t got = p != nullptr ? std::fread(p, 1, size, f) : 0;
    std::free(p);
    std::fclose(f);
    return got;
}

// The file read from its first byte with `readRoot` (null: the tree); 1 when
// the read did not fail.
uint64_t ReadFile(const std::string& path, void (*readRoot)(FLENT_BLK*, FLENT_IO&)) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    FLENT_IO io;
    io.Init(f, 0, 0);
    ReadStreamOptions options;
    options.readRoot = readRoot;
    const StreamRead read = ReadStream(io, options);
    // Both conditions count: a root can exist although the read failed partway. The tree is
    // deleted in either case.
    const uint64_t ok = read.root != nullptr && !read.failed ? 1 : 0;
    delete read.root;
    std::fclose(f);
    io.Done();
    return ok;
}

uint64_t BuildFromFile(const std::string& path) {
    return ReadFile(path, nullptr);
}

uint64_t PassOverFile(const std::string& path) {
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // ReadFile takes.
    return ReadFile(path, [](FLENT_BLK* root, FLENT_IO& io) {
        PassOverBlock(io, static_cast<uint16_t>(root->tag), READ_ROOT);
    });
}

uint64_t QueryFromFile(const std::string& path, bool streaming) {
    return ReadFile(path, streaming ? StreamQueryReadRoot : QueryReadRoot);
}

// The result has to be ended with FinishFlat. A null buffer is not reported here; it shows later
// as a 0 from BuildFromFlat.
FlatRead PrepareFlat(const std::vector<uint8_t>& bytes) {
    FlatRead r;
    r.buf = NewFlatBuf(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return r;
}

// Times building and destroying together, as the tree is released before returning.
uint64_t BuildFromFlat(FlatRead& flat) {
    void* tree = KeepTreeFromFlat(flat);
    const uint64_t ok = tree != nullptr ? 1 : 0;
    ReleaseTree(tree);
    return ok;
}

void* KeepTreeFromFlat(FlatRead& flat) {
    auto* buf = static_cast<FLENT_MBUF*>(flat.buf);
    if (buf == nullptr) return nullptr;
    // The previous pass left the position where it stopped reading; without the rewind a second
    // pass would not start at the header.
    buf->pos = 0;
    FLENT_IO io;
    io.InitFlat(buf, 0, 0);
    FLENT_BLK* root = ReadTree(io);
    const bool failed = io.failed;
    io.flatBuf = nullptr;  // kept for the next pass
    io.Done();
    // A partly built tree is dropped here, so callers get either a complete tree or null.
    if (failed) {
        delete root;
        return nullptr;
    }
    return root;
}

uint64_t CountEntries(const void* tree) {
    const auto* root = static_cast<const FLENT_BLK*>(tree);
    // Starting at the root's first child leaves the root itself out of the count.
    return root == nullptr ? 0 : Count(root->first);
}

void ReleaseTree(void* tree) {
    delete static_cast<FLENT_BLK*>(tree);
}

void FinishFlat(FlatRead& flat) {
    FreeFlatBuf(static_cast<FLENT_MBUF*>(flat.buf));
    // Clearing the pointer makes a later KeepTreeFromFlat return null instead of reading a
    // released buffer.
    flat.buf = nullptr;
}

#ifdef FLENT_BENCH_WRITER
bool HaveWriter() {
    return true;
}

WriteJob PrepareWrite(const std::vector<uint8_t>& bytes) {
    WriteJob job;
    FLENT_MBUF* buf = NewFlatBuf(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (buf == nullptr) return job;
    FLENT_IO io;
    io.InitFlat(buf, 0, 0);
    FLENT_BLK* root = ReadTree(io);
    job.variant = io.variant;
    job.words[0] = io.headerWords[0];
    job.words[1] = io.headerWords[1];
    // The key is kept apart from the other five header words, so it is put back at index 2, the
    // same place StreamEmitter gives it. WriteTree takes it from there again.
    job.words[2] = io.key;
    job.words[3] = io.headerWords[2];
    job.words[4] = io.headerWords[3];
    job.words[5] = io.headerWords[4];
    io.Done();
    job.tree = root;
    return job;
}

// Creates or truncates the file on each call. The tree stays with the job until FinishWrite, and a
// job without one returns 0 before any file is touched.
uint64_t WriteTree(WriteJob& job, const std::string& path) {
    if (job.tree == nullptr) return 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    FLENT_IO io;
    io.Init(f, job.words[2], job.variant);
    const bool ok = WriteStream(io, job.words, *static_cast<FLENT_BLK*>(job.tree));
    io.Done();
    std::fclose(f);
    return ok ? 1 : 0;
}

void FinishWrite(WriteJob& job) {
    ReleaseTree(job.tree);
    // Makes a second FinishWrite harmless, since deleting null does nothing, and makes a later
    // WriteTree return 0.
    job.tree = nullptr;
}
#else
// Stubs for a build without the writer: the job has no tree and every write reports 0.
bool HaveWriter() {
    return false;
}
WriteJob PrepareWrite(const std::vector<uint8_t>&) {
    return {};
}
uint64_t WriteTree(WriteJob&, const std::string&) {
    return 0;
}
void FinishWrite(WriteJob&) {}
#endif

int32_t ExportLength(const std::string& path) {
    return GetSizesTableLength(path.c_str());
}

int32_t ExportDataLength(const std::string& path) {
    return GetSizesTableDataLength(path.c_str());
}

#ifdef FLENT_BENCH_MSGPACK
uint64_t MsgpackParse(const std::vector<uint8_t>& bytes) {
    msgpack::object_handle oh =
        msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Returns 1 when the top object is a map, as the root block is, and not a count of objects.
    // The handle owns the unpacked tree, so its destruction on return is part of the pass.
    // Malformed input makes unpack throw.
    return oh.get().type == msgpack::type::MAP ? 1 : 0;
}

void* KeepMsgpack(const std::vector<uint8_t>& bytes) {
    // The handle goes on the heap because the objects live in memory it owns; they last until
    // ReleaseMsgpack deletes it.
    auto* oh = new msgpack::object_handle(
        msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return oh;
}

void ReleaseMsgpack(void* handle) {
    delete static_cast<msgpack::object_handle*>(handle);
}

uint64_t MsgpackPackToFile(void* handle, const std::string& path) {
    if (handle == nullptr) return 0;
    msgpack::sbuffer packed;
    msgpack::pack(packed, static_cast<msgpack::object_handle*>(handle)->get());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool ok = std::fwrite(packed.data(), 1, packed.size(), f) == packed.size();
    // Closing comes first in the condition so that the file is closed even after a short write.
    // Its result matters too, as buffered data may fail to reach the file only at that point.
    return std::fclose(f) == 0 && ok ? 1 : 0;
}
#else
// Without msgpack-cxx these stubs report 0 or null, the same values the real MsgpackPackToFile
// gives for a null handle or a failed write.
uint64_t MsgpackParse(const std::vector<uint8_t>&) {
    return 0;
}
void* KeepMsgpack(const std::vector<uint8_t>&) {
    return nullptr;
}
void ReleaseMsgpack(void*) {}
uint64_t MsgpackPackToFile(void*, const std::string&) {
    return 0;
}
#endif

}  // namespace flent::bench
