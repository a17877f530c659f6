// SPDX-License-Identifier: Apache-2.0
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

#include "../base/alloc.h"
#include "../stream/flent_io.h"
#include "../stream/tree_arena.h"

namespace flent {

// The block reader's look-up table of a block's children by tag; see
// entries/child_index.h.
struct ChildIndex;
// A distinct list's index of its members; see entries/member_index.h.
struct MemberIndex;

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
    // Reads the entry's payload from `io`, which stands just after the entry's
    // header word. Does nothing while `io.failed` is set; reports through the
    // context only.
    virtual void Read(FLENT_IO& io) = 0;
    // Writes the entry and everything below it at the context's position, in
    // the context's layout, and reports through the context only. Nothing is
    // written while the failure flag is set. Array counts and string lengths
    // too long for their fields are cut, stored back and reported with
    // diagnostic 44, which leaves the flag unchanged; float and double
    // data is scrambled with the array key in place and restored before
    // Write returns. Allocates nothing but diagnostic records.
    virtual void Write(FLENT_IO& io) = 0;
    // The format's own encoded size: bytes the entry and everything below it
    // take in a stream of `variant` (any number but 1 and 2 counts as 0), in
    // unsigned 32-bit arithmetic that wraps. It is not always what Write
    // writes: it counts an array of no elements (a header word, and a double
    // array's count word too), counts and lengths uncut, and strings a paged
    // buffer leaves out. WrittenSize gives the bytes written. Clears the top
    // two bits of every array count it meets, as Write does; otherwise reads
    // the tree only.
    virtual uint32_t EncodedSize(uint16_t variant) = 0;
    // A block's first child, a list's first member; null for every other entry.
    virtual FLENT* FirstChild() const { return nullptr; }
    virtual FLENT* FirstMember() const { return nullptr; }
    // A block's name (null when it has none) and its length; null and 0 for
    // every other entry.
    virtual const char* BlockName() const { return nullptr; }
    virtual uint32_t BlockNameLength() const { return 0; }
    // Gives a block the name `text`; every other entry ignores it and answers
    // false. See FLENT_BLK::SetBlockName.
    virtual bool SetBlockName(const char* /*text*/) { return false; }

    // Entries a program makes live in seam storage; a failed allocation
    // makes `new` yield null. `delete` destroys any entry and gives its bytes
    // back unless they belong to its tree's arena.
    static void* operator new(size_t size) noexcept;
    static void operator delete(FLENT* p, std::destroying_delete_t) noexcept;
    // Only for a `new` whose constructor would not finish (none throws).
    static void operator delete(void* storage) noexcept;

  protected:
    // Keeps the low 10 bits of `wholeTag`; the entry is linked to nothing yet.
    FLENT(uint32_t wholeTag, FLENT_KIND entryKind, FLENT* parentEntry)
        : tag(wholeTag & 0x3FF), kind(entryKind), pooled(0), next(nullptr), parent(parentEntry) {}
};

