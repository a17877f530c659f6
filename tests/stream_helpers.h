// SPDX-License-Identifier: Apache-2.0
// Fixture helpers shared by every test executable: byte builders for
// hand-written streams, a context over a temporary file made from bytes, the
// diagnostic list as comparable records, and a guard for the allocation
// seam's test hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "stream/flent_io.h"

namespace flent::test {

// One diagnostic record, without its link.
struct Diag {
    uint16_t severity, code, arg1, arg2;
    bool operator==(const Diag&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Diag& d);

// The whole diagnostic list of `io`, in the order the records were added.
std::vector<Diag> Diags(const FLENT_IO& io);

// A rewound tmpfile() holding `bytes`; the caller fcloses it. Null if no
// temporary file can be made.
FILE* TempFileWith(const std::vector<uint8_t>& bytes);

// Owns a temporary file holding `bytes` and a context initialised over it
// with Init(file, key, variant); the destructor calls Done and fcloses.
struct FileStream {
    explicit FileStream(const std::vector<uint8_t>& bytes, uint16_t variant = 0, uint32_t key = 0);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The file's whole contents as they are now (for checking writes); leaves
    // the file position where it was.
    std::vector<uint8_t> Contents() const;

    FLENT_IO io;
    FILE* file;
};

// Little-endian byte builder for fixtures. Every call appends.
struct Bytes {
    std::vector<uint8_t> v;

    Bytes& U8(uint8_t b);
    Bytes& U16(uint16_t x);  // little-endian
    Bytes& U32(uint32_t x);  // little-endian
    Bytes& U64(uint64_t x);  // little-endian
    Bytes& Raw(std::initializer_list<uint8_t> bs);
    Bytes& Text(std::string_view s);  // the characters, no terminator
    Bytes& Fill(size_t n, uint8_t b);
    // A header word `w` as it is stored in layout 0 (16-bit little-endian),
    // 1 (24-bit, most significant byte first) or 2 (32-bit little-endian).
    Bytes& Word(int layout, uint32_t w);
    // The header word for (type, count, tag) in `layout`; the fields are
    // masked to their widths (0: 3/3/10 bits, 1: 5/5/14, 2: 8/8/16).
    Bytes& Header(int layout, uint32_t type, uint32_t count, uint32_t tag);

    operator const std::vector<uint8_t>&() const { return v; }
};

// Resets the allocation seam's counters and hooks on entry and on exit.
struct SeamGuard {
    SeamGuard();
    ~SeamGuard();
    SeamGuard(const SeamGuard&) = delete;
    SeamGuard& operator=(const SeamGuard&) = delete;
};

}  // namespace flent::test
