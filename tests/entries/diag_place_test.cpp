// SPDX-License-Identifier: Apache-2.0
// Where a diagnostic was raised: each record carries the stream position at
// which the problem was met and the tags of the blocks open then. The
// position comes from every back-end that can tell it without a call of the
// caller's code: a file read plainly or through the read-ahead, a flat
// buffer read in place, a paged buffer; a caller stream is never asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entries/block_reader.h"
#include "stream/backends.h"
#include "stream/diag_codes.h"
#include "tests/blocks_helpers.h"
#include "tests/stream/fake_user_stream.h"

namespace flent {
namespace {

using test::BlockBody;
using test::Diag;

// One record with where it was raised: the offset and the path of the open
// blocks, root first.
struct Placed {
    Diag diag;
    uint64_t offset;
    std::vector<uint16_t> path;
    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
    os << p.diag << " at " << p.offset << " in";
    for (const uint16_t t : p.path)
        os << " " << t;
    return os;
}

std::vector<Placed> PlacedDiags(const FLENT_IO& io) {
    std::vector<Placed> out;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next) {
        Placed p{{e->severity, e->code, e->arg1, e->arg2}, e->offset, {}};
        std::vector<uint16_t> reversed;
        uint32_t levels = 0;
        for (const FLENT_PATH* l = e->path; l != nullptr; l = l->parent, ++levels)
            reversed.push_back(l->tag);
        EXPECT_EQ(levels, e->pathDepth);
        p.path.assign(reversed.rbegin(), reversed.rend());
        out.push_back(p);
    }
    return out;
}

struct Case {
    const char* name;
    void (*build)(BlockBody&);
    std::vector<Placed> file;  // a file, read plainly or through the read-ahead
    std::vector<Placed> flat;  // a flat buffer: a short read delivers nothing
    uint32_t stopDepth;
};

// Layout 0: two-byte words. The root has tag 1.
const Case CASES[] = {
    {"a tag repeated in the root",
     [](BlockBody& b) { b.Ints(5, {1}).Ints(5, {2}).End(); },
     {{{16, 29, 5, 1}, 6, {1}}},
     {{{16, 29, 5, 1}, 6, {1}}},
     0},
    {"a string cut short two blocks down",
     [](BlockBody& b) {
         b.Block(7).Block(8).Hdr(0, SC_STR16, 6).U16(40).Raw({'a', 'b'});
     },
     {{{16, 14, 6, 2}, 10, {1, 7, 8}}},
     {{{16, 14, 6, 2}, 8, {1, 7, 8}}},
     3},
    {"two blocks with the same path, one beside them",
     [](BlockBody& b) {
         b.Block(7).Ints(5, {1}).Ints(5, {1}).Number(3).Number(4).End();  // 0-16
         b.Block(9).Number(3).Number(4).End();                            // 16-24
         b.End();
     },
     {{{16, 29, 5, 7}, 8, {1, 7}}, {{4, 2, 7, 0}, 14, {1, 7}}, {{4, 2, 9, 0}, 22, {1, 9}}},
     {{{16, 29, 5, 7}, 8, {1, 7}}, {{4, 2, 7, 0}, 14, {1, 7}}, {{4, 2, 9, 0}, 22, {1, 9}}},
     0},
    {"a header word cut in half",
     [](BlockBody& b) { b.Ints(5, {1}).U8(0x01); },
     {{{16, 11, 1, 2}, 5, {1}}},
     {},
     1},
};

TEST(DiagPlace, EachRecordSaysWhereItWasRaised) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        BlockBody b(0);
        c.build(b);
        for (const int mode : {READ_NESTED, READ_ROOT}) {
            SCOPED_TRACE(mode == READ_ROOT ? "file, read-ahead" : "file, plain reads");
            test::BodyRead r(b);
            r.Read(mode);
            EXPECT_EQ(PlacedDiags(r.fs.io), c.file);
            EXPECT_EQ(r.fs.io.stopDepth, c.stopDepth);
        }
        FLENT_IO flat{};
        flat.InitFlat(NewFlatBuf(b.bytes().data(), static_cast<uint32_t>(b.size())), 0, 0);
        FLENT_BLK root(1, nullptr);
        ReadBlockBody(&root, flat, READ_ROOT);
        EXPECT_EQ(PlacedDiags(flat), c.flat) << "flat buffer";
        EXPECT_EQ(flat.stopDepth, c.stopDepth);
        flat.Done();
    }
}

// Records at the same path share its levels; a path that differs below the
// root makes levels of its own from where it differs.
TEST(DiagPlace, RecordsShareTheLevelsOfTheirCommonPath) {
    BlockBody b(0);
    b.Block(7).Number(3).Number(4).Number(5).End().Block(9).Number(3).Number(4).End().End();
    test::BodyRead r(b);
    r.Read();
    const FLENT_ERR* first = r.fs.io.errFirst;
    ASSERT_NE(first, nullptr);
    const FLENT_ERR* second = first->next;
    ASSERT_NE(second, nullptr);
    const FLENT_ERR* third = second->next;
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second->path, first->path);
    EXPECT_NE(third->path, first->path);
    EXPECT_EQ(third->path->parent, first->path->parent);  // the root's level
}

// Past the read-ahead's first fill the offset still counts every byte.
TEST(DiagPlace, AnOffsetFarIntoAFileReadAheadIsExact) {
    BlockBody b(0);
    for (uint32_t i = 0; i < 800; ++i)
        b.Block(1 + i).Ints(1, {1, 2}).Str16(2, "some text").End();
    const size_t before = b.size();
    ASSERT_GT(before, 16u * 1024u);
    b.Ints(900, {1}).Ints(900, {1}).End();
    test::BodyRead r(b);
    r.Read(READ_ROOT);
    const std::vector<Placed> want = {{{16, 29, 900, 1}, before + 6, {1}}};
    EXPECT_EQ(PlacedDiags(r.fs.io), want);
}

// A paged buffer knows its position; a caller stream's Tell is the caller's
// code and is not called for an offset, which stays unknown.
TEST(DiagPlace, APagedBufferTellsItsPositionACallerStreamIsNotAsked) {
    BlockBody b(0);
    b.Ints(5, {1}).Ints(5, {2}).End();

    FLENT_PGBUF pages{};
    ASSERT_TRUE(InitPagedBuf(&pages, 4, 8));
    FLENT_IO w{};
    w.InitPaged(&pages, 0, 0);
    ASSERT_TRUE(w.WriteBytes(b.bytes().data(), b.size()));
    w.Seek(0, 0, 0);
    FLENT_BLK paged(1, nullptr);
    ReadBlockBody(&paged, w, READ_NESTED);
    const std::vector<Placed> want = {{{16, 29, 5, 1}, 6, {1}}};
    EXPECT_EQ(PlacedDiags(w), want);
    w.Done();
    ReleasePagedBuf(&pages);

    test::FakeUserStream user;
    user.bytes = b.bytes();
    FLENT_IO u{};
    u.InitUser(&user, 0, 0);
    FLENT_BLK root(1, nullptr);
    ReadBlockBody(&root, u, READ_ROOT);
    const std::vector<Placed> unknown = {{{16, 29, 5, 1}, OFFSET_UNKNOWN, {1}}};
    EXPECT_EQ(PlacedDiags(u), unknown);
    EXPECT_EQ(user.tellCalls, 0);
    u.Done();
}

}  // namespace
}  // namespace flent
