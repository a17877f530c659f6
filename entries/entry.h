// The entry classes: the in-memory tree of an entry stream. Blocks and block
// lists are containers; arrays and strings are leaves that own their data.
//
// Every entry keeps only the low 10 bits of its tag. A container owns what it
// holds and destroys it. Entries a program makes with `new` come from the
// allocation seam (a failed `new` yields null, it never throws) and `delete`
// gives them back. A root block may live in the caller's storage.
//
// The entries the block reader makes while it reads a root block, and their
// small payloads, live in storage that belongs to that root (its `arena`):
// destroying one of them runs its destructor, and their bytes come back when
// the root is destroyed. Such an entry must not outlive its root, also when
// a program unlinks it.
//
// Threads: entries hold no shared state. Different trees may be read, walked
// and destroyed on different threads at once, each through a stream context
// of its own; one tree or one context is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "stream/alloc.h"
#include "stream/flent_io.h"
#include "stream/tree_arena.h"

namespace flent {

// The block reader's look-up table of a block's children by tag; see
// entries/child_index.h.
struct FlentChildIndex;
// A distinct list's index of its members; see entries/member_index.h.
struct FlentMemberIndex;

using FLENT_KIND = uint8_t;
enum : FLENT_KIND {
    KIND_ANY = 0,  // only as an argument of Find
    KIND_INT = 1,
    KIND_FLT = 2,
    KIND_STR = 3,
    KIND_LNG = 4,
    KIND_BLK = 5,
    KIND_BLK_LST = 6,
    KIND_BSTR = 7,
    KIND_DBL = 8,
};

// Bits of FLENT::pooled.
enum : uint8_t {
    POOLED_OBJECT = 1,  // the entry itself lives in its tree's arena
    POOLED_DATA = 2,    // its payload (`data`) lives there
};

class FLENT {
  public:
    uint32_t tag;
    FLENT_KIND kind;
    // Which of the entry's storage lives in its tree's arena (POOLED_*).
    uint8_t pooled;
    FLENT* next;
    FLENT* parent;

    FLENT(const FLENT&) = delete;
    FLENT& operator=(const FLENT&) = delete;

    virtual ~FLENT() = default;
    // Reads the entry's payload; reports through the context only.
    virtual void Read(FLENT_IO& io) = 0;
    virtual FLENT* FirstChild() const { return nullptr; }
    virtual FLENT* FirstMember() const { return nullptr; }
    virtual const char* BlockName() const { return nullptr; }
    virtual uint32_t BlockNameLength() const { return 0; }
    virtual bool SetBlockName(const char*) { return false; }

    // Entries a program makes live in seam storage; a failed allocation
    // makes `new` yield null. `delete` destroys any entry and gives its bytes
    // back unless they belong to its tree's arena.
    static void* operator new(size_t size) noexcept;
    static void operator delete(FLENT* p, std::destroying_delete_t) noexcept;
    // Only for a `new` whose constructor would not finish (none throws).
    static void operator delete(void* p) noexcept;

  protected:
    FLENT(uint32_t t, FLENT_KIND k, FLENT* p)
        : tag(t & 0x3FF), kind(k), pooled(0), next(nullptr), parent(p) {}
};

// A new entry of class T for a reader working through `io`: out of the tree's
// arena while a root block is read, else from the seam. Null when no storage
// can be had.
template <class T>
T* MakeEntry(FLENT_IO& io, uint32_t t, FLENT* p) noexcept {
    if (io.arena == nullptr) return new T(t, p);
    void* storage = io.arena->Allocate(sizeof(T), alignof(T));
    if (storage == nullptr) return nullptr;
    T* entry = ::new (storage) T(t, p);
    entry->pooled = POOLED_OBJECT;
    return entry;
}

// Storage for a payload of `size` bytes that `entry` will hold: out of the
// tree's arena when a root block is read and the payload is small (the entry
// is then marked POOLED_DATA), else from the seam. Null when none can be had.
inline void* MakePayload(FLENT_IO& io, FLENT& entry, size_t size, size_t align) noexcept {
    if (io.arena != nullptr && size <= ARENA_PAYLOAD_MAX) {
        void* storage = io.arena->Allocate(size == 0 ? 1 : size, align);
        if (storage != nullptr) entry.pooled |= POOLED_DATA;
        return storage;
    }
    entry.pooled &= static_cast<uint8_t>(~POOLED_DATA);
    return FlentAlloc(size);
}

class FLENT_BLK : public FLENT {
  public:
    FLENT* first;
    FLENT* last;
    uint8_t userBytes[8];
    uint16_t blockNumber;
    uint16_t nameLength;
    char* name;
    // Built by the block reader once a block has many children, so that
    // finding a child by tag stays cheap; owned by the block.
    FlentChildIndex* childIndex;
    // On a root block the reader has read into: the storage of its tree,
    // given back after every entry of the tree is destroyed.
    FlentArena* arena;

