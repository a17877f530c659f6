// SPDX-License-Identifier: Apache-2.0
// Deterministic documents for the benchmarks. A generator walks one logical
// tree and hands every node to an emitter; the entry-stream emitter and the
// MessagePack emitter turn the same walk into the two encodings, so both
// formats carry the same tree.
//
// Logical tree: a block is a map from tag to child; a block list is an array
// of member blocks under one tag; leaves are arrays of 16-bit and 32-bit
// integers, floats and doubles, and strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flent::bench {

class Emitter {
  public:
    virtual ~Emitter() = default;
    // A block with `children` children follows until EndBlock. A list member
    // is a block whose tag is the list's.
    virtual void BeginBlock(uint32_t tag, uint32_t children) = 0;
    virtual void EndBlock() = 0;
    virtual void BeginList(uint32_t tag, uint32_t members) = 0;
    virtual void BeginMember(uint32_t tag, uint32_t children) = 0;
    virtual void EndList() = 0;
    virtual void Ints16(uint32_t tag, const int16_t* v, uint32_t n) = 0;
    virtual void Ints32(uint32_t tag, const int32_t* v, uint32_t n) = 0;
    virtual void Floats(uint32_t tag, const float* v, uint32_t n) = 0;
    virtual void Doubles(uint32_t tag, const double* v, uint32_t n) = 0;
    virtual void Text(uint32_t tag, const char* s, uint32_t n) = 0;
};

// Counts what a walk emits; entries are every node but the root.
class CountingEmitter final : public Emitter {
  public:
    uint64_t entries = 0;
    uint64_t leaves = 0;
    void BeginBlock(uint32_t, uint32_t) override {
        if (root_) {
            root_ = false;
        } else {
            ++entries;
        }
    }
    void EndBlock() override {}
    void BeginList(uint32_t, uint32_t) override { ++entries; }
    void BeginMember(uint32_t, uint32_t) override { ++entries; }
    void EndList() override {}
    void Ints16(uint32_t, const int16_t*, uint32_t) override { Leaf(); }
    void Ints32(uint32_t, const int32_t*, uint32_t) override { Leaf(); }
    void Floats(uint32_t, const float*, uint32_t) override { Leaf(); }
    void Doubles(uint32_t, const double*, uint32_t) override { Leaf(); }
    void Text(uint32_t, const char*, uint32_t) override { Leaf(); }

  private:
    void Leaf() {
        ++entries;
        ++leaves;
    }
    bool root_ = true;
};

// The documents. `scale` multiplies the size (1 gives ~32 MiB in the entry
// stream's variant 0); the root counts as no entry.
enum class Shape {
    ArrayHeavy,  // 300 blocks of large 16/32-bit integer, float and double arrays
    EntryHeavy,  // ~3.8 M small leaves in two levels of blocks
    // ~3.96 M entries in records: 32 groups of 64 subgroups of 215 blocks
    // (tags 0-214), each an int32 scalar, a 4-14 byte string, a short int16
    // and a short int32 array and one nested block of three such leaves
    RecordShaped,
};
void Generate(Shape shape, double scale, Emitter& out);

// Scaling series: m entries arranged in one way.
enum class Series {
    DistinctTags,  // one block, m children of distinct whole tags (variant 2)
    RepeatedTag,   // one block, m children of one tag
    Chains,        // m nested blocks in chains of 255
    List41,        // a tag-41 list of m members
    List40,        // a tag-40 list of m distinct members
    List41Nested,  // a tag-41 list of m members, each one nested block
    List40Nested,  // the same under tag 40: distinct only inside the nested block
};
const char* SeriesName(Series s);
// The layout variant a series is written in.
uint16_t SeriesVariant(Series s);
void GenerateSeries(Series s, uint32_t m, Emitter& out);

// Entry-stream bytes of a walk: file header (magic of `variant`, six words,
// the third `key`) and the root block.
class StreamEmitter final : public Emitter {
  public:
    StreamEmitter(uint16_t variant, uint32_t key);
    std::vector<uint8_t> bytes;

    void BeginBlock(uint32_t tag, uint32_t children) override;
    void EndBlock() override;
    void BeginList(uint32_t tag, uint32_t members) override;
    void BeginMember(uint32_t tag, uint32_t children) override;
    void EndList() override {}
    void Ints16(uint32_t tag, const int16_t* v, uint32_t n) override;
    void Ints32(uint32_t tag, const int32_t* v, uint32_t n) override;
    void Floats(uint32_t tag, const float* v, uint32_t n) override;
    void Doubles(uint32_t tag, const double* v, uint32_t n) override;
    void Text(uint32_t tag, const char* s, uint32_t n) override;

  private:
    void Word(uint32_t type, uint32_t count, uint32_t tag);
    void U16(uint32_t v);
    void U32(uint32_t v);
    // 32-bit forms and short/16-bit-count forms of the three array kinds.
    void ArrayHeader(uint32_t shortType, uint32_t kindBits, uint32_t tag, uint32_t n);
    uint16_t variant_;
    uint32_t key_;
    uint32_t shortMax_;
};

// MessagePack bytes of the same walk, or an empty result when the benchmark
// was built without msgpack-cxx.
std::vector<uint8_t> MsgpackOf(Shape shape, double scale);
bool HaveMsgpack();

}  // namespace flent::bench
