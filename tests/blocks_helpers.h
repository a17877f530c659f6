// SPDX-License-Identifier: Apache-2.0
// Fixture helpers for the block reader, block list and equality tests: a
// builder that writes block bodies word by word for a given layout, a reader
// that runs the block reader over such a body in a temporary file, a one-line
// description of a tree for comparing whole trees, and a runner that calls a
// function on a thread with a small stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entries/block_reader.h"
#include "tests/stream_helpers.h"

namespace flent::test {

// Writes a block body (what follows a block's header word) in one layout.
// Every call appends; header and attribute words come from the shared codec.
class BlockBody {
  public:
    explicit BlockBody(int layout) : layout_(layout) {}

    int layout() const { return layout_; }
    size_t size() const { return bytes_.v.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_.v; }
    operator const std::vector<uint8_t>&() const { return bytes_.v; }
    // The bytes from `from` on (a fragment to repeat or nest).
    std::vector<uint8_t> Tail(size_t from) const;

    BlockBody& Hdr(uint32_t type, uint32_t count, uint32_t tag);
    // An attribute word with this 16-bit attribute (wire type 1 added by layout).
    BlockBody& Attr(uint16_t attribute);
    BlockBody& UserByte(unsigned slot, uint8_t value) {
        return Attr(UserByteAttribute(slot, value));
    }
    BlockBody& Number(uint16_t number) { return Attr(BlockNumberAttribute(number)); }
    BlockBody& Name(std::string_view name);  // the word and the bytes
    BlockBody& End() { return Hdr(0, 0, 0); }
    BlockBody& Block(uint32_t tag) { return Hdr(0, SC_BLOCK, tag); }
    BlockBody& Member(uint32_t tag) { return Hdr(0, SC_LIST_BLOCK, tag); }

    // Strings and blobs: the word, the length and the bytes.
    BlockBody& Str16(uint32_t tag, std::string_view s) { return Text16(SC_STR16, tag, s); }
    BlockBody& Blob16(uint32_t tag, std::string_view s) { return Text16(SC_BLOB16, tag, s); }
    BlockBody& Str32(uint32_t tag, std::string_view s) { return Text32(SC_STR32, tag, s); }
    BlockBody& Blob32(uint32_t tag, std::string_view s) { return Text32(SC_BLOB32, tag, s); }
    BlockBody& Text16(uint32_t subCode, uint32_t tag, std::string_view s);
    BlockBody& Text32(uint32_t subCode, uint32_t tag, std::string_view s);

    // Short forms (count field = elements - 1) and 16-bit-count forms.
    BlockBody& Ints(uint32_t tag, std::initializer_list<int16_t> v);
    BlockBody& Lngs(uint32_t tag, std::initializer_list<int32_t> v);
    BlockBody& Flts(uint32_t tag, std::initializer_list<float> v, uint32_t key = 0);
    BlockBody& IntsU16(uint32_t tag, std::initializer_list<int16_t> v);
    BlockBody& LngsU16(uint32_t tag, std::initializer_list<int32_t> v);
    BlockBody& FltsU16(uint32_t tag, std::initializer_list<float> v, uint32_t key = 0);
    // A 32-bit-count array's word and count word; the data follows by hand.
    BlockBody& Array32(uint32_t tag, uint32_t countWord) {
        Hdr(0, SC_ARRAY32, tag);
        return U32(countWord);
    }

    BlockBody& U8(uint8_t b) { return Put(bytes_.U8(b)); }
    BlockBody& U16(uint16_t x) { return Put(bytes_.U16(x)); }
    BlockBody& U32(uint32_t x) { return Put(bytes_.U32(x)); }
    BlockBody& F32(float f, uint32_t key = 0);
    BlockBody& F64(double d, uint32_t key = 0);
    BlockBody& Raw(std::initializer_list<uint8_t> bs) { return Put(bytes_.Raw(bs)); }
    BlockBody& Raw(const std::vector<uint8_t>& bs);
    BlockBody& Fill(size_t n, uint8_t b) { return Put(bytes_.Fill(n, b)); }

  private:
    BlockBody& Put(Bytes&) { return *this; }
    int layout_;
    Bytes bytes_;
};

// A root block read from a body in a temporary file: construct, optionally
// arm the allocation seam, then Read.
struct BodyRead {
    explicit BodyRead(const std::vector<uint8_t>& body, int layout = 0, uint32_t rootTag = 1,
                      uint32_t key = 0);
    void Read(int mode = READ_NESTED) { ReadBlockBody(&root, fs.io, mode); }
    std::vector<Diag> Diagnostics() const { return Diags(fs.io); }
    // Offset of the file position from the start of the body.
    long Position() const;

    FileStream fs;
    FLENT_BLK root;
};

// A one-line description of a block with everything Equals looks at:
// blk<tag>[#number]['name'][u<slot>=<value>]{children separated by "; "}
// and for children int/lng/flt/dbl<tag>[elements] (arrays of more than 16
// elements as [n=<count>]), str/blob<tag>"bytes" (with (len N, no data) when
// there is no storage) and list<tag>(<count>)[members].
std::string Describe(const FLENT& entry);

// The n-th child (0 = first) or null.
FLENT* ChildAt(const FLENT_BLK& block, size_t n);
size_t ChildCount(const FLENT_BLK& block);

// Runs `fn` on a thread whose stack is `stackBytes` large and waits for it.
// Returns false when such a thread cannot be made here (the test then skips).
bool RunWithStack(size_t stackBytes, const std::function<void()>& fn);

// A caller stream over bytes whose Tell can be made to fail.
class TellFailStream final : public FLENT_USTRM {
  public:
    explicit TellFailStream(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    uint32_t Tell() override { return tellFails ? 0xFFFFFFFFu : pos; }
    int Seek(int32_t offset, int origin) override;
    bool Read(void* dst, uint32_t n) override;
    bool Write(const void*, uint32_t) override { return false; }

    std::vector<uint8_t> bytes;
    uint32_t pos = 0;
    bool tellFails = true;
};

}  // namespace flent::test
