// SPDX-License-Identifier: Apache-2.0
#include "bench/doc_gen.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace flent::bench {
namespace {

// Base of the first header word. The StreamEmitter constructor adds the layout variant to it, so
// variants 0, 1 and 2 each start with a different word.
constexpr uint32_t STREAM_MAGIC = 0x12EF54DC;

// splitmix64: the same numbers on every machine and every run.
class Rng {
  public:
    // Every generator below builds its own Rng from a fixed seed, so the output depends only on
    // shape and scale, not on what was generated before.
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the remainder of one Next() call, giving 0 to n - 1; n must not be 0. Each call uses
    // up one draw, so adding, removing or reordering calls changes every later value in the
    // document.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

  private:
    uint64_t s_;
};

// The block every document carries for the sizes-table exports: text 971 and
// kind 793 in block 989, and data 979 in the root.
void SizesTable(Emitter& out) {
    static const char SIZES_TEXT[] = "rows=3 cols=4";
    static const char SIZES_DATA[] = "size\tA4";
    const int32_t kind = 1;
    // The announced 2 stands for the text and the kind inside this block; text 979 comes after
    // EndBlock and so belongs to the root.
    out.BeginBlock(989, 2);
    // The `- 1` drops the terminating NUL, so 13 bytes are emitted here.
    out.Text(971, SIZES_TEXT, sizeof SIZES_TEXT - 1);
    out.Ints32(793, &kind, 1);
    out.EndBlock();
    out.Text(979, SIZES_DATA, sizeof SIZES_DATA - 1);
}

// Rounds to the nearest count but never goes below 1, so a tiny scale still gives a usable
// document: 300 at scale 0.001 is 0.3, rounds to 0 and becomes 1.
uint32_t Scaled(uint32_t n, double scale) {
    const double v = std::round(n * scale);
    return v < 1 ? 1 : static_cast<uint32_t>(v);
}

void ArrayHeavy(double scale, Emitter& out) {
    constexpr uint32_t BLOCK_INTS16 = 8192, BLOCK_INTS32 = 8192, BLOCK_FLOATS = 8192,
                       BLOCK_DOUBLES = 4096;
    const uint32_t blocks = Scaled(300, scale);
    Rng rng(11);
    std::vector<int16_t> a16(BLOCK_INTS16);
    std::vector<int32_t> a32(BLOCK_INTS32);
    std::vector<float> af(BLOCK_FLOATS);
    std::vector<double> ad(BLOCK_DOUBLES);
    out.BeginBlock(1, blocks + 2);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (auto& v : a16)
            v = static_cast<int16_t>(rng.Next());
        for (auto& v : a32)
            v = static_cast<int32_t>(rng.Next());
        // Below gives whole numbers under 2,000,000, so the values run from -50000 to 74999.9375
        // in steps of 1/16, all exactly representable in a float. A draw of 800,000 gives 0.
        for (auto& v : af)
            v = static_cast<float>(rng.Below(2000000)) / 16.0f - 50000.0f;
        // The shift keeps 53 bits, which a double holds exactly; dividing by 2^53 gives a value
        // from 0 up to but not including 1, then scaled to below a million.
        for (auto& v : ad)
            v = static_cast<double>(rng.Next() >> 11) / 9007199254740992.0 * 1e6;
        // Tags run from 1 to 960 and then start again, so block 960 gets tag 1. That keeps them
        // clear of 979 and 989 in the root and within the 10 tag bits of the narrowest layout.
        out.BeginBlock(1 + b % 960, 4);
        out.Ints16(1, a16.data(), BLOCK_INTS16);
        out.Ints32(2, a32.data(), BLOCK_INTS32);
        out.Floats(3, af.data(), BLOCK_FLOATS);
        out.Doubles(4, ad.data(), BLOCK_DOUBLES);
        out.EndBlock();
    }
    SizesTable(out);
    out.EndBlock();
}

