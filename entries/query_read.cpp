// SPDX-License-Identifier: Apache-2.0
// The query read. It mirrors the block reader step by step; where the block
// reader reads a payload into an entry, the query read either does the same
// into a kept entry (with the very element readers) or passes over it with
// the same reads, refusals and failures, counting bytes instead of copying.
//
// Over a regular file the bytes come through a window of the query read's
// own, which delivers exactly what the C runtime would (what is left of the
// file, never more; a seek forward always succeeds) without a call into the
// runtime per word. The file is handed back to the context, at the position
// the window stands at, whenever a kept entry is read.
#include "entries/query_read.h"

#include <array>
#include <bit>
#include <cstring>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "entries/array_form.h"
#include "entries/block_reader.h"
#include "entries/element_decode.h"
#include "platform/platform.h"
#include "stream/bounded_read.h"
#include "stream/diag_codes.h"
#include "stream/header_codec.h"

namespace flent {
namespace {

constexpr uint32_t TAG_SIZES_DATA = 979;
constexpr uint32_t TAG_SIZES_BLOCK = 989;
constexpr uint32_t TAG_SIZES_TEXT = 971;
constexpr uint32_t TAG_SIZES_KIND = 793;

constexpr uint32_t TAG_DOUBLES = 288;
constexpr uint32_t TAG_DOUBLES_ENTRY = 290;
constexpr uint32_t TAG_DEFERRED_BLOB = 580;

// Files from this size on are read through the context itself, so that no
// position the window reaches comes near what a 32-bit `long` holds.
constexpr uint64_t WINDOW_FILE_LIMIT = uint64_t{1} << 30;
constexpr uint32_t WINDOW_BYTES = 64 * 1024;

bool RootSkipsTag(uint32_t wholeTag) {
    return wholeTag == 12 || wholeTag == 37 || wholeTag == 316;
}

// ------------------------------------------------------------ bytes

// Raw byte access with the semantics of the context's ReadBytes, Seek and
// Tell, but reporting nothing.
class Source {
  public:
    explicit Source(FLENT_IO& io) : io_(io) {}
    ~Source() { Free(buf_); }

    // Uses the window when the context reads a regular file of known size.
    void Start() {
        if (io_.file == nullptr) return;
        uint64_t remaining = 0;
        if (!platform::FileRemaining(io_.file, &remaining)) return;
        const long at = std::ftell(io_.file);
        if (at < 0) return;
        const uint64_t size = static_cast<uint64_t>(at) + remaining;
        if (size >= WINDOW_FILE_LIMIT) return;
        buf_ = static_cast<uint8_t*>(Alloc(WINDOW_BYTES));
        if (buf_ == nullptr) return;  // the context's own reads decide the same
        window_ = true;
        pos_ = static_cast<uint64_t>(at);
        size_ = size;
        bufStart_ = pos_;
        bufLen_ = 0;
        limit_ = pos_;
    }

    // The bytes the window holds from the current position on (*avail of
    // them), or null when it holds none.
    const uint8_t* Window(uint64_t* avail) const {
        if (pos_ >= limit_) return nullptr;  // also without a window: limit_ is 0
        *avail = limit_ - pos_;
        return buf_ + (pos_ - bufStart_);
    }

    // The next n bytes when the window holds them all, else null; Advance
    // then moves past them.
    const uint8_t* Peek(uint64_t n) const {
        // pos_ never falls below bufStart_; limit_ is 0 without a window.
        if (pos_ + n > limit_) return nullptr;
        return buf_ + (pos_ - bufStart_);
    }
    void Advance(uint64_t n) { pos_ += n; }

    // Bytes as ReadBytes delivers them into `dst`.
    uint64_t Read(void* dst, uint64_t n) {
        if (!window_) return io_.ReadBytes(dst, n);
        if (pos_ + n <= limit_) {
            std::memcpy(dst, buf_ + (pos_ - bufStart_), static_cast<size_t>(n));
            pos_ += n;
            return n;
        }
        auto* out = static_cast<uint8_t*>(dst);
        uint64_t done = 0;
        while (done < n) {
            if (pos_ >= size_) break;
            if (pos_ >= limit_ && !Fill()) break;
            const uint64_t offset = pos_ - bufStart_;
            uint64_t piece = limit_ - pos_;
            if (piece > n - done) piece = n - done;
            std::memcpy(out + done, buf_ + offset, static_cast<size_t>(piece));
            done += piece;
            pos_ += piece;
        }
        return done;
    }

    // How many of n bytes a ReadBytes of n would deliver, moving on as it
    // would; the bytes themselves are not copied. False when that cannot be
    // known without reading (a caller stream) or storage for such a read
    // cannot be had.
    bool Skip(uint64_t n, uint64_t* delivered, uint16_t ctx) {
        if (window_) [[likely]] {
            const uint64_t left = pos_ >= size_ ? 0 : size_ - pos_;
            *delivered = n < left ? n : left;
            pos_ += *delivered;
            return true;
        }
        uint64_t left = 0;
        if (io_.Remaining(&left)) {
            if (io_.ReadsAllOrNothing()) {
                *delivered = left >= n ? n : 0;
            } else {
                *delivered = n < left ? n : left;
            }
            // After a short read nothing reads again, so only a whole one moves.
            // (A seek that fails sets the flag, which the caller sees.)
            if (*delivered == n && n != 0) io_.Seek(ctx, static_cast<int32_t>(n), 1);
            return true;
        }
        // A stream of unknown length: the same read, into storage dropped after.
        void* scratch = Alloc(static_cast<size_t>(n));
        if (scratch == nullptr) return false;
        *delivered = io_.ReadBytes(scratch, n);
        Free(scratch);
        return true;
    }

    // As ReadBytesBounded delivers n bytes (the arrays with a 32-bit count).
    bool SkipBounded(uint64_t n, uint64_t* delivered, uint16_t ctx) {
        uint64_t left = 0;
        if (window_ || io_.Remaining(&left)) return Skip(n, delivered, ctx);
        const BoundedBytes got = ReadBytesBounded(io_, n);
        Free(got.data);
        if (got.noMemory) return false;
        *delivered = got.delivered;
        return true;
    }

    // Seek forward by n from the current position, as the context's Seek
    // does (n > 0): the flag is cleared, a failure sets it. The severity of
    // a failure is raised by the caller.
    bool Forward(uint16_t ctx, uint32_t n) {
        if (!window_) return io_.Seek(ctx, static_cast<int32_t>(n), 1) == 0;
        io_.failed = false;
        pos_ += n;
        return true;
    }