// A new entry of class T for a reader working through `io`: out of the tree's
// arena while a root block is read, else from the seam. Null when no storage
// can be had.
template <class T>
T* MakeEntry(FLENT_IO& io, uint32_t wholeTag, FLENT* parentEntry) noexcept {
    if (io.arena == nullptr) return new T(wholeTag, parentEntry);
    void* storage = io.arena->Allocate(sizeof(T), alignof(T));
    if (storage == nullptr) return nullptr;
    T* entry = ::new (storage) T(wholeTag, parentEntry);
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
    return Alloc(size);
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
    ChildIndex* childIndex;
    // On a root block the reader has read into: the storage of its tree,
    // given back after every entry of the tree is destroyed.
    TreeArena* arena;

    // An empty block: no children, name, number or user bytes.
    FLENT_BLK(uint32_t wholeTag, FLENT* parentEntry);
    // Destroys the children, the name and the look-up table.
    ~FLENT_BLK() override;
    // The block reader in nested mode (ReadBlockBody): attribute words and
    // children up to the end marker, appended to what the block holds.
    void Read(FLENT_IO& io) override;
    // WriteBlock as a block of its own (sub-code 1).
    void Write(FLENT_IO& io) override;
    // Its header word, attribute words, children and end marker. Walks the
    // subtree without recursing, so any depth is measured; on the way down it
    // points each block's and list's `parent` at the container it came from
    // (what the constructors already set).
    uint32_t EncodedSize(uint16_t variant) override;
    // Writes the header word (sub-code 4 for a list member, else 1), the
    // name, block number and user-byte words, the children and the end
    // marker. Once the header word is written, the attribute words and the
    // end marker are written whatever the failure flag says. Blocks are
    // written to the depth a read tree reaches: down to MAX_BLOCK_DEPTH (the
    // root is level 1), and one level further a bare block (IsBare), which
    // is what the reader leaves there when it refuses to go deeper; it reads
    // back the same, with the reader's diagnostic 43. Any other block deeper
    // than MAX_BLOCK_DEPTH is not written: diagnostic 43 and the failure flag.
    void WriteBlock(FLENT_IO& io, bool listMember);
    // No children, no name, no user bytes and no block number that would be
    // written (1 to 1023): the block writes its header word and end marker.
    bool IsBare() const;
    FLENT* FirstChild() const override { return first; }
    const char* BlockName() const override { return name; }
    uint32_t BlockNameLength() const override { return nameLength; }
    // Replaces the name with a copy of `text` cut to 1023 bytes; empty or null
    // clears it, and `text` may be the block's own name. False when storage
    // cannot be had (the block is then without a name).
    bool SetBlockName(const char* text) override;

    // First child whose tag equals `wantedTag` (full 32-bit compare) and whose
    // kind is `wantedKind`; KIND_ANY takes any kind, and asking for KIND_BSTR
    // also finds KIND_STR. Null when there is none; changes nothing.
    FLENT* Find(uint32_t wantedTag, FLENT_KIND wantedKind) const;
    // Links `child` (owned from now on) at the tail and clears its `next`.
    void Append(FLENT* child) {
        child->next = nullptr;
        if (last != nullptr) {
            last->next = child;
        } else {
            first = child;
        }
        last = child;
    }
    // Frees the name, if any; nameLength becomes 0.
    void ClearName();
    // Deep structural comparison: tag, number, name, user bytes and the
    // children pairwise while both have one (floats compare as numbers).
    bool Equals(const FLENT_BLK& other) const;
};

// A distinct list's answer for a new member under a limit on its comparing:
// no member equals it, one does, or the limit was passed before that was known.
enum class Distinct : uint8_t { NEW, HELD, UNDECIDED };

class FLENT_BLK_LST : public FLENT {
  public:
    FLENT_BLK* first;
    FLENT_BLK* last;
    uint16_t count;
    // Built by a distinct list once it holds a few members, so that a new
    // member is compared only with those it can equal; owned by the list.
    MemberIndex* memberIndex;
    bool memberIndexRefused;  // storage for the index could not be had

    // An empty list.
    FLENT_BLK_LST(uint32_t wholeTag, FLENT* parentEntry);
    // Destroys the members.
    ~FLENT_BLK_LST() override;
    // Reads one member block (with the list's tag) and appends it; under
    // TAG_DISTINCT_LIST a member equal to an earlier one is destroyed instead.
    // No storage for the member: sets `failed` and reports (16, 39, tag, 0).
    void Read(FLENT_IO& io) override;
    // The members, each as a list-member block under the list's tag; the
    // list has no word of its own, and an empty list writes nothing.
    void Write(FLENT_IO& io) override;
    // The members' sizes; 0 for an empty list.
    uint32_t EncodedSize(uint16_t variant) override;
    FLENT* FirstMember() const override { return first; }
    // Links `member` (owned from now on) at the tail and counts it.
    void Append(FLENT_BLK* member);
    // Whether a member M of the list has M.Equals(candidate).
    bool HoldsEqual(const FLENT_BLK& candidate);
    // The same, counting the comparing: every comparison that finds no
    // equal, but for those with the list's first 16 members, adds its steps
    // (BlocksEqual) to *work, and once *work passes `limit` (0: no limit)
    // the answer is UNDECIDED.
    Distinct HoldsEqual(const FLENT_BLK& candidate, uint64_t* work, uint64_t limit);
};