// Leaves of 6 to 19 bytes in the stream: short 16-bit and 32-bit integer
// arrays, short float arrays and strings of 5 to 15 bytes.
void SmallLeaf(Rng& rng, uint32_t tag, Emitter& out) {
    int16_t s[3];
    int32_t l[2];
    float f[2];
    char text[16];
    // One draw out of 20 picks the kind: 6 for 16-bit integers, 5 for 32-bit integers, 4 for
    // floats and 5 for strings, that is 30, 25, 20 and 25 percent.
    const uint32_t pick = rng.Below(20);
    if (pick < 6) {
        const uint32_t n = 1 + rng.Below(3);
        for (uint32_t i = 0; i < n; ++i)
            s[i] = static_cast<int16_t>(rng.Next());
        out.Ints16(tag, s, n);
    } else if (pick < 11) {
        const uint32_t n = 1 + rng.Below(2);
        for (uint32_t i = 0; i < n; ++i)
            l[i] = static_cast<int32_t>(rng.Next());
        out.Ints32(tag, l, n);
    } else if (pick < 15) {
        const uint32_t n = 1 + rng.Below(2);
        for (uint32_t i = 0; i < n; ++i)
            f[i] = static_cast<float>(rng.Below(100000)) / 8.0f;
        out.Floats(tag, f, n);
    } else {
        // Gives 5 to 15 characters, which fit `text`. No terminator is written, as the length goes
        // along with the pointer.
        const uint32_t n = 5 + rng.Below(11);
        for (uint32_t i = 0; i < n; ++i)
            text[i] = static_cast<char>('a' + rng.Below(26));
        out.Text(tag, text, n);
    }
}

void EntryHeavy(double scale, Emitter& out) {
    // At scale 1 this makes 960 * 62 * 64 = 3,809,280 leaves. Scale changes only the number of
    // outer blocks, so the shape within each one stays the same.
    constexpr uint32_t INNER_BLOCKS = 62, LEAVES_PER_BLOCK = 64;
    const uint32_t blocks = Scaled(960, scale);
    Rng rng(7);
    out.BeginBlock(1, blocks + 2);
    for (uint32_t b = 0; b < blocks; ++b) {
        out.BeginBlock(1 + b % 960, INNER_BLOCKS);
        for (uint32_t i = 0; i < INNER_BLOCKS; ++i) {
            out.BeginBlock(1 + i, LEAVES_PER_BLOCK);
            // Tags 1 to 64 are each used once per inner block, matching the announced
            // LEAVES_PER_BLOCK.
            for (uint32_t t = 1; t <= LEAVES_PER_BLOCK; ++t)
                SmallLeaf(rng, t, out);
            out.EndBlock();
        }
        out.EndBlock();
    }
    SizesTable(out);
    out.EndBlock();
}

void RecordText(Rng& rng, uint32_t tag, Emitter& out) {
    char text[16];
    const uint32_t n = 4 + rng.Below(11);
    for (uint32_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + rng.Below(26));
    out.Text(tag, text, n);
}

void RecordShaped(double scale, Emitter& out) {
    constexpr uint32_t GROUPS = 32, BLOCKS = 215;
    // Only the middle level scales. At scale 1 there are 32 * 64 * 215 = 440,320 records of 9
    // entries each: the record block, its four leaves, the nested block and its three leaves.
    const uint32_t subgroups = Scaled(64, scale);
    Rng rng(11);
    out.BeginBlock(1, GROUPS + 2);
    for (uint32_t g = 0; g < GROUPS; ++g) {
        out.BeginBlock(1 + g, subgroups);
        for (uint32_t s = 0; s < subgroups; ++s) {
            out.BeginBlock(1 + s, BLOCKS);
            for (uint32_t b = 0; b < BLOCKS; ++b) {
                const int32_t scalar = static_cast<int32_t>(rng.Next());
                // All three values are drawn even when fewer are emitted. A braced initializer
                // evaluates left to right, so the order of draws is fixed by the language; as
                // function arguments it would not be.
                const int16_t shorts[3] = {static_cast<int16_t>(rng.Next()),
                                           static_cast<int16_t>(rng.Next()),
                                           static_cast<int16_t>(rng.Next())};
                const int32_t longs[2] = {static_cast<int32_t>(rng.Next()),
                                          static_cast<int32_t>(rng.Next())};
                out.BeginBlock(b, 5);
                out.Ints32(1, &scalar, 1);
                RecordText(rng, 2, out);
                out.Ints16(3, shorts, 1 + rng.Below(3));
                out.Ints32(4, longs, 2);
                // The nested block is the fifth child announced above. It repeats the record's
                // scalar and a prefix of the same shorts, but draws a new string and a new length.
                out.BeginBlock(5, 3);
                out.Ints32(1, &scalar, 1);
                RecordText(rng, 2, out);
                out.Ints16(3, shorts, 1 + rng.Below(3));
                out.EndBlock();
                out.EndBlock();
            }
            out.EndBlock();
        }
        out.EndBlock();
    }
    SizesTable(out);
    out.EndBlock();
}

}  // namespace

