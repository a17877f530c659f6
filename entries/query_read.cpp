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

#include <bit>
#include <cstring>

#include "entries/block_reader.h"
#include "entries/element_decode.h"
#include "platform/platform.h"
#include "stream/alloc.h"
#include "stream/bounded_read.h"
#include "stream/diag_codes.h"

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
    ~Source() { FlentFree(buf_); }

    // Uses the window when the context reads a regular file of known size.
    void Start() {
        if (io_.file == nullptr) return;
        uint64_t remaining = 0;
        if (!platform::FileRemaining(io_.file, &remaining)) return;
        const long at = std::ftell(io_.file);
        if (at < 0) return;
        const uint64_t size = static_cast<uint64_t>(at) + remaining;
        if (size >= WINDOW_FILE_LIMIT) return;
        buf_ = static_cast<uint8_t*>(FlentAlloc(WINDOW_BYTES));
        if (buf_ == nullptr) return;  // the context's own reads decide the same
        window_ = true;
        pos_ = static_cast<uint64_t>(at);
        filePos_ = pos_;
        size_ = size;
        bufStart_ = pos_;
        bufLen_ = 0;
    }

    // Bytes as ReadBytes delivers them into `dst`.
    uint64_t Read(void* dst, uint64_t n) {
        if (!window_) return io_.ReadBytes(dst, n);
        auto* out = static_cast<uint8_t*>(dst);
        uint64_t done = 0;
        while (done < n) {
            if (pos_ >= size_) break;
            if (pos_ < bufStart_ || pos_ >= bufStart_ + bufLen_) {
                if (!Fill()) break;
            }
            const uint64_t offset = pos_ - bufStart_;
            uint64_t piece = bufLen_ - offset;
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
        if (window_) {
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
        void* scratch = FlentAlloc(static_cast<size_t>(n));
        if (scratch == nullptr) return false;
        *delivered = io_.ReadBytes(scratch, n);
        FlentFree(scratch);
        return true;
    }

    // As ReadBytesBounded delivers n bytes (the arrays with a 32-bit count).
    bool SkipBounded(uint64_t n, uint64_t* delivered, uint16_t ctx) {
        uint64_t left = 0;
        if (window_ || io_.Remaining(&left)) return Skip(n, delivered, ctx);
        const BoundedBytes got = ReadBytesBounded(io_, n);
        FlentFree(got.data);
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
        filePos_ = pos_;
    }
    void Take() {
        if (!window_) return;
        const long at = std::ftell(io_.file);
        pos_ = at < 0 ? size_ : static_cast<uint64_t>(at);
        filePos_ = pos_;
        bufLen_ = 0;
        bufStart_ = pos_;
    }

  private:
    bool Fill() {
        if (filePos_ != pos_) {
            if (std::fseek(io_.file, static_cast<long>(pos_), SEEK_SET) != 0) {
                size_ = pos_;  // treat as the end, as a failing read would
                return false;
            }
            filePos_ = pos_;
        }
        const size_t got = std::fread(buf_, 1, WINDOW_BYTES, io_.file);
        bufStart_ = pos_;
        bufLen_ = got;
        filePos_ = pos_ + got;
        if (got == 0) {
            size_ = pos_;  // the file ended earlier than it said
            return false;
        }
        if (got < WINDOW_BYTES && pos_ + got < size_) size_ = pos_ + got;
        return true;
    }

    FLENT_IO& io_;
    bool window_ = false;
    uint8_t* buf_ = nullptr;
    uint64_t bufStart_ = 0;  // file offset of buf_[0]
    uint64_t bufLen_ = 0;
    uint64_t pos_ = 0;      // where the runtime's file would stand
    uint64_t filePos_ = 0;  // where the runtime's file does stand
    uint64_t size_ = 0;
};

// ------------------------------------------------------------ shadows

struct Shadow;

// The first child of one tag: what a later header word with that tag finds.
struct Kid {
    uint16_t tag;
    FLENT_KIND kind;
    Shadow* block;  // a nested block's shadow, which a repeat reads on
    FLENT* kept;    // the kept entry, when this child is one
};

// What the rules of reading look at in one block.
struct Shadow {
    uint16_t tag;
    uint8_t userSet;  // bit s: user byte s is not 0
    bool numberSet;
    bool named;
    FLENT_BLK* kept;  // the kept block (the root, the sizes block) or null
    bool isRoot;
    bool hasSizesBlock;  // the root: its first 989 block is kept
    FLENT_STR* data;     // the root: first string 979
    FLENT_STR* text;     // the sizes block: first string 971
    FLENT_LNG* kind;     // the sizes block: first long 793
    Kid* kids;
    uint32_t kidCount;
    uint32_t kidCap;
    uint16_t* byTag;  // 1024 slots of kid index + 1, once there are many kids
};

constexpr uint32_t KIDS_WALKED = 16;

Shadow* NewShadow(uint16_t tag) {
    auto* s = static_cast<Shadow*>(FlentAllocZeroed(sizeof(Shadow)));
    if (s != nullptr) s->tag = tag;
    return s;
}

void FreeShadow(Shadow* s) {
    if (s == nullptr) return;
    for (uint32_t i = 0; i < s->kidCount; ++i)
        FreeShadow(s->kids[i].block);
    FlentFree(s->kids);
    FlentFree(s->byTag);
    FlentFree(s);
}

Kid* FindKid(Shadow& s, uint32_t wholeTag) {
    if (wholeTag > 1023) return nullptr;
    if (s.byTag != nullptr) {
        const uint16_t i = s.byTag[wholeTag];
        return i == 0 ? nullptr : &s.kids[i - 1];
    }
    for (uint32_t i = 0; i < s.kidCount; ++i) {
        if (s.kids[i].tag == wholeTag) return &s.kids[i];
    }
    return nullptr;
}

bool HasKid(Shadow& s, uint16_t tag) {
    return FindKid(s, tag) != nullptr;
}

// Notes a new child that is the first of its tag. False without storage.
bool AddKid(Shadow& s, uint16_t tag, FLENT_KIND kind, Kid** out) {
    if (s.kidCount == s.kidCap) {
        const uint32_t cap = s.kidCap == 0 ? 4 : s.kidCap * 2;
        void* p = FlentRealloc(s.kids, size_t{cap} * sizeof(Kid));
        if (p == nullptr) return false;
        s.kids = static_cast<Kid*>(p);
        s.kidCap = cap;
    }
    const uint32_t i = s.kidCount++;
    s.kids[i] = {tag, kind, nullptr, nullptr};
    if (s.byTag == nullptr && s.kidCount > KIDS_WALKED) {
        s.byTag = static_cast<uint16_t*>(FlentAllocZeroed(1024 * sizeof(uint16_t)));
        if (s.byTag != nullptr) {
            for (uint32_t k = 0; k < s.kidCount; ++k)
                s.byTag[s.kids[k].tag] = static_cast<uint16_t>(k + 1);
        }
    } else if (s.byTag != nullptr) {
        s.byTag[tag] = static_cast<uint16_t>(i + 1);
    }
    *out = &s.kids[i];
    return true;
}

// ------------------------------------------------------------ the reader

class QueryReader {
  public:
    QueryReader(FLENT_IO& io) : io_(io), src_(io) {}

    void Run(FLENT_BLK* root) {
        src_.Start();
        Shadow* s = NewShadow(static_cast<uint16_t>(root->tag));
        if (s == nullptr) {
            NoStorage();
            return;
        }
        s->kept = root;
        s->isRoot = true;
        Body(*s, READ_ROOT);
        FreeShadow(s);
    }

  private:
    // A nested block or list the main loop must read next.
    struct Nested {
        Shadow* block;    // the block to read, or the list's new member
        bool temporary;   // dropped after its read
        bool listMember;  // read as a list member
    };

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
        uint8_t b[2];
        const uint64_t got = src_.Read(b, 2);
        if (got == 2) return static_cast<uint16_t>(b[0] | (b[1] << 8));
        io_.failed = true;
        if (got > 0) Raise(SEV_ERROR);
        return 0;
    }

    uint32_t U32() {
        if (io_.failed) return 0;
        uint8_t b[4];
        const uint64_t got = src_.Read(b, 4);
        if (got == 4) {
            return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                   (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        }
        io_.failed = true;
        if (got > 0) Raise(SEV_ERROR);
        return 0;
    }

    bool HeaderWord(uint32_t* word) {
        *word = 0;
        if (io_.failed) return false;
        const int layout = io_.Layout();
        const uint64_t width = layout == 1 ? 3 : layout == 2 ? 4 : 2;
        uint8_t b[4] = {0, 0, 0, 0};
        const uint64_t got = src_.Read(b, width);
        if (got == width) {
            if (layout == 1) {
                *word =
                    (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
            } else if (layout == 2) {
                *word = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
            } else {
                *word = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8);
            }
            return true;
        }
        io_.failed = true;
        if (layout == 1 || got > 0) Raise(SEV_ERROR);
        return false;
    }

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
            uint8_t b[256 * 4];
            const uint64_t got = src_.Read(b, bytes);
            if (got < bytes) {
                Fail();
                return;
            }
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t w =
                    (static_cast<uint32_t>(b[4 * i]) | (static_cast<uint32_t>(b[4 * i + 1]) << 8) |
                     (static_cast<uint32_t>(b[4 * i + 2]) << 16) |
                     (static_cast<uint32_t>(b[4 * i + 3]) << 24)) ^
                    io_.key;
                if ((w & 0x7FFFFFFFu) == 0) continue;
                const uint32_t e = (w >> 23) & 0xFF;
                const float f = std::bit_cast<float>(w);
                if (e < 8 || e > 246 || !(f > -12000000.0f && f < 12000000.0f)) {
                    Raise(SEV_WARNING);
                    break;
                }
            }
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

    // A new child that joins the block: the first of its tag is noted.
    // Returns false when storage ran out.
    bool Joins(Shadow& s, uint16_t tag, FLENT_KIND kind, Kid** kid) {
        *kid = nullptr;
        if (HasKid(s, tag)) return true;
        if (!AddKid(s, tag, kind, kid)) {
            NoStorage();
            return false;
        }
        return true;
    }

    // Arrays of the short and the 16-bit-count forms.
    template <class T>
    void Array(Shadow& s, Kid* earlier, FLENT_KIND kind, uint16_t wholeTag, bool counted,
               uint32_t n) {
        const uint16_t tag = wholeTag & 0x3FF;
        const bool same = earlier != nullptr && earlier->kind == kind;
        T* kept = nullptr;
        if (same) {
            kept = static_cast<T*>(earlier->kept);
        } else if (earlier == nullptr) {
            Kid* kid = nullptr;
            if (!Joins(s, tag, kind, &kid)) return;
            if (const Keep keep = KeptSlot(s, tag, kind); keep != KEEP_NONE) {
                kept = MakeKept<T>(s, keep, wholeTag);
                if (kept == nullptr) return;
                if (kid != nullptr) kid->kept = kept;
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
    void String(Shadow& s, Kid* earlier, uint16_t wholeTag, uint16_t subCode) {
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
        const bool same =
            earlier != nullptr && (earlier->kind == KIND_STR || earlier->kind == KIND_BSTR);
        const FLENT_KIND kind =
            same ? earlier->kind : static_cast<FLENT_KIND>(blob ? KIND_BSTR : KIND_STR);
        FLENT_STR* kept = nullptr;
        if (same) {
            kept = static_cast<FLENT_STR*>(earlier->kept);
        } else if (earlier == nullptr) {
            Kid* kid = nullptr;
            if (!Joins(s, tag, kind, &kid)) return;
            if (const Keep keep = KeptSlot(s, tag, kind); keep != KEEP_NONE) {
                kept = MakeKept<FLENT_STR>(s, keep, wholeTag);
                if (kept == nullptr) return;
                if (kid != nullptr) kid->kept = kept;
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
            v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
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
                    FlentFree(data.data);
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
        Kid* kid = nullptr;
        if (!Joins(s, tag, kind, &kid)) {
            delete kept;
            return;
        }
        if (kept != nullptr) {
            s.kept->Append(kept);
            SetKept(s, keep, kept);
            if (kid != nullptr) kid->kept = kept;
        }
    }

    // Sub-codes 1 and 4: the block to read next, found or made.
    Nested Container(Shadow& s, Kid* earlier, FLENT_KIND kind, uint16_t wholeTag) {
        const uint16_t tag = wholeTag & 0x3FF;
        const bool list = kind == KIND_BLK_LST;
        if (earlier != nullptr && earlier->kind == kind) {
            if (list) return Member(tag);
            if (earlier->block != nullptr) return Nested{earlier->block, false, false};
            // Its shadow could not be kept: read into a fresh one.
            return Fresh(tag, true);
        }
        if (earlier != nullptr) return list ? Member(tag) : Fresh(tag, true);
        const bool first = !HasKid(s, tag);
        Kid* kid = nullptr;
        if (!Joins(s, tag, kind, &kid)) return Nested{nullptr, false, false};
        if (list) return Member(tag);
        Shadow* b = NewShadow(tag);
        if (b == nullptr) {
            NoStorage();
            return Nested{nullptr, false, false};
        }
        if (s.isRoot && tag == TAG_SIZES_BLOCK && !s.hasSizesBlock) {
            auto* kept = new FLENT_BLK(wholeTag, s.kept);
            if (kept == nullptr) {
                FreeShadow(b);
                NoStorage();
                return Nested{nullptr, false, false};
            }
            s.kept->Append(kept);
            s.hasSizesBlock = true;
            b->kept = kept;
        }
        // Only the first block of a tag is found again; others are read once.
        if (first && kid != nullptr) {
            kid->block = b;
            return Nested{b, false, false};
        }
        return Nested{b, true, false};
    }

    Nested Fresh(uint16_t tag, bool temporary) {
        Shadow* b = NewShadow(tag);
        if (b == nullptr) NoStorage();
        return Nested{b, temporary, false};
    }

    // A list's Read: one new member block, read and then of no more interest.
    Nested Member(uint16_t tag) {
        if (io_.failed) return Nested{nullptr, false, false};
        Nested n = Fresh(tag, true);
        n.listMember = true;
        return n;
    }

    Nested Child(Shadow& s, uint32_t word) {
        const uint16_t type = io_.HeaderType(word);
        const uint16_t count = io_.HeaderCount(word);
        const uint16_t wholeTag = io_.HeaderTag(word);
        Kid* earlier = FindKid(s, wholeTag);
        if (earlier != nullptr && !(type == WT_EXT && count == SC_LIST_BLOCK)) Raise(SEV_ERROR);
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
                        if (earlier != nullptr) {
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
        return Nested{nullptr, false, false};
    }

    void Attribute(Shadow& s, uint32_t word) {
        const uint16_t a = static_cast<uint16_t>(word);
        if ((a >> 11) == 0x05) {
            const unsigned slot = (a >> 8) & 7;
            if ((s.userSet & (1u << slot)) != 0) Raise(SEV_WARNING);
            if ((a & 0xFF) != 0) {
                s.userSet = static_cast<uint8_t>(s.userSet | (1u << slot));
            } else {
                s.userSet = static_cast<uint8_t>(s.userSet & ~(1u << slot));
            }
        } else if ((a >> 10) == 0x09) {
            if (s.numberSet) Raise(SEV_WARNING);
            s.numberSet = (a & 0x3FF) != 0;
        } else if ((a >> 10) == 0x08) {
            if (s.named) Raise(SEV_WARNING);
            const uint16_t length = a & 0x3FF;
            s.named = length != 0;
            if (length != 0) ConsumeText(length, s.tag);
        }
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
        while (HeaderWord(&word)) {
            const uint16_t type = io_.HeaderType(word);
            if (type == WT_EXT && io_.HeaderCount(word) == SC_END) break;
            if (type == WT_ATTR) {
                Attribute(s, word);
                continue;
            }
            const Nested nested = Child(s, word);
            if (nested.block != nullptr) {
                Body(*nested.block, READ_NESTED);
                if (nested.temporary) FreeShadow(nested.block);
            }
        }
        --io_.depth;
    }

    FLENT_IO& io_;
    Source src_;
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
        FlentFree(e);
        e = next;
    }
    if (lastBefore != nullptr) {
        lastBefore->next = nullptr;
    } else {
        io.errFirst = nullptr;
    }
    io.errLast = lastBefore;
}

}  // namespace flent
