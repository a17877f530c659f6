// SPDX-License-Identifier: Apache-2.0
#include "tests/writer_helpers.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

namespace flent::test {
namespace {

// Builds entry trees in code and writes them into an in-memory stream, so that a test can inspect
// the bytes, the diagnostics and the size of each write. An entry is constructed with its parent,
// appended to that parent and then, if it carries data, given a copy in storage from Alloc.
// WriteEntry puts a SinkStream under a FLENT_IO and gathers what both recorded. Seek, Read and
// Write of the stream share one position.
template <class T>
T* Linked(T* e, FLENT_BLK& block) {
    if (e == nullptr) std::abort();
    block.Append(e);
    return e;
}

template <class A, class T>
A* WithElements(A* a, const T* v, size_t n) {
    a->count = static_cast<uint32_t>(n);
    // With no elements the count is 0 and data stays as the constructor left it; v may then be
    // null, so it must not reach memcpy.
    if (n == 0) return a;
    a->data = static_cast<T*>(Alloc(n * sizeof(T)));
    if (a->data == nullptr) std::abort();
    std::memcpy(a->data, v, n * sizeof(T));
    return a;
}

FLENT_STR* WithText(FLENT_STR* s, std::string_view text) {
    s->length = static_cast<uint32_t>(text.size());
    if (text.empty()) return s;
    // One byte more than length, for the terminator: "abc" has length 3 and takes 4 bytes.
    s->data = static_cast<char*>(Alloc(text.size() + 1));
    if (s->data == nullptr) std::abort();
    std::memcpy(s->data, text.data(), text.size());
    s->data[text.size()] = '\0';
    return s;
}

}  // namespace

FLENT_INT* AddInts(FLENT_BLK& block, uint32_t tag, const std::vector<int16_t>& v) {
    return WithElements(Linked(new FLENT_INT(tag, &block), block), v.data(), v.size());
}

FLENT_LNG* AddLngs(FLENT_BLK& block, uint32_t tag, const std::vector<int32_t>& v) {
    return WithElements(Linked(new FLENT_LNG(tag, &block), block), v.data(), v.size());
}

FLENT_FLT* AddFlts(FLENT_BLK& block, uint32_t tag, const std::vector<float>& v) {
    return WithElements(Linked(new FLENT_FLT(tag, &block), block), v.data(), v.size());
}

FLENT_DBL* AddDbls(FLENT_BLK& block, uint32_t tag, const std::vector<double>& v) {
    return WithElements(Linked(new FLENT_DBL(tag, &block), block), v.data(), v.size());
}

FLENT_INT* AddIntRun(FLENT_BLK& block, uint32_t tag, uint32_t count) {
    std::vector<int16_t> v(count);
    for (uint32_t i = 0; i < count; ++i)
        v[i] = static_cast<int16_t>(i * 7);
    return AddInts(block, tag, v);
}

FLENT_STR* AddStr(FLENT_BLK& block, uint32_t tag, std::string_view text) {
    return WithText(Linked(new FLENT_STR(tag, &block), block), text);
}

FLENT_BSTR* AddBlob(FLENT_BLK& block, uint32_t tag, std::string_view bytes) {
    FLENT_BSTR* b = Linked(new FLENT_BSTR(tag, &block), block);
    // WithText returns the FLENT_STR pointer it was given, so b is kept to return the derived
    // type. Zero bytes inside the blob survive, since the copy goes by length.
    WithText(b, bytes);
    return b;
}

FLENT_BSTR* AddReservingBlob(FLENT_BLK& block, uint32_t tag, uint32_t length) {
    FLENT_BSTR* b = Linked(new FLENT_BSTR(tag, &block), block);
    b->length = length;
    return b;
}

FLENT_BLK* AddBlock(FLENT_BLK& block, uint32_t tag) {
    return Linked(new FLENT_BLK(tag, &block), block);
}

FLENT_BLK_LST* AddList(FLENT_BLK& block, uint32_t tag) {
    return Linked(new FLENT_BLK_LST(tag, &block), block);
}

FLENT_BLK* AddMember(FLENT_BLK_LST& list) {
    auto* m = new FLENT_BLK(list.tag, &list);
    if (m == nullptr) std::abort();
    list.Append(m);
    return m;
}

// ------------------------------------------------------------ SinkStream

int SinkStream::Seek(int32_t offset, int origin) {
    if (seekStatus != 0) return seekStatus;
    const uint32_t u = static_cast<uint32_t>(offset);
    switch (origin) {
        case 0:
            pos = u;
            return 0;
        case 1:
            // Unsigned wrap-around makes negative offsets work: from 10, an offset of -4 adds
            // 0xFFFFFFFC and gives 6.
            pos += u;
            return 0;
        case 2:
            pos = static_cast<uint32_t>(bytes.size()) - u;
            return 0;
        default:
            return 1;
    }
}

bool SinkStream::Read(void* dst, uint32_t n) {
    // The first test keeps the subtraction from wrapping when a seek has left pos beyond the end.
    if (pos > bytes.size() || n > bytes.size() - pos) return false;
    if (n != 0) std::memcpy(dst, bytes.data() + pos, n);
    pos += n;
    return true;
}

bool SinkStream::Write(const void* src, uint32_t n) {
    // Recorded before the refusal test, so refused writes count too and the new size of the list
    // is this write's number, from 1.
    writes.push_back(n);
    const uint64_t number = writes.size();
    // With failAt 3, failOnce refuses write 3 alone; without it writes 3, 4 and so on fail. A
    // refused write leaves bytes and pos as they were.
    if (failAt != 0 && (failOnce ? number == failAt : number >= failAt)) return false;
    // Summed in 64 bits because pos + n could wrap in 32. The resize also fills any gap before pos
    // with zeros.
    if (bytes.size() < uint64_t{pos} + n) bytes.resize(uint64_t{pos} + n);
    if (n != 0) std::memcpy(bytes.data() + pos, src, n);
    pos += n;
    return true;
}

Written WriteEntry(FLENT& entry, uint16_t variant, uint32_t key) {
    SinkStream sink;
    FLENT_IO io;
    io.InitUser(&sink, key, variant);
    entry.Write(io);
    Written w;
    w.diags = Diags(io);
    w.failed = io.failed;
    w.maxSeverity = io.maxSeverity;
    w.blobPos = io.blobPos;
    io.Done();
    // Moved out only after Done, so that the result holds whatever reached the stream up to then.
    w.bytes = std::move(sink.bytes);
    w.writes = std::move(sink.writes);
    return w;
}

}  // namespace flent::test
