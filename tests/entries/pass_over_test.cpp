// SPDX-License-Identifier: Apache-2.0
// Passing over a stream without a tree: what it holds does not grow with the
// bytes it passes over. A caller stream makes a stream of list members and
// repeated leaves on the fly, far larger than what the pass-over may hold,
// and the seam's counters show the most it held at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/alloc.h"
#include "entries/pass_over.h"
#include "stream/backends.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"
#include "tests/blocks_helpers.h"

namespace flent {
namespace {

// Bytes `head`, then `body` `repeats` times, then `tail`, made as they are read.
class RepeatingStream final : public FLENT_USTRM {
  public:
    RepeatingStream(std::vector<uint8_t> head, std::vector<uint8_t> body, uint64_t repeats,
                    std::vector<uint8_t> tail)
        : head_(std::move(head)),
          body_(std::move(body)),
          tail_(std::move(tail)),
          size_(head_.size() + body_.size() * repeats + tail_.size()) {}
    uint64_t size() const { return size_; }
    uint32_t Tell() override { return static_cast<uint32_t>(pos_); }
    int Seek(int32_t offset, int origin) override {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(pos_) : size_;
        const int64_t to = base + offset;
        if (to < 0 || static_cast<uint64_t>(to) > size_) return 1;
        pos_ = static_cast<uint64_t>(to);
        return 0;
    }
    bool Read(void* dst, uint32_t n) override {
        if (size_ - pos_ < n) return false;  // all or nothing, as a caller stream may
        auto* out = static_cast<uint8_t*>(dst);
        while (n > 0) {
            const uint8_t* from;
            uint64_t left;
            if (pos_ < head_.size()) {
                from = head_.data() + pos_;
                left = head_.size() - pos_;
            } else if (pos_ < size_ - tail_.size()) {
                const uint64_t at = (pos_ - head_.size()) % body_.size();
                from = body_.data() + at;
                left = body_.size() - at;
            } else {
                const uint64_t at = pos_ - (size_ - tail_.size());
                from = tail_.data() + at;
                left = tail_.size() - at;
            }
            const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(left, n));
            std::memcpy(out, from, k);
            out += k;
            pos_ += k;
            n -= k;
        }
        return true;
    }
    bool Write(const void*, uint32_t) override { return false; }

  private:
    std::vector<uint8_t> head_, body_, tail_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

struct Held {
    uint64_t peak;
    bool failed;
    uint16_t maxSeverity;
};

// Passes over `repeats` copies of `body` in a root block (layout 2).
Held PassOver(const std::vector<uint8_t>& body, uint64_t repeats) {
    test::BlockBody end(2);
    end.End();
    // Magic word of layout 2, six header words (no array key), the root's word.
    test::BlockBody head(2);
    head.U32(FLENT_MAGIC + 2);
    for (int i = 0; i < 6; ++i)
        head.U32(0);
    head.Block(1);
    RepeatingStream s(head.bytes(), body, repeats, end.bytes());
    alloc_test::Reset();
    const uint64_t before = alloc_test::Get().outstanding;
    FLENT_IO io;
    io.InitUser(&s, 0, 2);
    uint32_t root = 0;
    EXPECT_TRUE(io.ReadFileHeader(&root, false));
    PassOverBlock(io, io.HeaderTag(root), READ_ROOT);
    const Held held{alloc_test::Get().peak - before, io.failed, io.maxSeverity};
    io.Done();
    EXPECT_EQ(alloc_test::Get().outstanding, before);
    return held;
}

TEST(PassOver, HoldsNoMoreForALongerStreamOfMembersAndRepeatedLeaves) {
    // List members (a tag that comes again without a diagnostic) with
    // leaves, a nested block and a nested list.
    test::BlockBody body(2);
    body.Member(41).Ints(1, {1, 2, 3}).Str16(2, std::string(40, 's'));
    body.Block(3).Lngs(4, {5, 6}).Flts(5, {1.0f}).End();
    body.Member(6).IntsU16(7, {8, 9}).End();
    body.Hdr(0, SC_ARRAY32, 8).U32(0xC0000002u).U32(1).U32(2);
    body.End();
    const std::vector<uint8_t> member = body.bytes();
    const Held small = PassOver(member, 1000);
    // Half a GiB, some 7 million copies.
    const uint64_t repeats = (uint64_t{512} << 20) / member.size();
    const Held large = PassOver(member, repeats);
    EXPECT_FALSE(small.failed);
    EXPECT_FALSE(large.failed);
    EXPECT_EQ(large.maxSeverity, 0);
    EXPECT_LE(large.peak, small.peak);
    EXPECT_LT(large.peak, 64u * 1024);
}

}  // namespace
}  // namespace flent