    // As the context's Tell; 0xFFFFFFFF on failure (the caller reports it).
    uint32_t Tell() {
        if (!window_) return io_.Tell(0);
        return static_cast<uint32_t>(pos_);
    }

    // Before a kept entry reads through the context: the file stands where
    // the window does. Afterwards the window takes the file's position.
    void Hand() {
        if (!window_) return;
        std::fseek(io_.file, static_cast<long>(pos_), SEEK_SET);
    }
    void Take() {
        if (!window_) return;
        const long at = std::ftell(io_.file);
        pos_ = at < 0 ? size_ : static_cast<uint64_t>(at);
        bufLen_ = 0;
        bufStart_ = pos_;
        limit_ = pos_;
    }

  private:
    // Reads the window anew from pos_ (at or past its end). A read that goes
    // on about where the last one ended doubles, up to the whole window; one
    // after a longer step past payloads starts small, since the next word
    // may well step on again.
    bool Fill() {
        const uint64_t end = bufStart_ + bufLen_;
        const bool onward = bufLen_ != 0 && pos_ - end < JUMP_BYTES;  // pos_ >= end
        size_t want = onward ? lastWant_ * 2 : JUMP_BYTES;
        if (want > WINDOW_BYTES) want = WINDOW_BYTES;
        if (bufLen_ == 0 && lastWant_ == 0) want = WINDOW_BYTES;  // the first read
        lastWant_ = want;
        const size_t got = platform::ReadAt(io_.file, pos_, buf_, want);
        bufStart_ = pos_;
        bufLen_ = got;
        if (got < want && pos_ + got < size_) size_ = pos_ + got;  // ended earlier than it said
        limit_ = bufStart_ + bufLen_ < size_ ? bufStart_ + bufLen_ : size_;
        return got != 0;
    }

    static constexpr size_t JUMP_BYTES = 1024;

    FLENT_IO& io_;
    bool window_ = false;
    uint8_t* buf_ = nullptr;
    uint64_t bufStart_ = 0;  // file offset of buf_[0]
    uint64_t bufLen_ = 0;
    uint64_t pos_ = 0;  // where the runtime's file would stand
    uint64_t size_ = 0;
    uint64_t limit_ = 0;  // min(bufStart_ + bufLen_, size_) with a window, else 0
    size_t lastWant_ = 0;
};

// ------------------------------------------------------------ storage

// The storage of one query read, given back all at once. A mark lets what a
// block read only once (a temporary block, a list member) needed go back as
// soon as that read is over.
class Arena {
  public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { Release(Mark{nullptr, 0}); }

    struct Mark {
        void* chunk;
        size_t used;
    };
    Mark Here() const { return {top_, top_ == nullptr ? 0 : top_->used}; }

    // Storage aligned for pointers, zero-filled unless the caller fills it
    // itself; null without storage.
    void* Allocate(size_t n, bool zero = true) {
        n = (n + 15) & ~size_t{15};
        if (top_ == nullptr || top_->size - top_->used < n) {
            const size_t size = n > CHUNK_BYTES ? n : CHUNK_BYTES;
            auto* c = static_cast<Chunk*>(Alloc(sizeof(Chunk) + size));
            if (c == nullptr) return nullptr;
            c->prev = top_;
            c->size = size;
            c->used = 0;
            top_ = c;
        }
        unsigned char* p = reinterpret_cast<unsigned char*>(top_ + 1) + top_->used;
        top_->used += n;
        if (zero) std::memset(p, 0, n);
        return p;
    }

    void Release(Mark m) {
        while (top_ != nullptr && top_ != m.chunk) {
            Chunk* prev = top_->prev;
            Free(top_);
            top_ = prev;
        }
        if (top_ != nullptr) top_->used = m.used;
    }