    FLENT_BLK(uint32_t t, FLENT* p);
    ~FLENT_BLK() override;
    // The block reader in nested mode.
    void Read(FLENT_IO& io) override;
    FLENT* FirstChild() const override { return first; }
    const char* BlockName() const override { return name; }
    uint32_t BlockNameLength() const override { return nameLength; }
    // Replaces the name with `text` cut to 1023 bytes; empty or null clears it.
    // False when storage cannot be had (the block is then without a name).
    bool SetBlockName(const char* text) override;

    // First child with `t` (full 32-bit compare) and kind `k`; KIND_ANY takes
    // any kind, and asking for KIND_BSTR also finds KIND_STR.
    FLENT* Find(uint32_t t, FLENT_KIND k) const;
    // Links `child` at the tail.
    void Append(FLENT* child);
    // Frees the name, if any.
    void ClearName();
    // Deep structural comparison (block lists and equality).
    bool Equals(const FLENT_BLK& other) const;
};

class FLENT_BLK_LST : public FLENT {
  public:
    FLENT_BLK* first;
    FLENT_BLK* last;
    uint16_t count;
    // Built by a distinct list once it holds a few members, so that a new
    // member is compared only with those it can equal; owned by the list.
    FlentMemberIndex* memberIndex;
    bool memberIndexRefused;  // storage for the index could not be had

    FLENT_BLK_LST(uint32_t t, FLENT* p);
    ~FLENT_BLK_LST() override;
    // Reads one member block and appends it (dropping a repeat under tag 40).
    void Read(FLENT_IO& io) override;
    FLENT* FirstMember() const override { return first; }
    // Links `member` at the tail and counts it.
    void Append(FLENT_BLK* member);
    // Whether a member M of the list has M.Equals(candidate).
    bool HoldsEqual(const FLENT_BLK& candidate);
};

// Common shape of the four array classes: `count` elements in owned `data`.
template <class T>
class FlentArray : public FLENT {
  public:
    uint32_t count;
    T* data;

    ~FlentArray() override { ReleaseData(); }
    void ReleaseData();

  protected:
    FlentArray(uint32_t t, FLENT_KIND k, FLENT* p) : FLENT(t, k, p), count(0), data(nullptr) {}
};

class FLENT_INT : public FlentArray<int16_t> {
  public:
    FLENT_INT(uint32_t t, FLENT* p) : FlentArray(t, KIND_INT, p) {}
    // Reads `count` elements (set by the caller).
    void Read(FLENT_IO& io) override;
    // Reads a 16-bit element count, then the elements.
    void ReadCounted(FLENT_IO& io);
};

class FLENT_LNG : public FlentArray<int32_t> {
  public:
    FLENT_LNG(uint32_t t, FLENT* p) : FlentArray(t, KIND_LNG, p) {}
    void Read(FLENT_IO& io) override;
    void ReadCounted(FLENT_IO& io);
};

class FLENT_FLT : public FlentArray<float> {
  public:
    FLENT_FLT(uint32_t t, FLENT* p) : FlentArray(t, KIND_FLT, p) {}
    // Removes the array key and replaces out-of-range elements by 0.
    void Read(FLENT_IO& io) override;
    // Removes the array key; no range check.
    void ReadCounted(FLENT_IO& io);
};

class FLENT_DBL : public FlentArray<double> {
  public:
    FLENT_DBL(uint32_t t, FLENT* p) : FlentArray(t, KIND_DBL, p) {}
    void Read(FLENT_IO& io) override;
};

class FLENT_STR : public FLENT {
  public:
    uint32_t length;
    char* data;  // `length` bytes and a zero byte, or null

    FLENT_STR(uint32_t t, FLENT* p) : FLENT_STR(t, KIND_STR, p) {}
    ~FLENT_STR() override { ReleaseData(); }
    // Reads a 16-bit length, then the text.
    void Read(FLENT_IO& io) override;
    // Reads a 32-bit length, then the text.
    void ReadLarge(FLENT_IO& io);
    void ReleaseData();

  protected:
    FLENT_STR(uint32_t t, FLENT_KIND k, FLENT* p) : FLENT(t, k, p), length(0), data(nullptr) {}
};

// A byte string written in the blob forms. It may hold no storage with a
// non-zero length: such a blob reserves `length` bytes when written.
class FLENT_BSTR : public FLENT_STR {
  public:
    FLENT_BSTR(uint32_t t, FLENT* p) : FLENT_STR(t, KIND_BSTR, p) {}
};

}  // namespace flent
