// SPDX-License-Identifier: Apache-2.0
#include "tests/stream_helpers.h"

#include "base/alloc.h"
#include "base/byte_order.h"
#include "stream/header_codec.h"

namespace flent::test {

// GoogleTest picks this up by argument-dependent lookup, so a failed comparison of records shows
// their fields instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Diag& d) {
    return os << "{sev " << d.severity << ", code " << d.code << ", " << d.arg1 << ", " << d.arg2
              << "}";
}

std::vector<Diag> Diags(const FLENT_IO& io) {
    std::vector<Diag> out;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next) {
        out.push_back({e->severity, e->code, e->arg1, e->arg2});
    }
    return out;
}

FILE* TempFileWith(const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    // An empty vector skips the write, since its data() may be null. A short write closes the
    // file, which also deletes it, so a caller never gets a partly filled one.
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}

// The members are set in declaration order, the zeroed context first and then the file; Init runs
// in the body, when both exist. If no temporary file could be made, Init is given null.
FileStream::FileStream(const std::vector<uint8_t>& bytes, uint16_t variant, uint32_t key)
    : io{}, file(TempFileWith(bytes)) {
    io.Init(file, key, variant);
}

FileStream::~FileStream() {
    // Done runs while the file it was initialised over is still open.
    io.Done();
    if (file != nullptr) std::fclose(file);
}

std::vector<uint8_t> FileStream::Contents() const {
    std::vector<uint8_t> out;
    if (file == nullptr) return out;
    // Pushes out buffered writes before the same stream is read, so the result includes them.
    std::fflush(file);
    const long here = std::ftell(file);
    std::rewind(file);
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = std::fgetc(file)) != EOF)
        out.push_back(static_cast<uint8_t>(c));
    // Reading to the end set the end-of-file flag; clearing it and seeking back hides the reading
    // from the context, which shares this FILE.
    std::clearerr(file);
    std::fseek(file, here, SEEK_SET);
    return out;
}

Bytes& Bytes::U8(uint8_t b) {
    v.push_back(b);
    return *this;
}

Bytes& Bytes::U16(uint16_t x) {
    uint8_t b[2];
    StoreLE16(b, x);
    v.insert(v.end(), b, b + 2);
    return *this;
}

Bytes& Bytes::U32(uint32_t x) {
    uint8_t b[4];
    StoreLE32(b, x);
    v.insert(v.end(), b, b + 4);
    return *this;
}

Bytes& Bytes::U64(uint64_t x) {
    uint8_t b[8];
    StoreLE64(b, x);
    v.insert(v.end(), b, b + 8);
    return *this;
}

Bytes& Bytes::Raw(std::initializer_list<uint8_t> bs) {
    v.insert(v.end(), bs.begin(), bs.end());
    return *this;
}

Bytes& Bytes::Text(std::string_view s) {
    for (char c : s)
        v.push_back(static_cast<uint8_t>(c));
    return *this;
}

Bytes& Bytes::Fill(size_t n, uint8_t b) {
    v.insert(v.end(), n, b);
    return *this;
}

Bytes& Bytes::Word(int layout, uint32_t w) {
    uint8_t b[4];
    // The returned width is 2, 3 or 4 bytes for layouts 0, 1 and 2; the buffer holds the widest,
    // and only the bytes in use are appended.
    const int width = StoreHeaderWord(layout, w, b);
    v.insert(v.end(), b, b + width);
    return *this;
}

Bytes& Bytes::Header(int layout, uint32_t type, uint32_t count, uint32_t tag) {
    return Word(layout, ComposeHeaderWord(layout, type, count, tag));
}

SeamGuard::SeamGuard() {
    alloc_test::Reset();
}
SeamGuard::~SeamGuard() {
    alloc_test::Reset();
}

}  // namespace flent::test
