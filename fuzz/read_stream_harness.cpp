// SPDX-License-Identifier: Apache-2.0
#include "fuzz/read_stream_harness.h"

#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "entries/block_reader.h"
#include "entries/entry.h"
#include "stream/backends.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"

namespace flent::fuzz {
namespace {

// Memory the read may hold at once: the set-up's copy of the input and the
// tree grow with the input; on top of that one payload whose length the
// input claims but need not back (a 16-bit count of 65,535 longs, a caller
// stream's first step of 64 KiB).
constexpr uint64_t HELD_PER_INPUT_BYTE = 64;
constexpr uint64_t HELD_BEYOND_INPUT = 1u << 20;
// The largest single request: the input's copy, or such a claimed payload.
constexpr uint64_t REQUEST_BEYOND_INPUT = 512u << 10;
// Problems kept per read; the first few tell the story.
constexpr size_t MAX_PROBLEMS = 16;
// A paged buffer with small pages makes reads cross pages often.
constexpr uint16_t SMALL_PAGE_SIZE = 16;
// DecodeControl yields this for a set key bit, and EncodeControl folds each non-zero key into that
// bit, so after a round trip such a key comes back as this one.
constexpr uint32_t NON_ZERO_KEY = 0x5A3C96E1;

// A caller stream over bytes: delivers all bytes or none, never tells how
// many are left, and seeks like a flat buffer (modulo 2^32, never failing),
// so it reads exactly as a flat buffer over the same bytes.
class ByteStream final : public FLENT_USTRM {
  public:
    // Keeps the pointer without copying, so the caller's bytes must outlive the stream.
    ByteStream(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}
    ~ByteStream() = default;

