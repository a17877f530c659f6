// SPDX-License-Identifier: Apache-2.0
// The MessagePack form of the documents: a block is a map from tag to child,
// a block list an array of member maps; arrays of numbers are arrays of
// integers, single floats or doubles; strings are str.
#include "bench/doc_gen.h"

#ifdef FLENT_BENCH_MSGPACK
#include <msgpack.hpp>
#endif

namespace flent::bench {

#ifdef FLENT_BENCH_MSGPACK
namespace {

class MsgpackEmitter final : public Emitter {
  public:
    msgpack::sbuffer buffer;
    // Writes straight through to `buffer`. Each map or array header goes out before its contents
    // and is not patched later, so the counts given to the Begin calls must be exact.
    msgpack::packer<msgpack::sbuffer> pk{buffer};

    void BeginBlock(uint32_t tag, uint32_t children) override {
        // The outermost block is the document itself and has no key; a block inside another writes
        // its tag first, as the key in the enclosing map.
        if (depth_++ > 0) pk.pack_uint32(tag);
        pk.pack_map(children);
    }
    // The only place the depth goes down, so a list member has to be closed by this call too.
    void EndBlock() override { --depth_; }
    void BeginList(uint32_t tag, uint32_t members) override {
        pk.pack_uint32(tag);
        pk.pack_array(members);
    }
    // A member is an array element, so its tag is ignored and no key is written. The depth still
    // rises, so that blocks inside the member write theirs.
    void BeginMember(uint32_t, uint32_t children) override {
        ++depth_;
        pk.pack_map(children);
    }
    // Nothing to write: the array header already gave the number of members.
    void EndList() override {}
    void Ints16(uint32_t tag, const int16_t* v, uint32_t n) override {
        pk.pack_uint32(tag);
        pk.pack_array(n);
        // The packer picks the shortest form for each value: 5 takes one byte, 300 takes three.
        for (uint32_t i = 0; i < n; ++i)
            pk.pack_int16(v[i]);
    }
    void Ints32(uint32_t tag, const int32_t* v, uint32_t n) override {
        pk.pack_uint32(tag);
        pk.pack_array(n);
        for (uint32_t i = 0; i < n; ++i)
            pk.pack_int32(v[i]);
    }
    void Floats(uint32_t tag, const float* v, uint32_t n) override {
        pk.pack_uint32(tag);
        pk.pack_array(n);
        for (uint32_t i = 0; i < n; ++i)
            pk.pack_float(v[i]);
    }
    void Doubles(uint32_t tag, const double* v, uint32_t n) override {
        pk.pack_uint32(tag);
        pk.pack_array(n);
        for (uint32_t i = 0; i < n; ++i)
            pk.pack_double(v[i]);
    }
    void Text(uint32_t tag, const char* s, uint32_t n) override {
        pk.pack_uint32(tag);
        // The length goes ahead of the bytes, so no terminator is written and a zero byte inside
        // the text is kept.
        pk.pack_str(n);
        pk.pack_str_body(s, n);
    }

  private:
    uint32_t depth_ = 0;
};

}  // namespace

bool HaveMsgpack() {
    return true;
}

std::vector<uint8_t> MsgpackOf(Shape shape, double scale) {
    MsgpackEmitter e;
    Generate(shape, scale, e);
    // Copied out because the buffer goes away with the emitter on return.
    const auto* p = reinterpret_cast<const uint8_t*>(e.buffer.data());
    return std::vector<uint8_t>(p, p + e.buffer.size());
}

#else

bool HaveMsgpack() {
    return false;
}

// Empty is the sign callers test for, as no document was packed.
std::vector<uint8_t> MsgpackOf(Shape, double) {
    return {};
}

#endif

}  // namespace flent::bench
