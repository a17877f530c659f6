// SPDX-License-Identifier: Apache-2.0
#include "tests/fuzz/seed_fixtures.h"

#include <limits>

#include "tests/blocks_helpers.h"

namespace flent::test {

// Lays out seven 32-bit words, 28 bytes, then the root block's header and `body`.
// round_trip_test.cpp counts on those 28 bytes when it flips bits past the header. No end marker
// is added here, so `body` must bring the root's own or leave the root open.
std::vector<uint8_t> WholeStream(int layout, const std::vector<uint8_t>& body) {
    Bytes s;
    // The layout is carried by the first word itself: layout 2 gives FLENT_MAGIC + 2.
    s.U32(FLENT_MAGIC + static_cast<uint32_t>(layout));
    s.U32(1).U32(2).U32(SEED_KEY).U32(4).U32(5).U32(6);
    s.Header(layout, WT_EXT, SC_BLOCK, 1);
    s.v.insert(s.v.end(), body.begin(), body.end());
    return s.v;
}

// Entries are appended in stream order, and several depend on what came before: a repeated tag
// needs its first use, and the second blob 580 needs an earlier one.
std::vector<uint8_t> FormsStream(int layout) {
    // Floats and doubles must be written with the key that WholeStream puts in the header.
    const uint32_t key = SEED_KEY;
    BlockBody b(layout);
    b.UserByte(2, 0x41).Number(5).Name("root");
    b.Str16(979, "rows=3 cols=4");
    b.Block(989).Str16(971, "table").Lngs(793, {1}).End();
    b.Ints(5, {1, -2, 3});
    b.IntsU16(6, {7, 8});
    b.Lngs(7, {100000, -1});
    b.LngsU16(8, {42});
    b.Flts(9, {1.0f, -2.5f}, key);
    b.FltsU16(10, {3.5f}, key);
    // 32-bit count words: 16-bit integers, floats, 32-bit integers, doubles
    // counted in 16-bit units, doubles under 288 (made with tag 290), and a
    // count of 16-bit units that is no multiple of 4.
    b.Array32(11, 0x40000003).U16(1).U16(2).U16(3);
    // The top two bits give the element kind and the rest the count: 0x80000002 is kind 2, floats,
    // with 2 elements.
    b.Array32(13, 0x80000002).F32(0.5f, key).F32(-0.25f, key);
    b.Array32(14, 0xC0000001).U32(0xDEADBEEF);
    // Eight 16-bit units are 16 bytes, so two doubles follow.
    b.Array32(15, 0x00000008).F64(1.5, key).F64(-3.0, key);
    // Here the count is in whole doubles: 1 stands for 8 bytes, not 2.
    b.Array32(288, 0x00000001).F64(2.0, key);
    b.Array32(16, 0x00000005).U16(1).U16(2).U16(3).U16(4).U16(5);
    b.Str32(17, "large").Blob16(18, "b").Blob32(19, "bb");
    b.Blob16(580, "deferred");  // the stream's first blob 580 is passed over
    b.Str16(12, "left out").Blob32(37, "x").Str16(316, "y");
    b.Ints(5, {9});            // a repeated tag: (16, 29, 5, 1)
    b.Flts(24, {1e30f}, key);  // out of range: (4, 42, 24, 0)
    b.Block(3).Flts(94, {1.0f, 2.0f}, key).Lngs(98, {1}).Str16(95, "z").End();
    // Must stay after the root's blob 580, since it serves as the second one in the stream.
    b.Block(20).Name("n").Block(21).Blob16(580, "second").End().End();
    b.Member(41).UserByte(0, 1).End().Member(41).Ints(1, {1}).End();
    if (layout != 0) {
        b.Hdr(9, 0, 22);              // a wire type without payload
        b.Hdr(WT_EXT, 9, 23);         // an unknown sub-code: (8, 5, 9, 1)
        // 1036 is 1024 + 12, so cut to 10 bits it becomes tag 12.
        b.Ints(1036, {1});            // an entry with tag 12
        b.Ints(12, {2});              // finds it: (16, 29, 12, 1)
        // The short form stores the count less one: 19 announces the 20 elements written below.
        b.Hdr(WT_LNG_SHORT, 19, 26);  // a short form beyond 8 elements
        for (int i = 0; i < 20; ++i)
            b.U32(static_cast<uint32_t>(i));
    }
    // A block ended by an end marker whose tag bits are set.
    b.Block(25).Ints(1, {5}).Hdr(WT_EXT, SC_END, 0x3FF);
    // Ends the root, because block 25 was already closed by the marker above.
    b.End();
    b.Raw({0xEE, 0xEE});  // after the root's end: never read
    return WholeStream(layout, b);
}

// Members of a list are compared by user bytes and children together, so each member here differs
// from the first in one chosen respect or in none.
std::vector<uint8_t> ListsStream() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BlockBody b(0);
    b.Member(40).UserByte(1, 7).Ints(2, {1, 2}).End();
    b.Member(40).UserByte(1, 7).Ints(2, {1, 2}).End();  // equal to the first: dropped
    b.Member(40).UserByte(1, 8).Ints(2, {1, 2}).End();  // one user byte differs: kept
    b.Member(40).UserByte(1, 7).End();                  // the first children of the first: dropped
    // Two equal members inside a member, so that equal entries also occur one level down.
    b.Member(40).Member(40).Name("in").End().Member(40).Name("in").End().End();
    b.Member(40).FltsU16(4, {nan}, SEED_KEY).End();  // a NaN equals nothing: both kept
    b.Member(40).FltsU16(4, {nan}, SEED_KEY).End();
    // Tags 1 and 2 differ, so joining the two blocks repeats no child tag.
    b.Block(9).Str16(1, "a").End();
    b.Block(9).Str16(2, "b").End();  // read into the first: (16, 29, 9, 1)
    b.End();
    return WholeStream(0, b);
}