// Common shape of the four array classes: `count` elements in owned `data`.
template <class T>
class ArrayEntry : public FLENT {
  public:
    uint32_t count;
    T* data;

    ~ArrayEntry() override { ReleaseData(); }
    // Frees the elements (arena storage stays with its tree); `data` becomes
    // null, `count` stays. A program that puts storage of its own into
    // `data` calls this first, so the entry knows the storage is the seam's.
    void ReleaseData() {
        if (data != nullptr && (pooled & POOLED_DATA) == 0) Free(data);
        pooled &= static_cast<uint8_t>(~POOLED_DATA);
        data = nullptr;
    }

  protected:
    ArrayEntry(uint32_t wholeTag, FLENT_KIND entryKind, FLENT* parentEntry)
        : FLENT(wholeTag, entryKind, parentEntry), count(0), data(nullptr) {}
};

// The array readers (entries/element_readers.cpp) do nothing while
// `io.failed` is set; otherwise they free what the entry held and read its
// elements. No storage reports (16, 36 to 38 or 33 to 35, tag, count) and
// leaves count 0; a short read reports (16, 15 to 25, tag, 2) and keeps the
// integers that arrived (zeros after them), but only zeros of floats and
// doubles. Both set `failed`.
class FLENT_INT : public ArrayEntry<int16_t> {
  public:
    FLENT_INT(uint32_t wholeTag, FLENT* parentEntry)
        : ArrayEntry(wholeTag, KIND_INT, parentEntry) {}
    // Reads `count` elements (set by the caller).
    void Read(FLENT_IO& io) override;
    // Reads a 16-bit element count into `count`, then the elements.
    void ReadCounted(FLENT_IO& io);
    // An array without elements writes nothing. Otherwise the short form up
    // to the layout's short limit (8, 32, 256 elements), the 16-bit form up
    // to 65,535, else sub-code 5 with a 32-bit count word of 26 bits.
    void Write(FLENT_IO& io) override;
    uint32_t EncodedSize(uint16_t variant) override;
};

class FLENT_LNG : public ArrayEntry<int32_t> {
  public:
    FLENT_LNG(uint32_t wholeTag, FLENT* parentEntry)
        : ArrayEntry(wholeTag, KIND_LNG, parentEntry) {}
    // Reads `count` elements (set by the caller).
    void Read(FLENT_IO& io) override;
    // Reads a 16-bit element count into `count`, then the elements.
    void ReadCounted(FLENT_IO& io);
    // The forms of FLENT_INT.
    void Write(FLENT_IO& io) override;
    uint32_t EncodedSize(uint16_t variant) override;
};

class FLENT_FLT : public ArrayEntry<float> {
  public:
    FLENT_FLT(uint32_t wholeTag, FLENT* parentEntry)
        : ArrayEntry(wholeTag, KIND_FLT, parentEntry) {}
    // Reads `count` elements (set by the caller) and removes the array key;
    // an element out of range becomes +0 with a warning (4, 23 or 42, tag,
    // index).
    void Read(FLENT_IO& io) override;
    // Reads a 16-bit element count, then the elements; removes the array key
    // without a range check.
    void ReadCounted(FLENT_IO& io);
    // The forms of FLENT_INT, except that an array the short form would hold
    // takes the 16-bit form when a reader of the short form would replace one
    // of its elements (see ShortFormKeepsFloat).
    void Write(FLENT_IO& io) override;
    uint32_t EncodedSize(uint16_t variant) override;
};