void Generate(Shape shape, double scale, Emitter& out) {
    switch (shape) {
        case Shape::ArrayHeavy:
            ArrayHeavy(scale, out);
            break;
        case Shape::EntryHeavy:
            EntryHeavy(scale, out);
            break;
        case Shape::RecordShaped:
            RecordShaped(scale, out);
            break;
    }
}

const char* SeriesName(Series s) {
    switch (s) {
        case Series::DistinctTags:
            return "m children, distinct whole tags";
        case Series::RepeatedTag:
            return "m children, one repeated tag";
        case Series::Chains:
            return "m nested blocks, chains of 255";
        case Series::List41:
            return "tag-41 list of m members";
        case Series::List40:
            return "tag-40 list of m distinct members";
        case Series::List41Nested:
            return "tag-41 list of m nested members";
        case Series::List40Nested:
            return "tag-40 list of m distinct nested members";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

// The tags from 1024 up in these two series need the 16 tag bits of variant 2; variant 0 keeps
// only 10 bits, so 1024 would become 0. The other series use small tags and stay in variant 0.
uint16_t SeriesVariant(Series s) {
    // Wide tags (above 1023) never match an earlier child: variant 2.
    return s == Series::DistinctTags || s == Series::Chains ? 2 : 0;
}

void GenerateSeries(Series s, uint32_t m, Emitter& out) {
    const int16_t one = 1;
    switch (s) {
        case Series::DistinctTags:
            out.BeginBlock(1, 1);
            out.BeginBlock(1, m);
            // Runs through tags 1024 to 65535, so the tags are distinct for m up to 64,512 and
            // repeat after that.
            for (uint32_t i = 0; i < m; ++i)
                out.Ints16(1024 + i % 64512, &one, 1);
            out.EndBlock();
            out.EndBlock();
            return;
        case Series::RepeatedTag:
            out.BeginBlock(1, 1);
            out.BeginBlock(1, m);
            for (uint32_t i = 0; i < m; ++i)
                out.Ints16(5, &one, 1);
            out.EndBlock();
            out.EndBlock();
            return;
        case Series::Chains: {
            // Rounds up, so the last chain takes the remainder: m = 600 gives 3 chains with depths
            // 255, 255 and 90. With m = 0 the root is left empty.
            const uint32_t chains = (m + 254) / 255;
            out.BeginBlock(1, chains);
            uint32_t left = m;
            for (uint32_t c = 0; c < chains; ++c) {
                const uint32_t depth = left < 255 ? left : 255;
                left -= depth;
                for (uint32_t d = 0; d < depth; ++d)
                    out.BeginBlock(d == 0 ? 1024 + c % 64512 : 1, d + 1 == depth ? 1 : 1);
                // Sits in the innermost block of the chain; the loop after it closes as many
                // blocks as were opened, before the next chain starts beside this one.
                out.Ints16(2, &one, 1);
                for (uint32_t d = 0; d < depth; ++d)
                    out.EndBlock();
            }
            out.EndBlock();
            return;
        }
        case Series::List41:
        case Series::List40:
        case Series::List41Nested:
        case Series::List40Nested: {
            // Nested: every member holds one nested block of the same
            // header, and only the value inside it tells the members apart.
            const bool nested = s == Series::List41Nested || s == Series::List40Nested;
            const uint32_t tag = s == Series::List40 || s == Series::List40Nested ? 40 : 41;
            out.BeginBlock(1, 1);
            out.BeginList(tag, m);
            for (uint32_t i = 0; i < m; ++i) {
                const int32_t v = static_cast<int32_t>(i);
                out.BeginMember(tag, 1);
                if (nested) out.BeginBlock(5, 1);
                // The index is the only thing that differs between members. It sits directly in
                // the member under tag 2, or one level deeper under tag 7.
                out.Ints32(nested ? 7 : 2, &v, 1);
                if (nested) out.EndBlock();
                // Closes the member; there is no separate call for that, since a member is a
                // block.
                out.EndBlock();
            }
            out.EndList();
            out.EndBlock();
            return;
        }
    }
}

// ------------------------------------------------------------ entry stream

StreamEmitter::StreamEmitter(uint16_t variant, uint32_t key)
    : variant_(variant),
      key_(key),
      shortMax_(variant == 1   ? 32
                : variant == 2 ? 256
                               : 8) {
    U32(STREAM_MAGIC + variant);
    const uint32_t words[6] = {0x00010000, 0, key, 0, 0, 0};
    for (uint32_t w : words)
        U32(w);
}

// Appends the low 16 bits, low byte first; higher bits are dropped.
void StreamEmitter::U16(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void StreamEmitter::U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
}

// Packs an entry's leading word. Tags are masked to the layout's width, but type and count are
// not, so callers must keep them in range. Type 0 uses the count field as a code: 0 end, 1 block,
// 2 and 3 text, 4 list member, 5 large array. Three 16-bit integers under tag 5 in variant 0 give
// type 2, count 2 and the word 0x4805, stored as 05 48.
void StreamEmitter::Word(uint32_t type, uint32_t count, uint32_t tag) {
    switch (variant_) {
        case 1: {
            const uint32_t w = (type << 19) | (count << 14) | (tag & 0x3FFF);
            // This 3-byte word goes out high byte first, unlike the words of the other two
            // layouts.
            bytes.push_back(static_cast<uint8_t>(w >> 16));
            bytes.push_back(static_cast<uint8_t>(w >> 8));
            bytes.push_back(static_cast<uint8_t>(w));
            return;
        }
        case 2:
            U32((type << 24) | (count << 16) | (tag & 0xFFFF));
            return;
        default:
            U16((type << 13) | (count << 10) | (tag & 0x3FF));
            return;
    }
}

// First call of every entry kind with a count: the short form when it fits,
// the 16-bit count form up to 65,535, the 32-bit count word beyond.
void StreamEmitter::ArrayHeader(uint32_t shortType, uint32_t kindBits, uint32_t tag, uint32_t n) {
    // Stores n - 1, so in variant 0 a count of 8 becomes 7 and fills the 3 bits. An empty array
    // must skip this form, as n - 1 would wrap; it takes the next one with a count of 0.
    if (n >= 1 && n <= shortMax_) {
        Word(shortType, n - 1, tag);
    } else if (n <= 0xFFFF) {
        Word(shortType + 1, 0, tag);
        U16(n);
    } else {
        Word(0, 5, tag);
        // The kind goes in the top two bits, so n must stay below 2^30. 70,000 16-bit integers
        // give 0x40011170.
        U32((kindBits << 30) | n);
    }
}

// The child count is not stored: the end word from EndBlock marks where the block stops. A wrong
// count from a generator therefore doesn't show in this encoding.
void StreamEmitter::BeginBlock(uint32_t tag, uint32_t) {
    Word(0, 1, tag);
}

void StreamEmitter::EndBlock() {
    Word(0, 0, 0);
}

// A list has no bytes of its own; it is just its members in a row, each carrying the list's tag.
// An empty list leaves nothing in the stream.
void StreamEmitter::BeginList(uint32_t, uint32_t) {}

void StreamEmitter::BeginMember(uint32_t tag, uint32_t) {
    Word(0, 4, tag);
}

void StreamEmitter::Ints16(uint32_t tag, const int16_t* v, uint32_t n) {
    ArrayHeader(2, 1, tag, n);
    for (uint32_t i = 0; i < n; ++i)
        U16(static_cast<uint16_t>(v[i]));
}

void StreamEmitter::Ints32(uint32_t tag, const int32_t* v, uint32_t n) {
    ArrayHeader(6, 3, tag, n);
    for (uint32_t i = 0; i < n; ++i)
        U32(static_cast<uint32_t>(v[i]));
}

void StreamEmitter::Floats(uint32_t tag, const float* v, uint32_t n) {
    ArrayHeader(4, 2, tag, n);
    // The key is applied to the raw bits, never to the numeric value. Integers and text are
    // written without it.
    for (uint32_t i = 0; i < n; ++i)
        U32(std::bit_cast<uint32_t>(v[i]) ^ key_);
}

void StreamEmitter::Doubles(uint32_t tag, const double* v, uint32_t n) {
    // Only the 32-bit form, counting 16-bit units.
    Word(0, 5, tag);
    // Each double is four 16-bit units, so 4,096 doubles store 16,384. The top two bits stay 0,
    // which sets this apart from the kinds 1 to 3 that ArrayHeader writes there.
    U32(4 * n);
    const uint64_t mask = (uint64_t{key_} << 32) | key_;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t w = std::bit_cast<uint64_t>(v[i]) ^ mask;
        U32(static_cast<uint32_t>(w));
        U32(static_cast<uint32_t>(w >> 32));
    }
}

void StreamEmitter::Text(uint32_t tag, const char* s, uint32_t n) {
    // A length of 65,535 already takes the 32-bit form, unlike the arrays, whose 16-bit count goes
    // up to that value.
    if (n <= 65534) {
        Word(0, 2, tag);
        U16(n);
    } else {
        Word(0, 3, tag);
        U32(n);
    }
    bytes.insert(bytes.end(), s, s + n);
}

}  // namespace flent::bench