// Each stream holds one small array, the claim and three stray bytes, with no end marker for the
// root.
std::vector<SeedStream> HugeClaimStreams(int layout) {
    struct Claim {
        const char* name;
        void (*add)(BlockBody&);
    };
    // For example, 0x43FFFFFF claims 67,108,863 16-bit integers, about 128 MiB. The "passed-over"
    // claims first write a small array under the same tag, which makes the huge one a repeat.
    static const Claim CLAIMS[] = {
        {"str16-65535", [](BlockBody& b) { b.Hdr(WT_EXT, SC_STR16, 30).U16(0xFFFF); }},
        {"str32-2^28-1", [](BlockBody& b) { b.Hdr(WT_EXT, SC_STR32, 30).U32(0x0FFFFFFF); }},
        {"blob32-2^28-1", [](BlockBody& b) { b.Hdr(WT_EXT, SC_BLOB32, 30).U32(0x0FFFFFFF); }},
        {"str32-2^28", [](BlockBody& b) { b.Hdr(WT_EXT, SC_STR32, 30).U32(0x10000000); }},
        {"deferred-blob32", [](BlockBody& b) { b.Hdr(WT_EXT, SC_BLOB32, 580).U32(0x0FFFFFFF); }},
        {"left-out-str16", [](BlockBody& b) { b.Hdr(WT_EXT, SC_STR16, 12).U16(0xFFFF); }},
        {"left-out-str32", [](BlockBody& b) { b.Hdr(WT_EXT, SC_STR32, 37).U32(0x0FFFFFFF); }},
        {"ints-u16-65535", [](BlockBody& b) { b.Hdr(WT_INT_U16, 0, 30).U16(0xFFFF); }},
        {"lngs-u16-65535", [](BlockBody& b) { b.Hdr(WT_LNG_U16, 0, 30).U16(0xFFFF); }},
        {"flts-u16-65535", [](BlockBody& b) { b.Hdr(WT_FLT_U16, 0, 30).U16(0xFFFF); }},
        {"array32-ints", [](BlockBody& b) { b.Array32(30, 0x43FFFFFF); }},
        {"array32-flts", [](BlockBody& b) { b.Array32(30, 0x83FFFFFF); }},
        {"array32-lngs", [](BlockBody& b) { b.Array32(30, 0xC3FFFFFF); }},
        {"array32-dbls", [](BlockBody& b) { b.Array32(30, 0x03FFFFFC); }},
        {"array32-dbls-288", [](BlockBody& b) { b.Array32(288, 0x03FFFFFF); }},
        {"array32-refused", [](BlockBody& b) { b.Array32(30, 0x7FFFFFFF); }},
        {"array32-passed-over", [](BlockBody& b) { b.Ints(30, {1}).Array32(30, 0xC3FFFFFF); }},
        {"array32-288-passed-over",
         [](BlockBody& b) { b.Ints(288, {1}).Array32(288, 0x03FFFFFF); }},
        {"name-1023", [](BlockBody& b) { b.Attr(0x2000 + 1023); }},
        {"short-array-full", [](BlockBody& b) { b.Hdr(WT_LNG_SHORT, 0xFF, 30); }},
        {"nested-300",
         [](BlockBody& b) {
             // Goes past the reader's depth limit, and none of the blocks is ended.
             for (int i = 0; i < 300; ++i)
                 b.Block(2);
         }},
    };
    std::vector<SeedStream> out;
    for (const Claim& c : CLAIMS) {
        BlockBody b(layout);
        b.Ints(1, {1});
        c.add(b);
        b.Raw({0x61, 0x62, 0x63});
        // round_trip_test.cpp recognises these streams by the "claim-" prefix and then skips their
        // cuts, bit flips and refused allocations.
        out.push_back({std::string("claim-") + c.name + "-v" + std::to_string(layout),
                       WholeStream(layout, b)});
    }
    return out;
}

std::vector<SeedStream> HandBuiltSeeds() {
    std::vector<SeedStream> out;
    for (int layout : {0, 1, 2})
        out.push_back({"forms-v" + std::to_string(layout), FormsStream(layout)});
    out.push_back({"lists-v0", ListsStream()});
    for (int layout : {0, 1, 2}) {
        // The returned vector lives until the loop ends, so its elements can be moved from.
        for (SeedStream& s : HugeClaimStreams(layout))
            out.push_back(std::move(s));
    }
    return out;
}

}  // namespace flent::test