    uint32_t Tell() override { return pos_; }
    // The offset is turned into unsigned so that steps wrap instead of overflowing: from position
    // 10, an offset of -4 becomes 0xFFFFFFFC and the sum wraps to 6. A position past the end is
    // accepted here and only turned down by a later Read.
    int Seek(int32_t offset, int origin) override {
        const uint32_t u = static_cast<uint32_t>(offset);
        switch (origin) {
            case 0:
                pos_ = u;
                return 0;
            case 1:
                pos_ += u;
                return 0;
            case 2:
                pos_ = size_ - u;
                return 0;
            default:
                return 1;
        }
    }
    bool Read(void* dst, uint32_t n) override {
        // An empty read succeeds even when the position lies past the end, and dst is not touched.
        if (n == 0) return true;
        // The position is tested first because size_ - pos_ would wrap to a huge number if pos_
        // were larger. With 10 bytes and position 8, a request for 3 exceeds the 2 left, so
        // nothing is copied and the position stays at 8.
        if (pos_ > size_ || n > size_ - pos_) return false;
        std::memcpy(dst, bytes_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool Write(const void*, uint32_t) override { return false; }

  private:
    const uint8_t* bytes_;
    uint32_t size_;
    uint32_t pos_ = 0;
};

// The bytes of one read and the back-end bound to them. Everything it made
// is released by its destructor, after the context's Done.
struct Binding {
    // Has to stay allocated and unmoved while `file` is open, since the stream reads straight from
    // this storage.
    std::vector<uint8_t> copy;  // what fmemopen reads
    FILE* file = nullptr;
    FLENT_HBUF global{};
    // Set as soon as the initialisation succeeds and before the fill, so that a failed write or
    // seek still leads to a release. `pagedMade` follows the same rule.
    bool globalMade = false;
    FLENT_PGBUF paged{};
    bool pagedMade = false;
    std::unique_ptr<ByteStream> user;

    Binding() = default;
    // Copying is ruled out because the context holds pointers to members of this object, and a
    // second copy would release the same file and buffers again.
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
    // The body runs before the members are destroyed, so the file is closed while `copy`, which it
    // may read from, still exists. The flat buffer does not appear here because the context owns
    // it.
    ~Binding() {
        if (file != nullptr) std::fclose(file);
        if (globalMade) ReleaseGlobalBuf(&global);
        if (pagedMade) ReleasePagedBuf(&paged);
    }
};

// Returns an open file positioned at its first byte, or null when it cannot be created or filled.
// The caller has to close it; Binding does so through `file`.
FILE* TempFileWith(const uint8_t* bytes, size_t size) {
    FILE* f = std::tmpfile();
    if (f == nullptr) return nullptr;
    // Empty input skips the write, which leaves a valid file of length zero. A short write closes
    // the file at once, so that a truncated stream never passes for the input.
    if (size != 0 && std::fwrite(bytes, 1, size, f) != size) {
        std::fclose(f);
        return nullptr;
    }
    // Besides going back to the start, this is the repositioning that C requires between writing
    // to a stream and reading from it.
    std::rewind(f);
    return f;
}

FILE* MemoryFileWith(Binding& b, const uint8_t* bytes, size_t size) {
#if defined(__unix__)
    // Empty input goes to the temporary file instead, because fmemopen may refuse a buffer of size
    // zero.
    if (size != 0) {
        // fmemopen wants a pointer to non-const memory and does not copy it, so the bytes are
        // duplicated into the Binding, which outlives the FILE.
        b.copy.assign(bytes, bytes + size);
        FILE* f = fmemopen(b.copy.data(), size, "rb");
        if (f != nullptr) return f;
    }
#else
    (void)b;
#endif
    return TempFileWith(bytes, size);
}

// Binds the back-end of `config` to `io`; false when it cannot be made.
bool Bind(FLENT_IO& io, Binding& b, const uint8_t* bytes, size_t size, const ReadConfig& config) {
    // The buffers and the caller stream count in 32 bits; a longer input would be cut silently by
    // the cast below.
    if (size > 0xFFFFFFFFu) return false;
    const auto size32 = static_cast<uint32_t>(size);
    const uint32_t key = config.initialKey;
    const uint16_t variant = config.initialVariant;
    switch (config.backend) {
        case Backend::Flat: {
            FLENT_MBUF* buf = NewFlatBuf(bytes, size32);
            if (buf == nullptr) return false;
            // From here on the context owns the buffer, which is why it is not recorded in the
            // Binding.
            io.InitFlat(buf, key, variant);
            return true;
        }
        case Backend::MemFile:
        case Backend::TempFile:
            b.file = config.backend == Backend::MemFile ? MemoryFileWith(b, bytes, size)
                                                        : TempFileWith(bytes, size);
            if (b.file == nullptr) return false;
            io.Init(b.file, key, variant);
            return true;
        case Backend::User:
            b.user = std::make_unique<ByteStream>(bytes, size32);
            // Passes a plain pointer; the unique_ptr in the Binding remains the owner.
            io.InitUser(b.user.get(), key, variant);
            return true;
        case Backend::Global:
            if (!InitGlobalBuf(&b.global, size32)) return false;
            b.globalMade = true;
            // The write leaves the position behind the last byte, so without going back to 0 the
            // reader would start at the end of its input.
            if (!b.global.Write(bytes, size32) || b.global.Seek(0, 0) != 0) return false;
            io.InitGlobal(&b.global, key, variant);
            return true;
        case Backend::Paged:
            if (!InitPagedBuf(&b.paged, SMALL_PAGE_SIZE, 4)) return false;
            b.pagedMade = true;
            if (!b.paged.Write(bytes, size32) || b.paged.Seek(0, 0) != 0) return false;
            io.InitPaged(&b.paged, key, variant);
            return true;
    }
    // Reached only when the enum holds a value that none of the cases names.
    return false;
}

// ------------------------------------------------------------ checks

class Checker {
  public:
    // Keeps a pointer to the caller's list, which must outlive the checker; ReadOnce passes the
    // list inside its own Outcome.
    explicit Checker(std::vector<std::string>* problems) : problems_(problems) {}

    // Further problems are dropped silently once the list is full. The cap holds for one read, so
    // the list built by CheckStream from several reads can be longer.
    void Problem(const std::string& what) {
        if (problems_->size() < MAX_PROBLEMS) problems_->push_back(what);
    }
    // Lets callers skip costly comparisons whose result could no longer be recorded.
    bool Full() const { return problems_->size() >= MAX_PROBLEMS; }

  private:
    std::vector<std::string>* problems_;
};

std::string EntryName(const FLENT& e) {
    return "kind " + std::to_string(e.kind) + " tag " + std::to_string(e.tag);
}

// The class each kind code stands for.
bool KindNamesClass(const FLENT& e) {
    const std::type_info& t = typeid(e);
    switch (e.kind) {
        case KIND_INT:
            return t == typeid(FLENT_INT);
        case KIND_FLT:
            return t == typeid(FLENT_FLT);
        case KIND_STR:
            return t == typeid(FLENT_STR);
        case KIND_LNG:
            return t == typeid(FLENT_LNG);
        case KIND_BLK:
            return t == typeid(FLENT_BLK);
        case KIND_BLK_LST:
            return t == typeid(FLENT_BLK_LST);
        case KIND_BSTR:
            return t == typeid(FLENT_BSTR);
        case KIND_DBL:
            return t == typeid(FLENT_DBL);
        default:
            return false;
    }
}

// Walks a tree once: checks every entry and hashes every field that the
// tree's equality and the exports look at.
class TreeWalk {
  public:
    // `failed`: the context's failure flag; `tooDeep`: diagnostic 43 was
    // raised; `allocationRefused`: the seam refused an allocation;
    // `entryLimit`: more entries than that cannot exist.
    TreeWalk(Checker& check, int layout, bool failed, bool tooDeep, bool allocationRefused,
             uint64_t entryLimit)
        : check_(check),
          layout_(layout),
          failed_(failed),
          tooDeep_(tooDeep),
          allocationRefused_(allocationRefused),
          entryLimit_(entryLimit) {}

    // Starts at level 1 with no parent. The root stands alone, so a sibling link on it can only be
    // a stray one.
    void Root(const FLENT_BLK& root) {
        if (root.next != nullptr) check_.Problem("the root block has a sibling");
        Visit(root, nullptr, 1);
    }

    uint64_t hash() const { return hash_; }
    uint64_t entries() const { return entries_; }
    uint32_t depth() const { return depth_; }
    bool sawNaN() const { return nan_; }

  private:
    // A multiply-and-shift mix, a word at a time: enough to tell two reads
    // apart, fast enough for arrays of 65,535 elements.
    void Mix(uint64_t v) {
        // Multiplying by an odd constant and xoring with a right shift are both reversible in 64
        // bits, so from equal states two different words lead to different states. The order of
        // the calls matters too, which makes the hash depend on tree order.
        hash_ = (hash_ ^ v) * 0x9E3779B97F4A7C15ull;
        hash_ ^= hash_ >> 29;
    }
    void MixBytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        // Whole words go through memcpy because the data need not be aligned for a 64-bit load. Of
        // 11 bytes, 8 form one word and the remaining 3 the tail.
        for (; n >= 8; n -= 8, b += 8) {
            uint64_t w;
            std::memcpy(&w, b, 8);
            Mix(w);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, b, n);
        // The number of leftover bytes goes in because the tail is padded with zeros: without it,
        // the single byte 41 and the pair 41 00 would look the same.
        Mix(n);
        Mix(tail);
    }

    // `level` is the nesting level the entry has if it is a block: one more
    // than its block's, the same as its list's block for a list member.
    void Visit(const FLENT& e, const FLENT* parent, uint32_t level) {
        // Once stop_ is set, the recursion unwinds without looking at further entries, since the
        // links can no longer be trusted to end.
        if (stop_) return;
        // Each entry but the root needs an allocation of its own, so ReadOnce passes the attempts
        // plus one. With 5 attempts there can be 6 entries, and a seventh means that one was
        // visited twice.
        if (++entries_ > entryLimit_) {
            check_.Problem("more entries than allocations: the links run in a circle");
            stop_ = true;
            return;
        }
        Mix(e.kind);
        Mix(e.tag);
        if (e.tag > 1023) check_.Problem(EntryName(e) + ": tag above 1023");
        // The container of a list member is the list, not the block around it.
        if (e.parent != parent) check_.Problem(EntryName(e) + ": parent is not its container");
        if (!KindNamesClass(e)) {
            check_.Problem(EntryName(e) + ": the kind does not name the entry's class");
            // Leaves before the casts below, which are valid only when kind and class agree. The
            // walk goes on with the next sibling.
            return;
        }
        if (e.kind != KIND_BLK &&
            (e.FirstChild() != nullptr || e.BlockName() != nullptr || e.BlockNameLength() != 0))
            check_.Problem(EntryName(e) + ": a non-block answers as a block");
        if (e.kind != KIND_BLK_LST && e.FirstMember() != nullptr)
            check_.Problem(EntryName(e) + ": a non-list answers with a member");
        switch (e.kind) {
            case KIND_BLK:
                Block(static_cast<const FLENT_BLK&>(e), level);
                break;
            case KIND_BLK_LST:
                // A list gets the level its members will have: in the root (level 1) it is visited
                // with 2, its member blocks with 2 as well, and their children with 3.
                List(static_cast<const FLENT_BLK_LST&>(e), level);
                break;
            case KIND_INT:
                Array(static_cast<const FLENT_INT&>(e));
                break;
            case KIND_LNG:
                Array(static_cast<const FLENT_LNG&>(e));
                break;
            case KIND_FLT:
                Array(static_cast<const FLENT_FLT&>(e));
                break;
            case KIND_DBL:
                Array(static_cast<const FLENT_DBL&>(e));
                break;
            default:
                // Only the two string kinds arrive here, as KindNamesClass has turned away each
                // kind without a case of its own.
                String(static_cast<const FLENT_STR&>(e));
                break;
        }
    }

    void Block(const FLENT_BLK& b, uint32_t level) {
        // Named only when something is wrong.
        const auto me = [&b] { return EntryName(b); };
        if (level > depth_) depth_ = level;
        // The reader refuses a block below the deepest level it reads; the
        // refused block stays in the tree, empty.
        if (level > MAX_BLOCK_DEPTH) {
            // A refused block sits exactly one level below the limit. Anything deeper would mean
            // that the reader went on to fill a block it had refused.
            if (level > MAX_BLOCK_DEPTH + 1)
                check_.Problem(me() + ": nested below a refused block");
            // A refusal must leave its trace in the context; otherwise a caller would take the
            // cut-off tree for a complete one.
            if (!failed_) check_.Problem(me() + ": nested too deep without the failure flag");
            // Diagnostic 43 is dropped only when its record is refused.
            if (!tooDeep_ && !allocationRefused_)
                check_.Problem(me() + ": nested too deep without diagnostic 43");
            // Names, user bytes, block number and children must all still be as in a block whose
            // body was not read.
            bool empty = b.first == nullptr && b.nameLength == 0 && b.blockNumber == 0;
            for (uint8_t u : b.userBytes)
                empty = empty && u == 0;
            if (!empty) check_.Problem(me() + ": a block too deep to be read holds content");
        }
        if (b.FirstChild() != b.first || b.BlockName() != b.name ||
            b.BlockNameLength() != b.nameLength)
            check_.Problem(me() + ": block accessors disagree with the fields");

        Mix(b.nameLength);
        if (b.nameLength > 1023) check_.Problem(me() + ": name longer than 1023 bytes");
        if ((b.nameLength == 0) != (b.name == nullptr)) {
            check_.Problem(me() + ": name storage without a length, or a length without storage");
        } else if (b.name != nullptr) {
            MixBytes(b.name, b.nameLength);
            // Looks at the byte right after the counted ones, so the storage has to hold
            // nameLength + 1 bytes.
            if (b.name[b.nameLength] != '\0') check_.Problem(me() + ": name not zero-terminated");
        }
        MixBytes(b.userBytes, sizeof b.userBytes);
        Mix(b.blockNumber);
        // Attribute words carry 10 bits; only the inference for tag 3 goes
        // beyond, to 1024..16383.
        if (b.blockNumber > 1023 && !(b.tag == 3 && b.blockNumber <= 16383))
            check_.Problem(me() + ": block number " + std::to_string(b.blockNumber) +
                           " out of range");

        if ((b.first == nullptr) != (b.last == nullptr))
            check_.Problem(me() + ": only one of first and last is set");
        // In layout 0 every whole tag fits an entry, so a repeated tag always
        // finds the earlier entry; only doubles under 288 share their tag 290.
        std::bitset<1024> seen;
        const FLENT* previous = nullptr;
        // The loop also watches stop_, because a circle among the siblings would otherwise never
        // reach a null link.
        for (const FLENT* c = b.first; c != nullptr && !stop_; c = c->next) {
            // The marks 0xC0 before a child and 0xC1 after the last one keep the shape in the
            // hash. Leaving out the entries' own fields, B followed by its sibling C gives C0 B C1
            // C0 C C1, while C inside B gives C0 B C0 C C1 C1.
            Mix(0xC0);
            // The bound protects the unchecked index into the bitset; a larger tag is reported by
            // Visit instead.
            if (layout_ == 0 && c->tag < 1024) {
                if (seen[c->tag] && c->tag != 290)
                    check_.Problem(me() + ": two children with tag " + std::to_string(c->tag));
                seen[c->tag] = true;
            }
            // Level 1 is the root alone, so the same tags in nested blocks are not questioned.
            if (level == 1 && layout_ == 0 && (c->kind == KIND_STR || c->kind == KIND_BSTR) &&
                (c->tag == 12 || c->tag == 37 || c->tag == 316))
                check_.Problem(me() + ": the root holds a string the root leaves out, tag " +
                               std::to_string(c->tag));
            Visit(*c, &b, level + 1);
            previous = c;
        }
        Mix(0xC1);
        // Left out after a stop, because `previous` is then merely where the walk broke off. For a
        // block without children both pointers are null and agree.
        if (!stop_ && previous != b.last) check_.Problem(me() + ": last is not the last child");
    }

    void List(const FLENT_BLK_LST& l, uint32_t level) {
        const auto me = [&l] { return EntryName(l); };
        if ((l.first == nullptr) != (l.last == nullptr))
            check_.Problem(me() + ": only one of first and last is set");
        Mix(l.count);
        // Counted in 64 bits because the list's own count is compared modulo 2^16: 65,537 members
        // have to show a count of 1.
        uint64_t members = 0;
        std::vector<const FLENT_BLK*> all;
        const FLENT* previous = nullptr;
        for (const FLENT* m = l.first; m != nullptr && !stop_; m = m->next) {
            // Checked before Visit and before the cast below, both of which would treat the entry
            // as a block. Such a member ends the whole walk, not just this list.
            if (typeid(*m) != typeid(FLENT_BLK)) {
                check_.Problem(me() + ": a member that is not a block");
                stop_ = true;
                return;
            }
            if (m->tag != l.tag) check_.Problem(me() + ": a member with another tag");
            Visit(*m, &l, level);
            all.push_back(static_cast<const FLENT_BLK*>(m));
            previous = m;
            ++members;
        }
        if (stop_) return;
        if (previous != l.last) check_.Problem(me() + ": last is not the last member");
        if ((members & 0xFFFF) != l.count)
            check_.Problem(me() + ": count " + std::to_string(l.count) + " for " +
                           std::to_string(members) + " members");
        // A list may stay empty only in a read where the seam refused an allocation.
        if (members == 0 && !allocationRefused_)
            check_.Problem(me() + ": a list without members, and no allocation was refused");
        // Each new member was compared with the earlier ones, as earlier
        // Equals new, and nothing changes a member once it is in the list.
        if (l.tag == TAG_DISTINCT_LIST) {
            // Compares each member with those before it, so three members give the pairs (0,1),
            // (0,2) and (1,2). The cost grows with the square of the count, hence the stop once no
            // more problems can be recorded.
            for (size_t j = 1; j < all.size() && !check_.Full(); ++j) {
                for (size_t i = 0; i < j; ++i) {
                    if (all[i]->Equals(*all[j])) {
                        check_.Problem(me() + ": members " + std::to_string(i) + " and " +
                                       std::to_string(j) + " of a distinct list are equal");
                        // One equal partner is enough, so a member is reported at most once as the
                        // later half of a pair.
                        break;
                    }
                }
            }
        }
    }

    // Works for the four numeric array classes, taking the element type from the `data` pointer.
    template <class A>
    void Array(const A& a) {
        Mix(a.count);
        // 32-bit count words are refused from 2^26 on; the other forms count less.
        if (a.count >= (1u << 26)) check_.Problem(EntryName(a) + ": more than 2^26 elements");
        // An array without elements is accepted whatever its data pointer holds, unlike an empty
        // string, which must hold none.
        if (a.count == 0) return;
        if (a.data == nullptr) {
            check_.Problem(EntryName(a) + ": elements without storage");
            return;
        }
        // Reads every element, so that storage too small shows under the
        // sanitizers.
        MixBytes(a.data, size_t{a.count} * sizeof(*a.data));
        // Integer arrays cannot hold a NaN and skip the scan at compile time. nan_ is kept for the
        // whole tree, so after the first NaN later arrays are not scanned again; ReadOnce needs
        // only to know whether there is one.
        if constexpr (std::is_floating_point_v<std::remove_pointer_t<decltype(a.data)>>) {
            for (uint32_t i = 0; i < a.count && !nan_; ++i)
                nan_ = std::isnan(a.data[i]);
        }
    }

    void String(const FLENT_STR& s) {
        Mix(s.length);
        if (s.length >= (1u << 28)) check_.Problem(EntryName(s) + ": length of 2^28 or more");
        // Returns before data is touched, as an empty string has no storage and hence no
        // terminator to look at.
        if (s.length == 0) {
            if (s.data != nullptr) check_.Problem(EntryName(s) + ": empty string holds storage");
            return;
        }
        if (s.data == nullptr) {
            check_.Problem(EntryName(s) + ": length " + std::to_string(s.length) +
                           " without storage");
            return;
        }
        // Goes by the stored length rather than by a terminator, so zero bytes inside the text
        // count as well.
        MixBytes(s.data, s.length);
        if (s.data[s.length] != '\0') check_.Problem(EntryName(s) + ": text not zero-terminated");
    }

    // Held by reference, so the checker must outlive the walk.
    Checker& check_;
    // The checks for repeated tags and for strings the root leaves out apply to layout 0 only.
    int layout_;
    bool failed_;
    bool tooDeep_;
    bool allocationRefused_;
    uint64_t entryLimit_;
    uint64_t hash_ = 0;
    uint64_t entries_ = 0;
    uint32_t depth_ = 0;
    bool nan_ = false;
    // Set when the links cannot be followed further; it is never cleared, so a TreeWalk serves for
    // one tree.
    bool stop_ = false;
};

// Judges severity and code together: a known code under the wrong severity is refused as well.
bool ReadingSidePair(uint16_t severity, uint16_t code) {
    switch (severity) {
        case SEV_WARNING:
            return code == DIAG_USER_BYTE_REPEATED || code == DIAG_BLOCK_NUMBER_REPEATED ||
                   code == DIAG_BLOCK_NAME_REPEATED || code == DIAG_FLT_EXPONENT ||
                   code == DIAG_FLT_MAGNITUDE;
        case SEV_SKIPPED:
            return code == DIAG_UNKNOWN_SUBCODE;
        case SEV_ERROR:
            // The range tests rely on the numeric order of the codes, so a new code placed between
            // the two ends is accepted here without further change.
            return (code >= DIAG_READ_U16_SHORT && code <= DIAG_INT_DATA_SHORT) ||
                   code == DIAG_INT16_COUNTED_SHORT || code == DIAG_LNG_DATA_SHORT ||
                   code == DIAG_LNG_COUNTED_SHORT || code == DIAG_FLT_DATA_SHORT ||
                   code == DIAG_FLT_COUNTED_SHORT || code == DIAG_SEEK || code == DIAG_TELL ||
                   code == DIAG_TAG_REPEATED ||
                   (code >= DIAG_NOMEM_ENTRY && code <= DIAG_NOMEM_MEMBER) ||
                   code == DIAG_TOO_LARGE || code == DIAG_NESTED_TOO_DEEP;
        default:
            return false;
    }
}

std::string RecordText(const Record& r) {
    return "(" + std::to_string(r.severity) + ", " + std::to_string(r.code) + ", " +
           std::to_string(r.arg1) + ", " + std::to_string(r.arg2) + ")";
}

// The diagnostic list against the flag and the highest severity.
void CheckDiagnostics(const FLENT_IO& io, Outcome& out, Checker& check, bool allocationRefused,
                      uint64_t recordLimit) {
    // After the loop this is the last record reached, or null for an empty list, in which case
    // errLast must be null too.
    const FLENT_ERR* last = nullptr;
    uint16_t highest = 0;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next) {
        // Each record takes an allocation, so a list longer than the limit must loop. Returning
        // here also keeps the vector from growing without end.
        if (out.diagnostics.size() >= recordLimit) {
            check.Problem("more diagnostics than allocations: the list runs in a circle");
            return;
        }
        const Record r{e->severity, e->code, e->arg1, e->arg2};
        out.diagnostics.push_back(r);
        last = e;
        if (r.severity > highest) highest = r.severity;
        if (!ReadingSidePair(r.severity, r.code))
            check.Problem("diagnostic " + RecordText(r) + " is not one the reading side raises");
        if (r.severity > io.maxSeverity)
            check.Problem("diagnostic " + RecordText(r) + " above the highest severity " +
                          std::to_string(io.maxSeverity));
        // A repeated tag is an error that the reader survives, so it may stand without the flag.
        if (r.severity == SEV_ERROR && r.code != DIAG_TAG_REPEATED &&
            r.code != DIAG_PAGED_TOO_LARGE && !io.failed)
            check.Problem("diagnostic " + RecordText(r) + " without the failure flag");
        if (!allocationRefused && r.code >= DIAG_NOMEM_ENTRY && r.code <= DIAG_NOMEM_MEMBER)
            check.Problem("diagnostic " + RecordText(r) + " though no allocation was refused");
    }
    if (last != io.errLast) check.Problem("errLast is not the last diagnostic");
    const uint16_t s = io.maxSeverity;
    // Zero means that nothing was raised.
    if (s != 0 && s != SEV_WARNING && s != SEV_SKIPPED && s != SEV_ERROR)
        check.Problem("highest severity " + std::to_string(s) + " is no severity");
    // A record is dropped only when its own allocation is refused.
    if (!allocationRefused && s != highest)
        check.Problem("highest severity " + std::to_string(s) + " but the records reach " +
                      std::to_string(highest));
}

// The look-ups of the sizes exports; each answer must be of the kind asked.
void LookUp(const FLENT_BLK& root, Checker& check) {
    struct Ask {
        uint32_t tag;
        FLENT_KIND kind;
    };
    // A missing entry is a valid answer, since the input decides what the tree holds. A wrong
    // answer is reported and turned into null, so that callers can cast whatever they get back.
    auto found = [&](const FLENT_BLK& in, Ask a) -> const FLENT* {
        const FLENT* f = in.Find(a.tag, a.kind);
        if (f == nullptr) return nullptr;
        // The rule works one way only: asking for KIND_BSTR may bring a KIND_STR entry, but asking
        // for KIND_STR must not bring a KIND_BSTR one.
        const bool kindOk =
            a.kind == KIND_ANY || f->kind == a.kind || (a.kind == KIND_BSTR && f->kind == KIND_STR);
        if (f->tag != a.tag || !kindOk) {
            check.Problem("Find(" + std::to_string(a.tag) + ", " + std::to_string(a.kind) +
                          ") answered " + EntryName(*f));
            return nullptr;
        }
        return f;
    };
    found(root, {979, KIND_STR});
    found(root, {979, KIND_ANY});
    if (const FLENT* b = found(root, {989, KIND_BLK})) {
        const auto& block = static_cast<const FLENT_BLK&>(*b);
        found(block, {971, KIND_STR});
        found(block, {971, KIND_BSTR});
        found(block, {793, KIND_LNG});
    }
}

}  // namespace

const char* BackendName(Backend backend) {
    switch (backend) {
        case Backend::Flat:
            return "flat";
        case Backend::MemFile:
            return "memory-file";
        case Backend::TempFile:
            return "temp-file";
        case Backend::User:
            return "caller-stream";
        case Backend::Global:
            return "global";
        case Backend::Paged:
            return "paged";
    }
    // There is no default case, so compilers that check enum switches can point out a back-end
    // added without a name.
    return "?";
}

std::string Describe(const ReadConfig& c) {
    char key[16];
    std::snprintf(key, sizeof key, "%08X", static_cast<unsigned>(c.initialKey));
    return std::string(BackendName(c.backend)) +
           (c.magicRead ? ", variant from the magic word" : ", variant by ReadFileHeader") +
           ", initial variant " + std::to_string(c.initialVariant) + ", key " + key +
           (c.failNth != 0 ? ", allocation " + std::to_string(c.failNth) + " fails" : "");
}

// Each pair of bytes gives a usable set-up, so the fuzzer wastes no input. For example, flags 0x35
// with nth 4 means the paged back-end, the variant from the magic word, the fifth allocation
// failing, initial variant 1 and key 0.
ReadConfig DecodeControl(uint8_t flags, uint8_t nth) {
    static constexpr uint16_t VARIANTS[4] = {0, 1, 2, 0xFFFF};
    ReadConfig c;
    const unsigned b = flags & 7;
    c.backend = b < BACKEND_COUNT ? static_cast<Backend>(b) : Backend::Flat;
    c.magicRead = (flags & 0x08) == 0;
    // Widened before adding, so that 255 gives 256 and 0 still names the first allocation; 0 in
    // failNth is kept for "none fails".
    c.failNth = (flags & 0x10) != 0 ? uint64_t{nth} + 1 : 0;
    c.initialVariant = VARIANTS[(flags >> 5) & 3];
    c.initialKey = (flags & 0x80) != 0 ? NON_ZERO_KEY : 0;
    return c;
}

std::array<uint8_t, CONTROL_BYTES> EncodeControl(const ReadConfig& c) {
    uint8_t flags = static_cast<uint8_t>(c.backend);
    if (!c.magicRead) flags |= 0x08;
    uint8_t nth = 0;
    if (c.failNth != 0) {
        flags |= 0x10;
        // The inverse of the decoder's plus one: 1 is stored as 0 and 256 as 255, and 300 is cut
        // to 255, which decodes to 256.
        nth = static_cast<uint8_t>(c.failNth > 256 ? 255 : c.failNth - 1);
    }
    const unsigned v = c.initialVariant <= 2 ? c.initialVariant : 3;
    flags |= static_cast<uint8_t>(v << 5);
    if (c.initialKey != 0) flags |= 0x80;
    return {flags, nth};
}

// Sets up, reads, checks and tears down in this order, because several figures depend on it: the
// allocation count starts after the set-up, the tree is checked while the context still lives, and
// the held bytes are compared after both are gone.
Outcome ReadOnce(const uint8_t* stream, size_t size, const ReadConfig& config) {
    Outcome out;
    Checker check(&out.problems);
    alloc_test::Reset();
    // The level that the outstanding bytes must return to, and the base for the peak.
    const uint64_t before = alloc_test::Get().outstanding;
    uint64_t attemptsAtArm = 0;
    alloc_test::Stats afterRead{};
    {
        // Declared ahead of the context and outside the tree's scope, so it is destroyed last,
        // when Done has already let go of the back-end.
        Binding binding;
        FLENT_IO io{};
        out.setUp = Bind(io, binding, stream, size, config);
        if (out.setUp) {
            const alloc_test::Stats armed = alloc_test::Get();
            // Attempts spent by Bind, which are subtracted later so that they do not count towards
            // the read.
            attemptsAtArm = armed.allocations + armed.failures;
            if (config.failNth != 0) alloc_test::FailNth(config.failNth);

            if (config.magicRead) {
                // As the exports do: the low half of the magic word minus
                // 0x54DC, or 0xFFFF when the word cannot be read.
                uint8_t m[4];
                // The difference is cut to 16 bits: a low half of 0x54DD gives variant 1, and
                // 0x54DB wraps to 0xFFFF. These four bytes are now consumed, which the flag passed
                // to ReadFileHeader makes known.
                io.variant = io.ReadBytes(m, 4) == 4 ? static_cast<uint16_t>(LoadLE16(m) - 0x54DC)
                                                     : uint16_t{0xFFFF};
            }
            uint32_t rootWord = 0;
            out.headerRead = io.ReadFileHeader(&rootWord, config.magicRead);
            if (out.headerRead) {
                // Lives on the stack and takes no allocation itself. It is destroyed at the end of
                // this branch, before Done.
                FLENT_BLK root(io.HeaderTag(rootWord), nullptr);
                ReadBlockBody(&root, io, READ_ROOT);
                // Taken before the checks, so nothing they do can change the figures of the read;
                // the line after it disarms the failure for the same reason.
                afterRead = alloc_test::Get();
                alloc_test::FailNth(0);
                const bool refused = afterRead.failures != 0;
                const uint64_t attempts = afterRead.allocations + afterRead.failures;
                if (io.depth != 0) check.Problem("the nesting level is not given back");

                bool tooDeep = false;
                // Needed before the walk, which holds each refused block against this diagnostic.
                for (const FLENT_ERR* e = io.errFirst; e != nullptr && !tooDeep; e = e->next)
                    tooDeep = e->code == DIAG_NESTED_TOO_DEEP;
                TreeWalk walk(check, io.Layout(), io.failed, tooDeep, refused, attempts + 1);
                walk.Root(root);
                out.treeHash = walk.hash();
                out.entries = walk.entries();
                out.depth = walk.depth();
                // NaN differs from itself, so the root should equal itself exactly when the walk
                // saw none. Equal results on both sides therefore mean a contradiction: either
                // equal despite a NaN, or different without one.
                if (!check.Full() && root.Equals(root) == walk.sawNaN())
                    check.Problem(walk.sawNaN() ? "a tree holding a NaN equals itself"
                                                : "a tree without a NaN differs from itself");
                LookUp(root, check);
                CheckDiagnostics(io, out, check, refused, attempts + 1);
            } else {
                // Without an accepted header there is no tree, so only the diagnostics are checked
                // and the tree figures keep their defaults.
                afterRead = alloc_test::Get();
                alloc_test::FailNth(0);
                const bool refused = afterRead.failures != 0;
                CheckDiagnostics(io, out, check, refused,
                                 afterRead.allocations + afterRead.failures + 1);
            }
            // Copied out while the context still holds them, before Done tears it down.
            out.failed = io.failed;
            out.maxSeverity = io.maxSeverity;
            out.blobPos = io.blobPos;
            out.blobForm = io.blobForm;
            out.allocations = afterRead.allocations + afterRead.failures - attemptsAtArm;
        }
        // Runs even when Bind failed, on a context that was only value-initialised or partly set
        // up.
        io.Done();
    }
    alloc_test::FailNth(0);
    // Read after the scope has closed, so whatever the tree, context or back-end still holds shows
    // up as outstanding.
    const alloc_test::Stats end = alloc_test::Get();
    out.peakBytes = end.peak - before;
    out.largestRequest = end.largest;
    if (end.outstanding != before)
        check.Problem(std::to_string(end.outstanding - before) +
                      " bytes still held after the tree and the context are gone");
    // For 100 input bytes the limit is 6,400 + 1,048,576 = 1,054,976 bytes.
    if (out.peakBytes > HELD_PER_INPUT_BYTE * size + HELD_BEYOND_INPUT)
        check.Problem(std::to_string(out.peakBytes) + " bytes held at once for " +
                      std::to_string(size) + " input bytes");
    // For 100 input bytes the limit is 100 + 524,288. A claimed payload of 65,535 eight-byte
    // elements takes 524,280 bytes and just fits.
    if (out.largestRequest > size + REQUEST_BEYOND_INPUT)
        check.Problem("one request of " + std::to_string(out.largestRequest) + " bytes for " +
                      std::to_string(size) + " input bytes");
    return out;
}

namespace {

// Both trees are gone by now, so they are compared through their hash, entry count and depth.
bool SameRead(const Outcome& a, const Outcome& b) {
    return a.setUp == b.setUp && a.headerRead == b.headerRead && a.failed == b.failed &&
           a.maxSeverity == b.maxSeverity && a.blobPos == b.blobPos && a.blobForm == b.blobForm &&
           a.diagnostics == b.diagnostics && a.treeHash == b.treeHash && a.entries == b.entries &&
           a.depth == b.depth;
}

// Leaves out the hash, the depth and the blob fields, so two reads reported as different can still
// have the same summary.
std::string Summary(const Outcome& o) {
    std::string s = "header " + std::string(o.headerRead ? "read" : "refused") + ", " +
                    std::to_string(o.entries) + " entries, failed " + (o.failed ? "1" : "0") +
                    ", diagnostics";
    for (const Record& r : o.diagnostics)
        s += " " + RecordText(r);
    return s;
}

void Compare(const Outcome& a, const ReadConfig& ca, const ReadConfig& cb, const uint8_t* stream,
             size_t size, std::vector<std::string>& problems) {
    // Only the second set-up is read here; the first outcome is reused. Problems found within this
    // read are reported under its own set-up, whether or not the two agree.
    const Outcome b = ReadOnce(stream, size, cb);
    for (const std::string& p : b.problems)
        problems.push_back(Describe(cb) + ": " + p);
    if (!SameRead(a, b))
        problems.push_back(Describe(ca) + " read " + Summary(a) + "; " + Describe(cb) + " read " +
                           Summary(b));
}

}  // namespace

std::vector<std::string> CheckStream(const uint8_t* stream, size_t size, const ReadConfig& config) {
    std::vector<std::string> problems;
    const Outcome a = ReadOnce(stream, size, config);
    for (const std::string& p : a.problems)
        problems.push_back(Describe(config) + ": " + p);
    // With a refused allocation the same count can hit a different request in another set-up, so
    // the results need not match. Without a back-end there is nothing to compare.
    if (config.failNth != 0 || !a.setUp) return problems;

    // Whichever of the two was asked for, the other becomes the twin. The remaining back-ends are
    // checked on their own only.
    if (config.backend == Backend::Flat || config.backend == Backend::User) {
        ReadConfig twin = config;
        twin.backend = config.backend == Backend::Flat ? Backend::User : Backend::Flat;
        Compare(a, config, twin, stream, size, problems);
    }
    if (size >= 4) {
        // As an unsigned difference this accepts FLENT_MAGIC and the two values after it; a
        // smaller word wraps to a large number and fails. The size test above ensures that the
        // four bytes exist.
        if (LoadLE32(stream) - FLENT_MAGIC <= 2) {
            ReadConfig twin = config;
            // Keeps the original back-end and changes only where the variant comes from, so a
            // mismatch points at that step. A flat input with a proper magic word is thus read
            // three times in total.
            twin.magicRead = !config.magicRead;
            Compare(a, config, twin, stream, size, problems);
        }
    }
    return problems;
}

// For callers that want to drive the context themselves; `read` is not called when the back-end
// could not be made.
bool WithBoundContext(const uint8_t* stream, size_t size, const ReadConfig& config,
                      const std::function<void(FLENT_IO&)>& read) {
    Binding binding;
    FLENT_IO io{};
    const bool made = Bind(io, binding, stream, size, config);
    if (made) read(io);
    // Must come before the Binding leaves scope, as the context still points into it.
    io.Done();
    return made;
}

std::vector<std::string> CheckFuzzInput(const uint8_t* data, size_t size) {
    // Too short to hold a set-up, so there is nothing to check. Exactly two bytes are valid and
    // describe a read of an empty stream.
    if (size < CONTROL_BYTES) return {};
    return CheckStream(data + CONTROL_BYTES, size - CONTROL_BYTES, DecodeControl(data[0], data[1]));
}

}  // namespace flent::fuzz
