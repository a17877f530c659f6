// SPDX-License-Identifier: Apache-2.0
// A distinct list keeps and drops exactly the members that comparing each
// new member with every member kept would: long lists (which the list
// indexes) are read from generated streams under tag 40, and the same
// streams under tag 41, whose members are then de-duplicated by the plain
// rule, must give the same members. The members share few values so that
// they often equal one another: prefixes both ways, NaN and +0/-0 at every
// position, names that differ only in case, user bytes, numbers, nested
// blocks and lists, and streams cut anywhere, so that the last member's read
// fails part way.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "entries/member_index.h"
#include "tests/blocks_helpers.h"

namespace flent {
namespace {

using test::BlockBody;
using test::BodyRead;
using test::Describe;

class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    unsigned Below(unsigned n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state_ >> 33) % n);
    }

  private:
    uint64_t state_;
};

constexpr float FLOATS[4] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f};

// One child: its choice of form and value comes from `r`.
void Child(BlockBody& b, Rng& r, int depth) {
    const uint32_t tag = 1 + r.Below(2);
    switch (r.Below(depth < 2 ? 8 : 6)) {
        case 0:
            b.Ints(tag, {static_cast<int16_t>(r.Below(2))});
            break;
        case 1:
            b.FltsU16(tag, {FLOATS[r.Below(4)]});
            break;
        case 2:
            b.FltsU16(tag, {1.0f, FLOATS[r.Below(4)]});
            break;
        case 3:
            b.Str16(tag, r.Below(2) == 0 ? "a" : "A");
            break;
        case 4:
            b.Blob16(tag, "a");
            break;
        case 5:
            b.Lngs(tag, {static_cast<int32_t>(r.Below(2))});
            break;
        case 6: {
            b.Block(10 + tag);
            if (r.Below(3) == 0) b.Number(1);
            const unsigned n = r.Below(3);
            for (unsigned i = 0; i < n; ++i)
                Child(b, r, depth + 1);
            b.End();
            break;
        }
        default: {
            const unsigned members = 1 + r.Below(2);
            for (unsigned m = 0; m < members; ++m) {
                b.Member(r.Below(2) == 0 ? 20 : 40);
                Child(b, r, depth + 1);
                b.End();
            }
            break;
        }
    }
}

// A block body holding one list of `members` members under `listTag`.
std::vector<uint8_t> ListBody(uint32_t listTag, uint64_t seed, unsigned members) {
    Rng r(seed);
    BlockBody b(0);
    for (unsigned m = 0; m < members; ++m) {
        b.Member(listTag);
        switch (r.Below(6)) {
            case 0:
                b.UserByte(r.Below(2), 1);
                break;
            case 1:
                b.Number(static_cast<uint16_t>(1 + r.Below(2)));
                break;
            case 2:
                b.Name(r.Below(2) == 0 ? "ab" : "aB");
                break;
            default:
                break;
        }
        const unsigned n = r.Below(5);
        for (unsigned i = 0; i < n; ++i)
            Child(b, r, 0);
        b.End();
    }
    b.End();
    return b.bytes();
}

// The member descriptions of the one list in `root`, without the list's tag.
std::vector<std::string> Members(const FLENT_BLK& root) {
    std::vector<std::string> out;
    const auto* list = static_cast<const FLENT_BLK_LST*>(root.first);
    if (list == nullptr) return out;
    for (const FLENT* m = list->first; m != nullptr; m = m->next)
        out.push_back(Describe(*m).substr(5));  // "blk40" or "blk41"
    return out;
}

// The members of a tag-41 list de-duplicated by the plain rule.
std::vector<std::string> PlainRule(const FLENT_BLK& root) {
    std::vector<std::string> out;
    std::vector<const FLENT_BLK*> kept;
    const auto* list = static_cast<const FLENT_BLK_LST*>(root.first);
    if (list == nullptr) return out;
    for (const FLENT* m = list->first; m != nullptr; m = m->next) {
        const auto* member = static_cast<const FLENT_BLK*>(m);
        bool repeat = false;
        for (const FLENT_BLK* k : kept)
            repeat = repeat || k->Equals(*member);
        if (repeat) continue;
        kept.push_back(member);
        out.push_back(Describe(*m).substr(5));
    }
    return out;
}

TEST(DistinctListIndex, KeepsWhatThePlainRuleKeeps) {
    unsigned dropped = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        const unsigned members = MEMBER_INDEX_FROM + 6 * static_cast<unsigned>(seed);
        const std::vector<uint8_t> body40 = ListBody(40, seed, members);
        const std::vector<uint8_t> body41 = ListBody(41, seed, members);
        ASSERT_EQ(body40.size(), body41.size());
        // Whole, and cut at some point, so that a member's read fails.
        for (size_t cut : {body40.size(), body40.size() * seed / 41}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(cut) + " bytes");
            BodyRead distinct(std::vector<uint8_t>(body40.begin(), body40.begin() + cut));
            BodyRead plain(std::vector<uint8_t>(body41.begin(), body41.begin() + cut));
            distinct.Read();
            plain.Read();
            EXPECT_EQ(distinct.fs.io.failed, plain.fs.io.failed);
            const std::vector<std::string> expected = PlainRule(plain.root);
            EXPECT_EQ(Members(distinct.root), expected);
            dropped += static_cast<unsigned>(Members(plain.root).size() - expected.size());
        }
    }
    // The streams must hold repeats for the comparison to mean anything.
    EXPECT_GT(dropped, 200u);
}

}  // namespace
}  // namespace flent