  private:
    static constexpr size_t CHUNK_BYTES = 64 * 1024 - 64;
    struct alignas(16) Chunk {
        Chunk* prev;
        size_t size;
        size_t used;
    };
    Chunk* top_ = nullptr;
};

// ------------------------------------------------------------ shadows

struct Shadow;

// A nested block that is the first child of its tag, which a later word
// with that tag reads on.
struct BlockKid {
    uint16_t tag;
    Shadow* block;
};

// What the rules of reading look at in one block. Of a child that is not
// kept, only its tag matters: a later word with that tag reads into a kept
// entry or a nested block, or is passed over whatever the earlier entry's
// class; so a bit per tag stands for every child that is neither.
struct Shadow {
    uint16_t tag;
    uint8_t userSet;  // bit s: user byte s is not 0
    bool numberSet;
    bool named;
    bool isRoot;
    bool hasSizesBlock;    // the root: its first 989 block is kept
    FLENT_BLK* kept;       // the kept block (the root, the sizes block) or null
    FLENT_STR* data;       // the root: first string 979
    FLENT_STR* text;       // the sizes block: first string 971
    FLENT_LNG* kind;       // the sizes block: first long 793
    FLENT* keptFirst[2];   // kept entries that are also the first child of their tag
    uint64_t present[16];  // bit t: a child of tag t is there
    BlockKid* blocks;      // nested blocks that are the first child of their tag, by tag
    uint32_t blockCount;
    uint32_t blockCap;
};

// Stands for the class of an earlier entry that is neither kept nor a
// nested block: no read ever compares it with a class of its own.
constexpr FLENT_KIND KIND_PASSED = 0xFF;

// The first child of a tag, as a later header word with that tag finds it.
struct Earlier {
    FLENT_KIND kind;  // 0: none
    Shadow* block;    // its shadow, for a nested block
    FLENT* kept;      // the kept entry, when it is one
};

uint32_t BlockAt(const Shadow& s, uint32_t tag) {
    uint32_t lo = 0, hi = s.blockCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (s.blocks[mid].tag < tag) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// Which of the kept entries a first child of `tag` would be, or -1.
int KeptFirstSlot(const Shadow& s, uint32_t tag) {
    if (s.kept == nullptr) return -1;
    if (s.isRoot) return tag == TAG_SIZES_DATA ? 0 : -1;
    return tag == TAG_SIZES_TEXT ? 0 : tag == TAG_SIZES_KIND ? 1 : -1;
}

bool HasKid(const Shadow& s, uint32_t tag) {
    return (s.present[tag >> 6] >> (tag & 63) & 1) != 0;
}

Earlier FindKid(const Shadow& s, uint32_t wholeTag) {
    Earlier e{0, nullptr, nullptr};
    if (wholeTag > 1023 || !HasKid(s, wholeTag)) return e;
    const int slot = KeptFirstSlot(s, wholeTag);
    if (slot >= 0 && s.keptFirst[slot] != nullptr) {
        e.kept = s.keptFirst[slot];
        e.kind = e.kept->kind;
        return e;
    }
    const uint32_t b = BlockAt(s, wholeTag);
    if (b < s.blockCount && s.blocks[b].tag == wholeTag) {
        e.kind = KIND_BLK;
        e.block = s.blocks[b].block;
    } else {
        e.kind = KIND_PASSED;
    }
    return e;
}

// Room for one more item in an array of the arena.
template <class T>
bool Room(Arena& arena, T** items, uint32_t count, uint32_t* cap) {
    if (count < *cap) return true;
    const uint32_t next = *cap == 0 ? 16 : *cap * 2;
    // Only the first `count` items are ever read: no need to zero the rest.
    auto* fresh = static_cast<T*>(arena.Allocate(size_t{next} * sizeof(T), false));
    if (fresh == nullptr) return false;
    if (count != 0) std::memcpy(fresh, *items, size_t{count} * sizeof(T));
    *items = fresh;
    *cap = next;
    return true;
}

// Notes a child of `tag` (the low 10 bits of its whole tag).
inline void AddKid(Shadow& s, uint16_t tag) {
    s.present[tag >> 6] |= uint64_t{1} << (tag & 63);
}

bool AddBlockKid(Arena& arena, Shadow& s, uint16_t tag, Shadow* block) {
    if (!Room(arena, &s.blocks, s.blockCount, &s.blockCap)) return false;
    // Blocks mostly come in the order of their tags: no search for those.
    const uint32_t n = s.blockCount;
    const uint32_t i = n == 0 || s.blocks[n - 1].tag < tag ? n : BlockAt(s, tag);
    std::memmove(s.blocks + i + 1, s.blocks + i, size_t{s.blockCount - i} * sizeof(BlockKid));
    s.blocks[i] = {tag, block};
    ++s.blockCount;
    return true;
}

// How a leaf's payload length follows from its header word: `fixed` bytes,
// `perCount` per element of its count field plus one, `perU16` per unit of
// the 16-bit word after the header word. Indexed by wire type, and by 8 plus
// the sub-code for wire type 0; a form marked LEAF_STOP is not passed over
// from the window.
struct LeafForm {
    uint8_t fixed;
    uint8_t perCount;
    uint8_t perU16;
    uint8_t flags;
};
enum : uint8_t { LEAF_STOP = 1, LEAF_FLOATS = 2, LEAF_BLOB = 4, LEAF_TEXT = 8 };
constexpr LeafForm STOP{0, 0, 0, LEAF_STOP};
constexpr LeafForm LEAF_FORMS[16] = {
    STOP,
    STOP,
    {0, 2, 0, 0},
    {2, 0, 2, 0},
    {0, 4, 0, LEAF_FLOATS},
    {2, 0, 4, 0},
    {0, 4, 0, 0},
    {2, 0, 4, 0},
    STOP,
    STOP,
    {2, 0, 1, LEAF_TEXT},
    STOP,
    STOP,
    STOP,
    {2, 0, 1, LEAF_BLOB | LEAF_TEXT},
    STOP,
};
static_assert(WT_INT_SHORT == 2 && WT_INT_U16 == 3 && WT_FLT_SHORT == 4 && WT_FLT_U16 == 5 &&
              WT_LNG_SHORT == 6 && WT_LNG_U16 == 7 && SC_STR16 == 2 && SC_BLOB16 == 6);

// A leaf's form with its count field applied: `fixed` bytes plus `perU16`
// per unit of the 16-bit word after the header word.
struct LeafLength {
    uint16_t fixed;
    uint8_t perU16;
    uint8_t flags;
};

constexpr LeafLength LeafLengthFor(uint32_t type, uint32_t count) {
    uint32_t form = type < 8 ? type : uint32_t{WT_ATTR};
    if (type == WT_EXT) form = count < 8 ? 8u + count : uint32_t{WT_ATTR};
    const LeafForm f = LEAF_FORMS[form];
    return {static_cast<uint16_t>(f.fixed + f.perCount * (count + 1)), f.perU16, f.flags};
}

// Layout 0 has 6 bits of type and count: one table entry for each.
constexpr std::array<LeafLength, 64> LAYOUT0_LEAVES = [] {
    std::array<LeafLength, 64> t{};
    for (uint32_t i = 0; i < 64; ++i)
        t[i] = LeafLengthFor(i >> 3, i & 7);
    return t;
}();

template <int L>
inline LeafLength LeafLengthOf(uint32_t word, uint16_t type, uint16_t count) {
    if constexpr (L == 0) {
        return LAYOUT0_LEAVES[(word >> 10) & 63];
    } else {
        return LeafLengthFor(type, count);
    }
}

// What the leaf loop of layout 0 needs of a leaf, by the high byte of its
// header word (type, count and the top two bits of the tag): the next leaf
// is `step` bytes on plus `unit` bytes per unit of the 16-bit word after the
// header word; the form's flags, with LEAF_LONG_FLOATS for the short float
// arrays of three or more, whose elements after the second are checked one
// by one; and for the short float arrays, bit 31 of the 32-bit lanes of the
// first two elements (the second only when there is one). One table off a
// byte of the stream and a multiply keep the way from one leaf to the next
// short, and the loop small.
constexpr uint8_t LEAF_LONG_FLOATS = 16;
struct Layout0Leaves {
    uint8_t step[256];
    uint8_t unit[256];
    uint8_t flags[256];
    uint64_t lanes[256];
};
constexpr Layout0Leaves LAYOUT0_BY_HIGH_BYTE = [] {
    Layout0Leaves t{};
    for (uint32_t high = 0; high < 256; ++high) {
        const uint32_t form = high >> 2;
        const LeafLength f = LAYOUT0_LEAVES[form];
        t.step[high] = static_cast<uint8_t>(2 + f.fixed);
        t.unit[high] = f.perU16;
        t.flags[high] = f.flags;
        if ((f.flags & LEAF_FLOATS) != 0) {
            if ((form & 7) >= 2) t.flags[high] |= LEAF_LONG_FLOATS;
            t.lanes[high] = (form & 7) == 0 ? 0x80000000u : 0x8000000080000000u;
        }
    }
    return t;
}();
static_assert(
    [] {
        for (const LeafLength& f : LAYOUT0_LEAVES) {
            if (2 + f.fixed > 255) return false;
        }
        return true;
    }(),
    "every step of layout 0 fits the table's byte");

// Whether every one of n short-form floats at `b` (stored with `key`) passes
// the reader's range check, which would repair the first that does not.
bool FloatsInRange(const uint8_t* b, uint32_t n, uint32_t key) {
    for (uint32_t i = 0; i < n; ++i) {
        if (!ShortFormKeepsFloat(std::bit_cast<float>(LoadLE32(b + 4 * i) ^ key))) return false;
    }
    return true;
}

// ShortFormKeepsFloat as arithmetic on the bits of two floats at once, one
// in each 32-bit lane, for the leaf loops: bit 31 of a lane is set when its
// float fails (the other bits are of no meaning). With the sign cleared, a
// float fails below the smallest biased exponent the short form holds (+0
// passes) or at a magnitude of 12,000,000 or more, infinities and NaNs
// included. Each sum stays inside its lane, since the sign bits are cleared
// first.
constexpr uint64_t OutOfRangeLanes(uint64_t bits) {
    const uint64_t m = bits & 0x7FFFFFFF7FFFFFFFu;
    const uint64_t nonzero = m + 0x7FFFFFFF7FFFFFFFu;  // from 1 on
    const uint64_t normal = m + 0x7C0000007C000000u;   // from 8 << 23 on
    const uint64_t large = m + 0x34C8E50034C8E500u;    // from 12,000,000.0f on
    return (nonzero & ~normal) | large;
}
constexpr bool LanesAgreeWithShortFormRule(uint32_t a, uint32_t b) {
    const uint64_t out = OutOfRangeLanes(uint64_t{a} | (uint64_t{b} << 32));
    return ((out & 0x80000000u) != 0) == !ShortFormKeepsFloat(std::bit_cast<float>(a)) &&
           ((out >> 63) != 0) == !ShortFormKeepsFloat(std::bit_cast<float>(b));
}
static_assert(LanesAgreeWithShortFormRule(0x00000000u, 0x80000000u) &&
              LanesAgreeWithShortFormRule(0x00000001u, 0x03FFFFFFu) &&
              LanesAgreeWithShortFormRule(0x04000000u, 0x84000000u) &&
              LanesAgreeWithShortFormRule(0x4B371AFFu, 0x4B371B00u) &&
              LanesAgreeWithShortFormRule(0xCB371B00u, 0x7B7FFFFFu) &&
              LanesAgreeWithShortFormRule(0x7B800000u, 0x7F800000u) &&
              LanesAgreeWithShortFormRule(0x7F800000u, 0x3F800000u) &&
              LanesAgreeWithShortFormRule(0x7FC00000u, 0xFFFFFFFFu) &&
              LanesAgreeWithShortFormRule(0x3F800000u, 0x00000001u) &&
              LanesAgreeWithShortFormRule(0x80000001u, 0x00000000u));

// Whether the leaf of form `f` at `q` (with `left` bytes after its header
// word) is a short float array that the range check would repair. Without a
// branch on the form for the first two elements, which is most of them: the
// form of the next leaf is as hard to guess as the data.
inline bool FloatsOutOfRange(const LeafLength& f, const uint8_t* q, uint64_t left, uint16_t count,
                             uint32_t key) {
    const uint32_t isFloat = (f.flags & LEAF_FLOATS) != 0 ? 1u : 0u;
    if (left < 8) return isFloat != 0 && !FloatsInRange(q, uint32_t{count} + 1, key);
    if ((isFloat & (count >= 2)) != 0 && !FloatsInRange(q + 8, uint32_t{count} - 1, key))
        return true;
    const uint64_t lanes = count >= 1 ? 0x8000000080000000u : 0x80000000u;
    const uint64_t out = OutOfRangeLanes(LoadLE64(q) ^ (uint64_t{key} * 0x100000001u)) & lanes;
    return (out != 0) & (isFloat != 0);
}

// ------------------------------------------------------------ the reader

class QueryReader {
  public:
    explicit QueryReader(FLENT_IO& io) : io_(io), src_(io), layout_(io.Layout()) {}

    void Run(FLENT_BLK* root) {
        src_.Start();
        Shadow* s = NewShadow(static_cast<uint16_t>(root->tag));
        if (s == nullptr) return;
        s->kept = root;
        s->isRoot = true;
        Body(*s, READ_ROOT);
    }

  private:
    // A nested block or list member the main loop must read next.
    struct Nested {
        Shadow* block;     // null: nothing to read
        bool temporary;    // read once: its storage goes back afterwards
        Arena::Mark mark;  // where that storage began
    };

    static constexpr Nested NO_NESTED{nullptr, false, {nullptr, 0}};

    Shadow* NewShadow(uint16_t tag) {
        auto* s = static_cast<Shadow*>(arena_.Allocate(sizeof(Shadow), false));
        if (s == nullptr) {
            NoStorage();
            return nullptr;
        }
        // Cleared 64 bytes at a time: compilers clear such a piece with a few
        // vector stores, but a whole shadow with a string instruction whose
        // start-up costs more than the rest of a small block's overhead.
        auto* bytes = reinterpret_cast<unsigned char*>(s);
        constexpr size_t PIECES = sizeof(Shadow) / 64;
        for (size_t i = 0; i < PIECES; ++i)
            std::memset(bytes + 64 * i, 0, 64);
        std::memset(bytes + 64 * PIECES, 0, sizeof(Shadow) % 64);
        s->tag = tag;
        return s;
    }

    void Raise(uint16_t severity) {
        if (severity > io_.maxSeverity) io_.maxSeverity = severity;
    }
    void Fail() {
        io_.failed = true;
        Raise(SEV_ERROR);
    }
    // Storage ran out: the read stops, as it does where the full read runs out.
    void NoStorage() { Fail(); }

    // ---- checked reads, as the context's, without records

    uint16_t U16() {
        if (io_.failed) return 0;
        if (const uint8_t* p = src_.Peek(2)) [[likely]] {
            src_.Advance(2);
            return LoadLE16(p);
        }
        uint8_t b[2];
        const uint64_t got = src_.Read(b, 2);
        if (got == 2) return LoadLE16(b);
        io_.failed = true;
        if (got > 0) Raise(SEV_ERROR);
        return 0;
    }

    uint32_t U32() {
        if (io_.failed) return 0;
        if (const uint8_t* p = src_.Peek(4)) [[likely]] {
            src_.Advance(4);
            return LoadLE32(p);
        }
        uint8_t b[4];
        const uint64_t got = src_.Read(b, 4);
        if (got == 4) {
            return LoadLE32(b);
        }
        io_.failed = true;
        if (got > 0) Raise(SEV_ERROR);
        return 0;
    }

    bool HeaderWord(uint32_t* word) {
        *word = 0;
        if (io_.failed) return false;
        const int layout = layout_;
        const uint64_t width = static_cast<uint64_t>(HeaderWordWidth(layout));
        if (const uint8_t* p = src_.Peek(width)) [[likely]] {
            src_.Advance(width);
            *word = LoadHeaderWord(layout_, p);
            return true;
        }
        uint8_t b[4] = {0, 0, 0, 0};
        const uint64_t got = src_.Read(b, width);
        if (got == width) {
            *word = LoadHeaderWord(layout, b);
            return true;
        }
        io_.failed = true;
        if (layout == 1 || got > 0) Raise(SEV_ERROR);
        return false;
    }

    uint16_t TypeOf(uint32_t w) const { return HeaderWordType(layout_, w); }
    uint16_t CountOf(uint32_t w) const { return HeaderWordCount(layout_, w); }
    uint16_t TagOf(uint32_t w) const { return HeaderWordTag(layout_, w); }

    // n bytes as one ReadBytes would take them; how many arrived.
    uint64_t Consume(uint64_t n, uint16_t ctx) {
        uint64_t delivered = 0;
        if (!src_.Skip(n, &delivered, ctx)) {
            NoStorage();
            return 0;
        }
        return delivered;
    }

    // A text of n bytes as ReadText reads it (chunks of TEXT_CHUNK, codes 13
    // and 14); how many bytes arrived.
    uint64_t ConsumeText(uint32_t n, uint16_t ctx) {
        uint64_t arrived = 0;
        const uint32_t chunks = n / TEXT_CHUNK;
        for (uint32_t i = 0; i < chunks; ++i) {
            const uint64_t got = Consume(TEXT_CHUNK, ctx);
            if (io_.failed) return arrived + got;  // storage ran out
            arrived += got;
            if (got < TEXT_CHUNK) {
                Fail();
                return arrived;
            }
        }
        const uint32_t rest = n % TEXT_CHUNK;
        if (rest != 0) {
            const uint64_t got = Consume(rest, ctx);
            if (io_.failed) return arrived + got;
            arrived += got;
            if (got < rest) Fail();
        }
        return arrived;
    }

    // Moves forward by n as MoveForward does.
    void MoveForward(uint16_t ctx, uint32_t n) {
        if (n == 0) return;
        if (!src_.Forward(ctx, n)) Fail();
    }

    void PassOver16(uint16_t wholeTag) {
        if (io_.failed) return;
        MoveForward(wholeTag, U16());
    }

    void PassOver32(uint16_t wholeTag) {
        if (io_.failed) return;
        const uint32_t length = U32();
        if ((length & 0xF0000000u) != 0) {
            Fail();
            return;
        }
        MoveForward(wholeTag, length);
    }

    void PassOverArray32(uint16_t wholeTag) {
        if (io_.failed) return;
        const uint32_t v = U32();
        const uint64_t c = v & 0x3FFFFFFFu;
        uint64_t length = (v & 0x80000000u) != 0 ? c * 4 : c * 2;
        if (wholeTag == TAG_DOUBLES && (v >> 30) == 0) length = c * 8;
        if (length >= (uint64_t{1} << 26)) {
            Fail();
            return;
        }
        MoveForward(wholeTag, static_cast<uint32_t>(length));
    }

    bool DeferBlob(uint16_t wholeTag, uint16_t subCode) {
        if (io_.blobPos >= 0 || wholeTag != TAG_DEFERRED_BLOB) return false;
        const uint32_t at = src_.Tell();
        if (at == 0xFFFFFFFFu) Fail();
        io_.blobPos = static_cast<int32_t>(at);
        io_.blobForm = subCode == SC_BLOB32 ? 1 : 0;
        if (io_.failed) return true;
        if (subCode == SC_BLOB32) {
            PassOver32(wholeTag);
        } else {
            PassOver16(wholeTag);
        }
        return true;
    }

    // ---- passing over payloads as the element readers read them

    // Short form: n elements of 2 or 4 bytes.
    void PassShortArray(FLENT_KIND kind, uint32_t n, uint16_t ctx) {
        const uint32_t size = kind == KIND_INT ? 2 : 4;
        const uint64_t bytes = uint64_t{n} * size;
        if (kind == KIND_FLT && io_.maxSeverity < SEV_WARNING) {
            // The range check may warn: it needs the values (at most 256).
            uint8_t copy[256 * 4];
            const uint8_t* b = src_.Peek(bytes);
            if (b != nullptr) [[likely]] {
                src_.Advance(bytes);
            } else if (src_.Read(copy, bytes) < bytes) {
                Fail();
                return;
            } else {
                b = copy;
            }
            if (!FloatsInRange(b, n, io_.key)) Raise(SEV_WARNING);
            return;
        }
        const uint64_t got = Consume(bytes, ctx);
        if (io_.failed) return;
        if (got < bytes) Fail();
        return;
    }

    // 16-bit-count form.
    void PassCountedArray(FLENT_KIND kind, uint16_t ctx) {
        const uint16_t count = U16();
        if (io_.failed) return;
        const uint64_t bytes = uint64_t{count} * (kind == KIND_INT ? 2 : 4);
        if (bytes == 0) return;
        const uint64_t got = Consume(bytes, ctx);
        if (io_.failed) return;
        if (got < bytes) Fail();
        return;
    }

    // A string's payload as Read (16-bit length) or ReadLarge reads it.
    void PassString(bool large, uint16_t ctx) {
        uint32_t length = 0;
        if (large) {
            length = U32();
            if ((length & 0xF0000000u) != 0) {
                Fail();
                return;
            }
        } else {
            length = U16();
        }
        if (length == 0) return;
        ConsumeText(length, ctx);
    }

    // ---- kept entries, read by the element readers themselves

    template <class Read>
    void ReadKept(Read read) {
        src_.Hand();
        read();
        src_.Take();
    }

    enum Keep { KEEP_NONE, KEEP_DATA, KEEP_TEXT, KEEP_KIND };

    // Whether a new child of (tag, kind) in `s` is one the look-ups find:
    // the first of that tag and kind in the root or the sizes block.
    static Keep KeptSlot(const Shadow& s, uint16_t tag, FLENT_KIND kind) {
        if (s.kept == nullptr) return KEEP_NONE;
        if (s.isRoot) {
            return tag == TAG_SIZES_DATA && kind == KIND_STR && s.data == nullptr ? KEEP_DATA
                                                                                  : KEEP_NONE;
        }
        if (tag == TAG_SIZES_TEXT && kind == KIND_STR && s.text == nullptr) return KEEP_TEXT;
        if (tag == TAG_SIZES_KIND && kind == KIND_LNG && s.kind == nullptr) return KEEP_KIND;
        return KEEP_NONE;
    }

    static void SetKept(Shadow& s, Keep keep, FLENT* entry) {
        if (keep == KEEP_DATA) s.data = static_cast<FLENT_STR*>(entry);
        if (keep == KEEP_TEXT) s.text = static_cast<FLENT_STR*>(entry);
        if (keep == KEEP_KIND) s.kind = static_cast<FLENT_LNG*>(entry);
    }

    template <class T>
    T* MakeKept(Shadow& s, Keep keep, uint32_t wholeTag) {
        T* entry = new T(wholeTag, s.kept);
        if (entry == nullptr) {
            NoStorage();
            return nullptr;
        }
        s.kept->Append(entry);
        SetKept(s, keep, entry);
        return entry;
    }

    // A new child that joins the block: its tag is noted. *first tells
    // whether it is the first child of its tag.
    static void Joins(Shadow& s, uint16_t tag, bool* first) {
        *first = !HasKid(s, tag);
        AddKid(s, tag);
    }

    // A kept entry that is the first child of its tag is what a repeat of
    // the tag reads into.
    static void NoteKeptFirst(Shadow& s, uint16_t tag, bool first, FLENT* entry) {
        const int slot = KeptFirstSlot(s, tag);
        if (first && slot >= 0) s.keptFirst[slot] = entry;
    }

    // Arrays of the short and the 16-bit-count forms.
    template <class T>
    void Array(Shadow& s, const Earlier& earlier, FLENT_KIND kind, uint16_t wholeTag, bool counted,
               uint32_t n) {
        const uint16_t tag = wholeTag & 0x3FF;
        const bool same = earlier.kind == kind;
        T* kept = nullptr;
        if (same) {
            kept = static_cast<T*>(earlier.kept);
        } else if (earlier.kind == 0) {
            bool first = false;
            Joins(s, tag, &first);
            if (const Keep keep = KeptSlot(s, tag, kind); keep != KEEP_NONE) {
                kept = MakeKept<T>(s, keep, wholeTag);
                if (kept == nullptr) return;
                NoteKeptFirst(s, tag, first, kept);
            }
        }
        if (kept != nullptr) {
            ReadKept([&] {
                if (counted) {
                    kept->ReadCounted(io_);
                } else {
                    kept->count = n;
                    kept->Read(io_);
                }
            });
        } else if (counted) {
            PassCountedArray(kind, wholeTag);
        } else {
            PassShortArray(kind, n, wholeTag);
        }
    }

    // Sub-codes 2, 3, 6 and 7.
    void String(Shadow& s, const Earlier& earlier, uint16_t wholeTag, uint16_t subCode) {
        const bool blob = subCode == SC_BLOB16 || subCode == SC_BLOB32;
        const bool large = subCode == SC_STR32 || subCode == SC_BLOB32;
        if (blob && DeferBlob(wholeTag, subCode)) return;
        if (s.isRoot && RootSkipsTag(wholeTag)) {
            if (large) {
                PassOver32(wholeTag);
            } else {
                PassOver16(wholeTag);
            }
            return;
        }
        const uint16_t tag = wholeTag & 0x3FF;
        const bool same = earlier.kind == KIND_STR || earlier.kind == KIND_BSTR;
        const FLENT_KIND kind =
            same ? earlier.kind : static_cast<FLENT_KIND>(blob ? KIND_BSTR : KIND_STR);
        FLENT_STR* kept = nullptr;
        if (same) {
            kept = static_cast<FLENT_STR*>(earlier.kept);
        } else if (earlier.kind == 0) {
            bool first = false;
            Joins(s, tag, &first);
            if (const Keep keep = KeptSlot(s, tag, kind); keep != KEEP_NONE) {
                kept = MakeKept<FLENT_STR>(s, keep, wholeTag);
                if (kept == nullptr) return;
                NoteKeptFirst(s, tag, first, kept);
            }
        }
        if (kept != nullptr) {
            ReadKept([&] {
                if (large) {
                    kept->ReadLarge(io_);
                } else {
                    kept->Read(io_);
                }
            });
        } else {
            PassString(large, wholeTag);
        }
    }

    // Sub-code 5 without an earlier entry: the entry joins only when all of
    // its data arrived.
    void Array32(Shadow& s, uint16_t wholeTag) {
        uint8_t b[4] = {0, 0, 0, 0};
        uint32_t v = 0;
        const uint64_t got = src_.Read(b, 4);
        if (got == 4) {
            v = LoadLE32(b);
        } else {
            io_.failed = true;
            if (got > 0) Raise(SEV_ERROR);
        }
        const uint32_t c = v & 0x3FFFFFFFu;
        if ((c & 0x3C000000u) != 0) {
            Fail();
            return;
        }
        FLENT_KIND kind = KIND_DBL;
        uint32_t entryTag = wholeTag;
        uint32_t count = c;
        switch (v >> 30) {
            case 2:
                kind = KIND_FLT;
                break;
            case 3:
                kind = KIND_LNG;
                break;
            case 1:
                kind = KIND_INT;
                break;
            default:
                if (wholeTag == TAG_DOUBLES) {
                    entryTag = TAG_DOUBLES_ENTRY;
                } else if (c % 4 == 0) {
                    count = c / 4;
                } else {
                    kind = KIND_INT;
                }
                break;
        }
        const uint32_t size = kind == KIND_INT ? 2 : kind == KIND_DBL ? 8 : 4;
        const uint64_t bytes = uint64_t{count} * size;
        const uint16_t tag = static_cast<uint16_t>(entryTag & 0x3FF);
        const Keep keep = KeptSlot(s, tag, kind);
        FLENT_LNG* kept = nullptr;
        if (keep != KEEP_NONE) {
            // Only a long can be kept: read its data as the block reader does.
            kept = new FLENT_LNG(entryTag, s.kept);
            if (kept == nullptr) {
                NoStorage();
                return;
            }
            if (bytes != 0) {
                BoundedBytes data{};
                ReadKept([&] { data = ReadBytesBounded(io_, bytes); });
                if (data.noMemory || data.delivered < bytes) {
                    Free(data.data);
                    delete kept;
                    Fail();
                    return;
                }
                kept->data = static_cast<int32_t*>(data.data);
                Decode(kept->data, count, io_.key);
            }
            kept->count = count;
        } else if (bytes != 0) {
            uint64_t delivered = 0;
            if (!src_.SkipBounded(bytes, &delivered, wholeTag)) {
                NoStorage();
                return;
            }
            if (delivered < bytes) {
                Fail();
                return;
            }
        }
        bool first = false;
        Joins(s, tag, &first);
        if (kept != nullptr) {
            s.kept->Append(kept);
            SetKept(s, keep, kept);
            NoteKeptFirst(s, tag, first, kept);
        }
    }

    // Sub-codes 1 and 4: the block to read next, found or made.
    Nested Container(Shadow& s, const Earlier& earlier, FLENT_KIND kind, uint16_t wholeTag) {
        const uint16_t tag = wholeTag & 0x3FF;
        const bool list = kind == KIND_BLK_LST;
        if (earlier.kind == kind) {
            if (list) return Member(tag);
            if (earlier.block != nullptr) return Nested{earlier.block, false, {nullptr, 0}};
            return Fresh(tag);  // its shadow could not be kept: read into a fresh one
        }
        // After an entry of another kind, a block or list made and dropped.
        if (earlier.kind != 0) return list ? Member(tag) : Fresh(tag);
        bool first = false;
        Joins(s, tag, &first);
        if (list) return Member(tag);
        // Only the first block of a tag is found again; others are read once.
        const Arena::Mark mark = arena_.Here();
        Shadow* b = NewShadow(tag);
        if (b == nullptr) return NO_NESTED;
        if (first && !AddBlockKid(arena_, s, tag, b)) {
            NoStorage();
            return NO_NESTED;
        }
        if (s.isRoot && tag == TAG_SIZES_BLOCK && !s.hasSizesBlock) {
            auto* kept = new FLENT_BLK(wholeTag, s.kept);
            if (kept == nullptr) {
                NoStorage();
                return NO_NESTED;
            }
            s.kept->Append(kept);
            s.hasSizesBlock = true;
            b->kept = kept;
        }
        return first ? Nested{b, false, {nullptr, 0}} : Nested{b, true, mark};
    }

    // A block read once, into storage that goes back after its read.
    Nested Fresh(uint16_t tag) {
        const Arena::Mark mark = arena_.Here();
        Shadow* b = NewShadow(tag);
        if (b == nullptr) return NO_NESTED;
        return Nested{b, true, mark};
    }

    // A list's Read: one new member block, read and then of no more interest.
    Nested Member(uint16_t tag) {
        if (io_.failed) return NO_NESTED;
        return Fresh(tag);
    }

    Nested Child(Shadow& s, uint32_t word) {
        const uint16_t type = TypeOf(word);
        const uint16_t count = CountOf(word);
        const uint16_t wholeTag = TagOf(word);
        const Earlier earlier = FindKid(s, wholeTag);
        if (earlier.kind != 0 && !(type == WT_EXT && count == SC_LIST_BLOCK)) Raise(SEV_ERROR);
        const uint32_t n = static_cast<uint32_t>(count) + 1;
        switch (type) {
            case WT_INT_SHORT:
                Array<FLENT_INT>(s, earlier, KIND_INT, wholeTag, false, n);
                break;
            case WT_FLT_SHORT:
                Array<FLENT_FLT>(s, earlier, KIND_FLT, wholeTag, false, n);
                break;
            case WT_LNG_SHORT:
                Array<FLENT_LNG>(s, earlier, KIND_LNG, wholeTag, false, n);
                break;
            case WT_INT_U16:
                Array<FLENT_INT>(s, earlier, KIND_INT, wholeTag, true, 0);
                break;
            case WT_FLT_U16:
                Array<FLENT_FLT>(s, earlier, KIND_FLT, wholeTag, true, 0);
                break;
            case WT_LNG_U16:
                Array<FLENT_LNG>(s, earlier, KIND_LNG, wholeTag, true, 0);
                break;
            case WT_EXT:
                switch (count) {
                    case SC_BLOCK:
                        return Container(s, earlier, KIND_BLK, wholeTag);
                    case SC_LIST_BLOCK:
                        return Container(s, earlier, KIND_BLK_LST, wholeTag);
                    case SC_STR16:
                    case SC_STR32:
                    case SC_BLOB16:
                    case SC_BLOB32:
                        String(s, earlier, wholeTag, count);
                        break;
                    case SC_ARRAY32:
                        if (earlier.kind != 0) {
                            PassOverArray32(wholeTag);
                        } else {
                            Array32(s, wholeTag);
                        }
                        break;
                    default:
                        Raise(SEV_SKIPPED);
                        break;
                }
                break;
            default:
                break;
        }
        return NO_NESTED;
    }

    void Attribute(Shadow& s, uint32_t word) {
        const uint16_t a = AttributeOf(word);
        switch (AttributeKindOf(a)) {
            case AttributeKind::UserByte: {
                const uint32_t bit = 1u << UserByteSlot(a);
                if ((s.userSet & bit) != 0) Raise(SEV_WARNING);
                s.userSet = static_cast<uint8_t>(UserByteValue(a) != 0 ? s.userSet | bit
                                                                       : s.userSet & ~bit);
                break;
            }
            case AttributeKind::BlockNumber:
                if (s.numberSet) Raise(SEV_WARNING);
                s.numberSet = AttributeField(a) != 0;
                break;
            case AttributeKind::BlockName: {
                if (s.named) Raise(SEV_WARNING);
                const uint16_t length = AttributeField(a);
                s.named = length != 0;
                if (length != 0) ConsumeText(length, s.tag);
                break;
            }
            case AttributeKind::Other:
                break;
        }
    }

    // New leaves passed over straight from the window while it holds them
    // whole: children without an earlier entry of their tag, not among the
    // kept ones, of the forms whose reads need nothing but their bytes (and
    // the range check of short-form floats). The first word that needs more
    // is left to the general path, unread; where it stands is returned.
    template <int L>
    const uint8_t* PassLeaves(Shadow& s, const uint8_t* p, const uint8_t* const end) {
        constexpr uint64_t W = static_cast<uint64_t>(HeaderWordWidth(L));
        const bool guarded = s.kept != nullptr;  // the root or the sizes block
        const uint8_t rootText = s.isRoot ? LEAF_TEXT : 0;
        bool checkFloats = io_.maxSeverity < SEV_WARNING;
        while (static_cast<uint64_t>(end - p) >= W + 2) {
            const uint32_t word = LoadHeaderWord(L, p);
            const uint16_t type = HeaderWordType(L, word);
            const uint16_t count = HeaderWordCount(L, word);
            const uint16_t wholeTag = HeaderWordTag(L, word);
            const uint16_t tag = wholeTag & 0x3FF;
            if (wholeTag <= 1023 && HasKid(s, wholeTag)) break;
            if (guarded &&
                (tag == TAG_SIZES_DATA || tag == TAG_SIZES_TEXT || tag == TAG_SIZES_KIND))
                break;
            const uint8_t* const q = p + W;
            const uint64_t left = static_cast<uint64_t>(end - q);  // at least 2
            const LeafLength f = LeafLengthOf<L>(word, type, count);
            if ((f.flags & LEAF_STOP) != 0) break;
            const uint64_t length = f.fixed + f.perU16 * uint64_t{LoadLE16(q)};
            if (length > left) break;
            if ((f.flags & LEAF_BLOB) != 0 && wholeTag == TAG_DEFERRED_BLOB && io_.blobPos < 0)
                break;
            // Strings root mode passes over join no block: the general path takes them.
            if ((f.flags & rootText) != 0 && RootSkipsTag(wholeTag)) break;
            if (checkFloats && FloatsOutOfRange(f, q, left, count, io_.key)) {
                Raise(SEV_WARNING);
                checkFloats = false;
            }
            AddKid(s, tag);
            p = q + length;
        }
        return p;
    }

    // Layout 0 in a block that keeps nothing (every nested block but the
    // sizes block): the loop above without the checks only the kept blocks
    // need, and with a single branch for the rarer cases, taken for the
    // forms in `careful`. A short float array the range check would repair
    // is only noted: the warning is raised once the loop is over, since
    // nothing in it looks at the severity.
    template <bool Floats>
    const uint8_t* PassLeaves0(Shadow& s, const uint8_t* p, const uint8_t* const end) {
        uint8_t careful = LEAF_STOP;
        if (io_.blobPos < 0) careful |= LEAF_BLOB;
        if (Floats) careful |= LEAF_LONG_FLOATS;
        const uint64_t key = uint64_t{io_.key} * 0x100000001u;
        uint64_t repair = 0;
        uint64_t* const present = s.present;
        // The word of `present` the last leaf's tag is in, held in a register
        // while the tags stay in it (16: none): noting a tag in memory would
        // make each leaf wait for the store of the one before.
        uint32_t word = 16;
        uint64_t held = 0;
        // With 10 bytes left, the word, the 16-bit word after it and two
        // floats can be loaded whole.
        const uintptr_t stop = reinterpret_cast<uintptr_t>(end);
        uintptr_t at = reinterpret_cast<uintptr_t>(p);
        if (stop - at < 10) return p;
        const uintptr_t last = stop - 10;
        for (;;) {
            const uint8_t* const b = reinterpret_cast<const uint8_t*>(at);
            const Layout0Leaves& t = LAYOUT0_BY_HIGH_BYTE;
            const uint32_t high = b[1];
            const uintptr_t next = at + t.step[high] + uintptr_t{LoadLE16(b + 2)} * t.unit[high];
            const uint32_t tag = LoadLE16(b) & 0x3FFu;
            if ((tag >> 6) != word) {
                if (word < 16) present[word] = held;
                word = tag >> 6;
                held = present[word];
            }
            const uint64_t bit = uint64_t{1} << (tag & 63);
            if ((held & bit) != 0) break;
            if ((t.flags[high] & careful) != 0) [[unlikely]] {
                if ((t.flags[high] & LEAF_STOP) != 0 || next > stop) break;
                if ((t.flags[high] & careful & LEAF_BLOB) != 0 && tag == TAG_DEFERRED_BLOB) break;
                if (Floats && (t.flags[high] & LEAF_LONG_FLOATS) != 0 &&
                    !FloatsInRange(b + 2, ((high >> 2) & 7) + 1, io_.key))
                    repair = 1;
            }
            if (next > stop) break;
            if constexpr (Floats) repair |= OutOfRangeLanes(LoadLE64(b + 2) ^ key) & t.lanes[high];
            held |= bit;
            at = next;
            if (at > last) break;
        }
        if (word < 16) present[word] = held;
        if (repair != 0) Raise(SEV_WARNING);
        return reinterpret_cast<const uint8_t*>(at);
    }

    // Passes over the new leaves the window holds whole from where the read
    // stands, in the loop for the layout and the block.
    void PassLeaves(Shadow& s) {
        if (io_.failed) return;
        uint64_t avail = 0;
        const uint8_t* const start = src_.Window(&avail);
        if (start == nullptr) return;
        const uint8_t* const end = start + avail;
        const uint8_t* p;
        if (layout_ == 1) {
            p = PassLeaves<1>(s, start, end);
        } else if (layout_ == 2) {
            p = PassLeaves<2>(s, start, end);
        } else if (s.kept != nullptr) {
            p = PassLeaves<0>(s, start, end);
        } else if (io_.maxSeverity < SEV_WARNING) {
            p = PassLeaves0<true>(s, start, end);
        } else {
            p = PassLeaves0<false>(s, start, end);
        }
        src_.Advance(static_cast<uint64_t>(p - start));
    }

    void Body(Shadow& s, int mode) {
        if (io_.failed) return;
        if (io_.depth >= MAX_BLOCK_DEPTH) {
            Fail();
            return;
        }
        ++io_.depth;
        (void)mode;  // root mode is the root's shadow's own: nested blocks have none
        uint32_t word = 0;
        for (;;) {
            PassLeaves(s);
            if (!HeaderWord(&word)) break;
            const uint16_t type = TypeOf(word);
            if (type == WT_EXT && CountOf(word) == SC_END) break;
            if (type == WT_ATTR) {
                Attribute(s, word);
                continue;
            }
            const Nested nested = Child(s, word);
            if (nested.block != nullptr) {
                Body(*nested.block, READ_NESTED);
                if (nested.temporary) arena_.Release(nested.mark);
            }
        }
        --io_.depth;
    }

    FLENT_IO& io_;
    Source src_;
    const int layout_;
    Arena arena_;
};

}  // namespace

void QueryReadRoot(FLENT_BLK* root, FLENT_IO& io) {
    FLENT_ERR* const lastBefore = io.errLast;
    {
        QueryReader reader(io);
        reader.Run(root);
    }
    // The kept entries' own readers and a seek or tell of the context may
    // have appended records: the query read keeps none.
    FLENT_ERR* e = lastBefore != nullptr ? lastBefore->next : io.errFirst;
    while (e != nullptr) {
        FLENT_ERR* next = e->next;
        Free(e);
        e = next;
    }
    if (lastBefore != nullptr) {
        lastBefore->next = nullptr;
    } else {
        io.errFirst = nullptr;
    }
    io.errLast = lastBefore;
    // The records dropped may hold path levels the next record would share.
    io.pathKept = 0;
}

}  // namespace flent