class FLENT_DBL : public ArrayEntry<double> {
  public:
    FLENT_DBL(uint32_t wholeTag, FLENT* parentEntry)
        : ArrayEntry(wholeTag, KIND_DBL, parentEntry) {}
    // Reads `count` elements (set by the caller) and removes the array key
    // from both 32-bit words of each.
    void Read(FLENT_IO& io) override;
    // Always sub-code 5. The count word counts 16-bit units (four per
    // double), so at most 2^24 - 1 doubles; under tag 288, where a reader
    // takes the word as a number of doubles, it is that number (26 bits).
    void Write(FLENT_IO& io) override;
    uint32_t EncodedSize(uint16_t variant) override;
};

class FLENT_STR : public FLENT {
  public:
    uint32_t length;
    char* data;  // `length` bytes and a zero byte, or null

    FLENT_STR(uint32_t wholeTag, FLENT* parentEntry) : FLENT_STR(wholeTag, KIND_STR, parentEntry) {}
    ~FLENT_STR() override { ReleaseData(); }
    // Both do nothing while `io.failed` is set; otherwise they free what the
    // entry held and read a length, then the text. `length` counts the bytes
    // that arrived, and storage is held only when it is not 0. No storage
    // sets `failed` and reports (16, 31 or 32, tag, length); a short text
    // reports as FLENT_IO::ReadText.
    // Reads a 16-bit length, then the text.
    void Read(FLENT_IO& io) override;
    // Reads a 32-bit length, then the text. A length of 2^28 or more is
    // refused before any text is read: sets `failed` and reports (16, 41,
    // tag, length >> 20).
    void ReadLarge(FLENT_IO& io);
    // Sub-code 2 with a 16-bit length below 65,535, else sub-code 3 with a
    // 32-bit length of 28 bits. Left out, with diagnostic 40 and the flag
    // unchanged, when a bound paged buffer cannot take it.
    void Write(FLENT_IO& io) override;
    uint32_t EncodedSize(uint16_t variant) override;
    // Frees the text (arena storage stays with its tree); `data` becomes
    // null, `length` stays. As for arrays, call it before putting storage of
    // a program's own into `data`.
    void ReleaseData() {
        if (data != nullptr && (pooled & POOLED_DATA) == 0) Free(data);
        pooled &= static_cast<uint8_t>(~POOLED_DATA);
        data = nullptr;
    }

  protected:
    FLENT_STR(uint32_t wholeTag, FLENT_KIND entryKind, FLENT* parentEntry)
        : FLENT(wholeTag, entryKind, parentEntry), length(0), data(nullptr) {}
};

// A byte string written in the blob forms. It may hold no storage with a
// non-zero length: such a blob reserves `length` bytes when written.
class FLENT_BSTR : public FLENT_STR {
  public:
    FLENT_BSTR(uint32_t wholeTag, FLENT* parentEntry)
        : FLENT_STR(wholeTag, KIND_BSTR, parentEntry) {}
    // As FLENT_STR with sub-codes 6 and 7. Without storage it writes the
    // length only, records where the reserved bytes begin in the context's
    // `blobPos` and seeks past them.
    void Write(FLENT_IO& io) override;
};

// The bytes Write writes for `entry` and everything below it in `variant`
// (any number but 1 and 2 counts as 0) over a back-end that takes every
// write: arrays of no elements and lists of no members count nothing,
// counts and lengths count as the writer cuts them, a blob without storage
// counts the room it reserves. A string a paged buffer leaves out still
// counts, and a tree the writer refuses (nested too deeply) is counted
// whole. WriteStream writes 28 bytes more (the magic word and six header
// words), 4 more on a paged buffer. Walks the tree like EncodedSize (and
// points `parent` the same way) but changes nothing else in it.
uint64_t WrittenSize(FLENT& entry, uint16_t variant);

}  // namespace flent
