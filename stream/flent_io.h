// FLENT_IO, the stream context: the one object through which every reader and
// writer of an entry stream touches bytes. It is bound to one back-end, holds
// the layout variant, the array key, the sticky failure flag and the list of
// numbered diagnostics, and offers raw and checked primitives plus the
// header-word codec.
//
// Failure model: a failing checked primitive sets `failed` and appends a
// diagnostic; while `failed` is set the checked reads return 0 and the
// checked writes do nothing. Only a Seek that is not the no-op form clears it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "stream/backends.h"

namespace flent {

class FlentArena;

constexpr uint32_t FLENT_MAGIC = 0x12EF54DC;
constexpr uint32_t TEXT_CHUNK = 1024;

// Wire types.
enum : uint16_t {
    WT_EXT = 0,
    WT_ATTR = 1,
    WT_INT_SHORT = 2,
    WT_INT_U16 = 3,
    WT_FLT_SHORT = 4,
    WT_FLT_U16 = 5,
    WT_LNG_SHORT = 6,
    WT_LNG_U16 = 7,
};

// Sub-codes of wire type 0.
enum : uint16_t {
    SC_END = 0,
    SC_BLOCK = 1,
    SC_STR16 = 2,
    SC_STR32 = 3,
    SC_LIST_BLOCK = 4,
    SC_ARRAY32 = 5,
    SC_BLOB16 = 6,
    SC_BLOB32 = 7,
};

// One diagnostic record.
struct FLENT_ERR {
    FLENT_ERR* next;
    uint16_t severity;
    uint16_t code;
    uint16_t arg1;
    uint16_t arg2;
};

struct FLENT_IO {
    uint16_t maxSeverity;
    uint16_t variant;
    FLENT_ERR* errFirst;
    FLENT_ERR* errLast;
    uint32_t key;
    uint32_t headerWords[5];
    bool failed;
    FILE* file;
    FLENT_PGBUF* pageBuf;
    FLENT_HBUF* globalBuf;
    FLENT_USTRM* userStream;
    FLENT_MBUF* flatBuf;
    int32_t blobPos;
    uint32_t blobForm;
    // Nesting level of the block being read (the root is 1); bounds recursion.
    uint32_t depth;
    // While a root block is read: the storage of its tree, from which the
    // reader makes entries and small payloads. Null otherwise.
    FlentArena* arena;
    // Read-ahead of a regular file while a root block is read from it:
    // bytes [aheadPos, aheadEnd) of `ahead` are the stream's next bytes and
    // the FILE stands after them. Every operation other than a read first
    // puts the FILE back where the reads so far have brought the stream, so
    // positions, short reads and what the caller's FILE shows afterwards are
    // those of plain reads. Null and empty otherwise.
    uint8_t* ahead;
    uint32_t aheadPos;
    uint32_t aheadEnd;
    uint32_t aheadSize;
    uint64_t aheadFileLeft;  // bytes of the file after the FILE's position
    bool aheadProbe;         // aheadFileLeft is to be found out first

    // --- set-up and tear-down ---
    void Init(FILE* f, uint32_t k, uint16_t v);
    // Binds exactly one memory back-end instead of a file. The context owns a
    // flat buffer (Done frees it) and leaves the others to the caller.
    void InitFlat(FLENT_MBUF* buf, uint32_t k, uint16_t v);
    void InitPaged(FLENT_PGBUF* buf, uint32_t k, uint16_t v);
    void InitGlobal(FLENT_HBUF* buf, uint32_t k, uint16_t v);
    void InitUser(FLENT_USTRM* stream, uint32_t k, uint16_t v);
    void Done();

    // --- raw primitives: never test or change `failed` ---
    uint64_t ReadBytes(void* dst, uint64_t n) {
        if (ahead != nullptr && n <= aheadEnd - aheadPos) {
            std::memcpy(dst, ahead + aheadPos, static_cast<size_t>(n));
            aheadPos += static_cast<uint32_t>(n);
            return n;
        }
        return ReadBytesFromBackEnd(dst, n);
    }
    bool WriteBytes(const void* src, uint64_t n);

    // --- checked primitives ---
    uint16_t ReadU16(uint16_t ctx);
    uint32_t ReadU32(uint16_t ctx);
    // Reads n bytes in TEXT_CHUNK pieces into dst (room for n + 1 bytes) and
    // ends them with a zero byte; bytes that did not arrive read as zero.
    // Returns the number of bytes that did not arrive.
    uint32_t ReadText(char* dst, uint32_t n, uint16_t ctx);
    int Seek(uint16_t ctx, int32_t offset, int origin);
    uint32_t Tell(uint16_t ctx);
    void WriteU16(uint16_t value, uint16_t ctx);
    void WriteU32(uint32_t value, uint16_t ctx);
    void WriteData(const void* src, uint32_t n, uint16_t ctx);
    void AddError(uint16_t severity, uint16_t code, uint32_t a1, uint32_t a2);
    bool ReadFileHeader(uint32_t* rootWord, bool magicRead);

    // --- header-word codec ---
    uint16_t HeaderType(uint32_t word) const;
    uint16_t HeaderCount(uint32_t word) const;
    uint16_t HeaderTag(uint32_t word) const;
    bool ReadHeaderWord(uint32_t* word, uint16_t ctx);
    bool WriteHeaderWord(uint16_t type, uint16_t count, uint16_t tag);
    bool WriteUserByteWord(uint16_t slot, uint8_t value, uint16_t ctx);
    bool WriteBlockNumberWord(uint16_t number, uint16_t ctx);
    bool WriteBlockNameWord(uint16_t length, const char* name, uint16_t ctx);
    bool WriteEndMarker(uint16_t ctx);

    // --- ours ---
    // Reads of the bound file go through `buffer` (at least 2 bytes) until
    // EndReadAhead, which leaves the FILE where plain reads would have.
    void BeginReadAhead(uint8_t* buffer, uint32_t size);
    void EndReadAhead();
    // 0, 1 or 2: the layout in force (every other variant number reads as 0).
    int Layout() const { return variant == 1 ? 1 : variant == 2 ? 2 : 0; }
    // Bytes the bound back-end can still deliver, when that is known.
    bool Remaining(uint64_t* remaining);
    // Whether a failed read of the bound back-end delivers nothing (every
    // back-end but a file).
    bool ReadsAllOrNothing() const { return file == nullptr; }

  private:
    bool WriteAttributeWord(uint32_t low16, uint16_t ctx);
    uint64_t ReadBytesFromBackEnd(void* dst, uint64_t n);
    uint64_t ReadAheadFile(void* dst, uint64_t n);
    // Gives the unread bytes of the read-ahead back to the FILE.
    void SyncReadAhead();
};

// Result of the chunked text loop shared by ReadText and the growing reader.
struct TextReadResult {
    uint32_t shortfall;   // bytes that did not arrive
    uint64_t delivered;   // bytes that did arrive, counted from offset 0
    uint64_t chunkStart;  // where a short full chunk began, or UINT64_MAX
    bool aborted;         // the sink gave up (no storage); nothing reported
};

// Destination of the chunked text loop: reads `len` bytes that belong at
// `offset` and returns how many arrived; sets *abort to stop without a report.
using TextChunkReader = uint64_t (*)(void* state, FLENT_IO& io, uint64_t offset, uint32_t len,
                                     bool* abort);

// The chunk loop with its diagnostics (13 for a short full chunk, 14 for a
// short remainder); it neither places the terminator nor zeroes anything.
TextReadResult ReadTextChunks(FLENT_IO& io, uint32_t n, uint16_t ctx, TextChunkReader reader,
                              void* state);

}  // namespace flent
