#include "tests/stream_helpers.h"

#include <atomic>
#include <filesystem>
#include <random>

#include "stream/alloc.h"

namespace flent::test {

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
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}

std::string TempPath(std::string_view stem) {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    const std::string name =
        "flent_" + std::string(stem) + "_" + std::to_string(salt) + "_" + std::to_string(counter++);
    return (std::filesystem::temp_directory_path() / name).string();
}

FileStream::FileStream(const std::vector<uint8_t>& bytes, uint16_t variant, uint32_t key)
    : io{}, file(TempFileWith(bytes)) {
    io.Init(file, key, variant);
}

FileStream::~FileStream() {
    io.Done();
    if (file != nullptr) std::fclose(file);
}

std::vector<uint8_t> FileStream::Contents() const {
    std::vector<uint8_t> out;
    if (file == nullptr) return out;
    std::fflush(file);
    const long here = std::ftell(file);
    std::rewind(file);
    int c;
    while ((c = std::fgetc(file)) != EOF)
        out.push_back(static_cast<uint8_t>(c));
    std::clearerr(file);
    std::fseek(file, here, SEEK_SET);
    return out;
}

Bytes& Bytes::u8(uint8_t b) {
    v.push_back(b);
    return *this;
}

Bytes& Bytes::u16(uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
    return *this;
}

Bytes& Bytes::u32(uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return *this;
}

Bytes& Bytes::raw(std::initializer_list<uint8_t> bs) {
    v.insert(v.end(), bs.begin(), bs.end());
    return *this;
}

Bytes& Bytes::text(std::string_view s) {
    for (char c : s)
        v.push_back(static_cast<uint8_t>(c));
    return *this;
}

Bytes& Bytes::fill(size_t n, uint8_t b) {
    v.insert(v.end(), n, b);
    return *this;
}

Bytes& Bytes::word(int layout, uint32_t w) {
    switch (layout) {
        case 1:
            v.push_back(static_cast<uint8_t>(w >> 16));
            v.push_back(static_cast<uint8_t>(w >> 8));
            v.push_back(static_cast<uint8_t>(w));
            return *this;
        case 2:
            return u32(w);
        default:
            return u16(static_cast<uint16_t>(w));
    }
}

Bytes& Bytes::header(int layout, uint32_t type, uint32_t count, uint32_t tag) {
    switch (layout) {
        case 1:
            return word(1, ((type & 0x1F) << 19) | ((count & 0x1F) << 14) | (tag & 0x3FFF));
        case 2:
            return word(2, ((type & 0xFF) << 24) | ((count & 0xFF) << 16) | (tag & 0xFFFF));
        default:
            return word(0, ((type & 0x7) << 13) | ((count & 0x7) << 10) | (tag & 0x3FF));
    }
}

SeamGuard::SeamGuard() {
    alloc_test::Reset();
}
SeamGuard::~SeamGuard() {
    alloc_test::Reset();
}

}  // namespace flent::test
