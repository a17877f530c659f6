// SPDX-License-Identifier: Apache-2.0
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

#include "backends.h"
#include "diag_codes.h"
#include "header_codec.h"

namespace flent {

class TreeArena;

constexpr uint32_t TEXT_CHUNK = 1024;

// A stream position that could not be told cheaply (a caller stream).
constexpr uint64_t OFFSET_UNKNOWN = UINT64_MAX;

// Open blocks whose tags the context keeps for the paths of its diagnostics:
// every level the readers allow.
constexpr uint32_t OPEN_TAG_SLOTS = 256;

// One level of the path of a diagnostic: the tag of an open block and the
// level above it (null at the root). A record is allocated together with
// the levels it was first to need; later records of the same context share
// them where their paths agree.
struct FLENT_PATH {
    const FLENT_PATH* parent;
    uint16_t tag;
};

// What one read may spend on comparing the members of distinct lists, in
// comparison steps (see distinctWork); Init sets it. A list of a million
// distinct members spends nothing, nor do members that differ inside their
// nested blocks, nor duplicates. Members that share everything up to a
// nested block that ends early and differ after it are compared one by one:
// 20,000 of them spend 6 * 10^8 steps (3 s), 100,000 of them minutes; this
// stops them after at most about 1.5 s, when lists that begin with such
// blocks have passed about 11,000 members.
constexpr uint64_t DISTINCT_WORK_DEFAULT = uint64_t{1} << 26;

// One diagnostic record.
struct FLENT_ERR {
    FLENT_ERR* next;
    uint16_t severity;
    uint16_t code;
    uint16_t arg1;
    uint16_t arg2;
    // Where the bound back-end stood when the record was made (the bytes
    // read or written so far), OFFSET_UNKNOWN when it could not be told.
    uint64_t offset;
    // The blocks open when the record was made, innermost last: `pathDepth`
    // levels (the root is level 1), `path` the innermost of them, null when
    // no block was open or its levels could not be stored.
    uint32_t pathDepth;
    const FLENT_PATH* path;
};

struct FLENT_IO {
    // The highest severity recorded so far (0 when none).
    uint16_t maxSeverity;
    // The layout variant number as the magic word gave it (see Layout()).
    uint16_t variant;
    // The diagnostic records in the order they were raised (errLast is the
    // newest, for AddError).
    FLENT_ERR* errFirst;
    FLENT_ERR* errLast;
    // The array key: the third header word, with which float and double data
    // are XORed.
    uint32_t key;
    // The other five header words as ReadFileHeader found them: the first,
    // second, fourth, fifth and sixth word after the magic word, in that
    // order (the writer takes all six from its caller instead).
    uint32_t headerWords[5];
    // The sticky failure flag (see the failure model above).
    bool failed;
    // The bound back-end: one of these is set by Init, the others are null.
    // Read them; bind through Init only.
    FILE* file;
    FLENT_PGBUF* pageBuf;
    FLENT_HBUF* globalBuf;
    FLENT_USTRM* userStream;
    FLENT_MBUF* flatBuf;
    // The deferred blob (tag 580): -1 after Init, which lets a root-mode read
    // defer the first such blob; any other value before a read loads every
    // blob. After a deferral, the stream position of its length field and its
    // form (1: a 32-bit length, 0: a 16-bit one).
    int32_t blobPos;
    uint32_t blobForm;

    // Kept by the engine's readers and writers while they work; a caller
    // reads these at most.
    // Nesting level of the block being read (the root is 1); bounds recursion.
    uint32_t depth;
    // A read option: the comparison steps distinct lists may spend in this
    // context (DISTINCT_WORK_DEFAULT after Init; 0 means no limit). Set it
    // between Init and the read. Passing it stops the read with (16, 45,
    // list's tag, tag of the list's block) and the failure flag.
    uint64_t distinctWorkLimit;
    // Comparison steps spent so far: every comparison of a new member that
    // finds no equal adds the blocks, child pairs and 64-byte runs of element
    // data it compared, except those with a list's first 16 members (which
    // cost a bounded multiple of what was read).
    uint64_t distinctWork;
    // While a root block is read: the storage of its tree, from which the
    // reader makes entries and small payloads. Null otherwise.
    TreeArena* arena;
    // Diagnostics of severity 16 raised since Init, also those whose record
    // was dropped: tells a caller whether an error came up during one pass,
    // which neither the flag (a seek clears it) nor maxSeverity can.
    uint32_t errorCount;
    // Tags of the open blocks, kept by the streaming reader (and by the
    // writer for the blocks it writes): openTags[i] is the tag of the open
    // block at level i + 1, for the levels up to `depth` (deeper slots hold
    // blocks closed since). Diagnostics take their path from them.
    uint16_t openTags[OPEN_TAG_SLOTS];
    // The level at which a block's read first ended without its end marker
    // (the stream ran out or a failure ended it), 0 while every block read
    // ended with its marker. openTags then still names the blocks that were
    // open there, as long as no block has been opened since.
    uint32_t stopDepth;
    // Kept by AddError: the path levels of the last record, pathLevels[0]
    // the root's; the first pathKept of them are reused while the open
    // blocks' tags agree. Whoever frees records before Done sets pathKept
    // to 0.
    const FLENT_PATH* pathLevels[OPEN_TAG_SLOTS];
    uint32_t pathKept;

    // --- set-up and tear-down ---
    // Clears every field (no diagnostics, flag clear, blobPos -1, depth 0,
    // distinctWorkLimit DISTINCT_WORK_DEFAULT), takes `arrayKey` and `layoutVariant` and binds
    // `stdioFile`, which stays the caller's (null binds nothing: reads deliver 0 bytes).
    void Init(FILE* stdioFile, uint32_t arrayKey, uint16_t layoutVariant);
    // As Init, binding one memory back-end instead of a file. The context owns
    // a flat buffer (Done frees it) and leaves the others to the caller.
    void InitFlat(FLENT_MBUF* buffer, uint32_t arrayKey, uint16_t layoutVariant);
    void InitPaged(FLENT_PGBUF* buffer, uint32_t arrayKey, uint16_t layoutVariant);
    void InitGlobal(FLENT_HBUF* buffer, uint32_t arrayKey, uint16_t layoutVariant);
    void InitUser(FLENT_USTRM* stream, uint32_t arrayKey, uint16_t layoutVariant);
    // Frees the diagnostic list and a bound flat buffer. The file and the
    // other back-ends stay open and the caller's; the flag and maxSeverity stay.
    void Done();

    // --- raw primitives: never test or change `failed`, never report ---
    // Reads up to `byteCount` bytes into `destination` and returns how many
    // arrived: a file may deliver part, a memory back-end all or none.
    uint64_t ReadBytes(void* destination, uint64_t byteCount) {
        if (ahead != nullptr && byteCount <= aheadEnd - aheadPos) {
            std::memcpy(destination, ahead + aheadPos, static_cast<size_t>(byteCount));
            aheadPos += static_cast<uint32_t>(byteCount);
            return byteCount;
        }
        return ReadBytesFromBackEnd(destination, byteCount);
    }
    // ReadBytes for the payload of an entry, most often a few bytes: those
    // the read-ahead holds are moved without a call of the library's copy.
    uint64_t ReadPayload(void* destination, uint64_t byteCount) {
        if (ahead != nullptr && byteCount <= aheadEnd - aheadPos) {
            CopyFromAhead(destination, static_cast<size_t>(byteCount));
            return byteCount;
        }
        return ReadBytesFromBackEnd(destination, byteCount);
    }
    // Writes `byteCount` bytes from `source`; true when all were taken. A flat
    // buffer takes none, nor does a file asked for 0 bytes. With a write
    // buffer set, the bytes waiting in it go out first (see FlushWrites).
    bool WriteBytes(const void* source, uint64_t byteCount);

    // --- checked primitives ---
    // Both return 0 at once while `failed` is set. Otherwise they read a
    // little-endian number; a short read sets `failed`, returns 0 and, when
    // at least one byte arrived, reports (16, 11 or 12, contextTag, 2).
    uint16_t ReadU16(uint16_t contextTag) {
        if (!failed && ahead != nullptr && aheadEnd - aheadPos >= 2) {
            const uint16_t v = LoadLE16(ahead + aheadPos);
            aheadPos += 2;
            return v;
        }
        return ReadU16FromBackEnd(contextTag);
    }
    uint32_t ReadU32(uint16_t contextTag);
    // Reads `length` bytes in TEXT_CHUNK pieces into `destination` (room for
    // length + 1) and ends them with a zero byte; bytes that did not arrive
    // read as zero. A short piece sets `failed` and reports (16, 13 or 14,
    // contextTag, 2); the read does not test `failed`. Returns the number of
    // bytes that did not arrive.
    uint32_t ReadText(char* destination, uint32_t length, uint16_t contextTag);
    // Moves by `offset` from the start (origin 0), the position (1) or the end
    // (2). Offset 0 from the position does nothing and returns 0; any other
    // seek clears `failed` first, and a refused one sets it again and reports
    // (16, 27, contextTag, 3). Returns 0 or the back-end's non-zero status.
    int Seek(uint16_t contextTag, int32_t offset, int origin);
    // The bound back-end's position, whatever `failed` says. When it cannot be
    // told, returns 0xFFFFFFFF, sets `failed` and reports (16, 28, contextTag, 4).
    uint32_t Tell(uint16_t contextTag);
    // Do nothing while `failed` is set. A refused write sets `failed` and
    // reports (16, 7, 8 or 10, contextTag, 1); WriteData of 0 bytes does nothing.
    void WriteU16(uint16_t value, uint16_t contextTag) {
        if (failed) return;
        if (uint8_t* at = WriteRoom(2, DIAG_WRITE_U16, contextTag)) {
            StoreLE16(at, value);
            return;
        }
        uint8_t b[2];
        StoreLE16(b, value);
        WriteCheckedPast(b, 2, DIAG_WRITE_U16, contextTag);
    }
    void WriteU32(uint32_t value, uint16_t contextTag) {
        if (failed) return;
        if (uint8_t* at = WriteRoom(4, DIAG_WRITE_U32, contextTag)) {
            StoreLE32(at, value);
            return;
        }
        uint8_t b[4];
        StoreLE32(b, value);
        WriteCheckedPast(b, 4, DIAG_WRITE_U32, contextTag);
    }
    void WriteData(const void* source, uint32_t byteCount, uint16_t contextTag) {
        if (failed || byteCount == 0) return;
        WriteChecked(source, byteCount, DIAG_WRITE_DATA, contextTag);
    }
    // Writes `byteCount` bytes whatever `failed` says; a refused write sets
    // `failed` and reports (16, code, contextTag, 1). True when they were taken
    // (with a write buffer set: when they wait in it or went out).
    bool WriteChecked(const void* source, uint64_t byteCount, uint16_t code, uint16_t contextTag) {
        if (uint8_t* at = WriteRoom(byteCount, code, contextTag)) {
            CopyBytes(at, static_cast<const uint8_t*>(source), static_cast<size_t>(byteCount));
            return true;
        }
        return WriteCheckedPast(source, byteCount, code, contextTag);
    }
    // Room for the next `byteCount` bytes of the stream in the write buffer,
    // for a write whose refusal reports (16, code, contextTag, 1): the caller
    // puts every one of them there. Null when no buffer is set or it has not
    // the room; WriteChecked then sends the bytes.
    uint8_t* WriteRoom(uint64_t byteCount, uint16_t code, uint16_t contextTag) {
        if (writeBuf == nullptr || byteCount > writeSize - writeUsed) return nullptr;
        if (writeUsed == 0) {
            writeCode = code;
            writeTag = contextTag;
        }
        uint8_t* at = writeBuf + writeUsed;
        writeUsed += static_cast<uint32_t>(byteCount);
        return at;
    }
    // Appends (severity, code, arg1, arg2), each argument cut to 65535,
    // with the stream's Position() and the path of the open blocks (levels
    // are shared with earlier records where the paths agree, so a record
    // costs at most one level per block opened since, in the record's one
    // allocation); the time is bounded by the open levels. Raises maxSeverity and
    // counts an error; leaves `failed` alone. When the record cannot be
    // allocated it is dropped and only maxSeverity remembers it.
    void AddError(uint16_t severity, uint16_t code, uint32_t arg1, uint32_t arg2);
    // Where the stream stands: bytes read or written from the bound
    // back-end's start. Told without a system call and without moving
    // anything: from the read-ahead's count, a flat, paged or global
    // buffer's position, or a FILE's position as the C library keeps it
    // (ftell). A caller stream is never asked (its Tell is the caller's code
    // and may do anything): OFFSET_UNKNOWN, as for a FILE that cannot tell.
    uint64_t Position() const;

    // A failure: sets `failed` and appends (severity, code, arg1, arg2) with
    // the severity of the code's row that sets the flag (see diag_codes.h).
    void Fail(uint16_t code, uint32_t arg1, uint32_t arg2);
    // Reads the file header: unless `magicRead`, the magic word (a variant of
    // FLENT_MAGIC + 0 to 2 replaces `variant`); then, except on a paged buffer,
    // the six header words (the third into `key`); then the root's header word
    // into `rootWord`. True when that word opens a block; reports as the reads.
    bool ReadFileHeader(uint32_t* rootWord, bool magicRead);

    // --- header-word codec (the packing is in stream/header_codec.h) ---
    // The wire type, count field and tag of `word` in the context's layout.
    uint16_t HeaderType(uint32_t word) const;
    uint16_t HeaderCount(uint32_t word) const;
    uint16_t HeaderTag(uint32_t word) const;
    // Sets `word` to 0, then, unless `failed` is set, reads one word of the
    // layout's width into it. A short read sets `failed`; layout 1 always
    // reports (16, 11, contextTag, 2), layouts 0 and 2 only when some byte
    // arrived ((16, 11 or 12, contextTag, 2)). True when a whole word arrived.
    bool ReadHeaderWord(uint32_t* word, uint16_t contextTag) {
        // From the read-ahead when it holds a word of any width.
        if (!failed && ahead != nullptr && aheadEnd - aheadPos >= 4) {
            const int layout = Layout();
            *word = LoadHeaderWord(layout, ahead + aheadPos);
            aheadPos += static_cast<uint32_t>(HeaderWordWidth(layout));
            return true;
        }
        return ReadHeaderWordFromBackEnd(word, contextTag);
    }
    // Writes the word for (type, count, tag); false without writing when a
    // field does not fit the layout, else whether the back-end took it.
    // Neither tests nor sets `failed`, reports nothing.
    bool WriteHeaderWord(uint16_t type, uint16_t count, uint16_t tag);
    // The attribute words. They write whatever `failed` says; an argument out
    // of range (slot above 7, number or length above 1023) writes nothing, and
    // it or a refused write sets `failed` and reports (16, 7, contextTag, 1).
    // True when the word was written. The name's `length` bytes follow the
    // word through WriteData; the result speaks of the word alone.
    bool WriteUserByteWord(uint16_t slot, uint8_t value, uint16_t contextTag);
    bool WriteBlockNumberWord(uint16_t number, uint16_t contextTag);
    bool WriteBlockNameWord(uint16_t length, const char* name, uint16_t contextTag);
    // Writes an all-zero word of the layout's width, whatever `failed` says; a
    // refused write sets `failed` and reports (16, 7, contextTag, 1).
    bool WriteEndMarker(uint16_t contextTag);
    // The header word of an entry, whatever `failed` says: a field that does
    // not fit the layout (nothing is written) or a refused write sets `failed`
    // and reports (16, 7, tag, 1).
    void WriteEntryWord(uint16_t type, uint16_t count, uint16_t tag) {
        const int layout = Layout();
        if (HeaderFieldsFit(layout, type, count, tag)) {
            if (uint8_t* at = WriteRoom(4, DIAG_WRITE_U16, tag)) {
                const int width =
                    StoreHeaderWord(layout, ComposeHeaderWord(layout, type, count, tag), at);
                writeUsed -= static_cast<uint32_t>(4 - width);
                return;
            }
        }
        WriteEntryWordPast(type, count, tag);
    }

    // --- ours ---
    // Reads of the bound file go through `buffer` (at least 2 bytes) until
    // EndReadAhead, which leaves the FILE where plain reads would have.
    void BeginReadAhead(uint8_t* buffer, uint32_t size);
    // Reads of the bound flat buffer go straight to its bytes until
    // EndReadAhead, which leaves its position where plain reads would have.
    void BeginFlatView();
    void EndReadAhead();
    // Writes to the bound FILE go through `buffer` (`size` bytes) until
    // EndWriteBuffer, so that the FILE is called once per piece and not once
    // per word. Seek and Tell send the waiting bytes out first, so positions
    // stay exact. A refused piece is reported as the first write in it: a FILE
    // that refuses everything reports what an unbuffered one would.
    void BeginWriteBuffer(uint8_t* buffer, uint32_t size);
    // Gives the waiting bytes to the FILE. When it refuses them, sets
    // `failed`, reports (16, writeCode, writeTag, 1) and ends the buffering:
    // later writes go straight to the FILE and report their own refusals.
    // True when nothing was refused.
    bool FlushWrites();
    // FlushWrites, then writes go straight to the back-end again; the buffer
    // stays the caller's.
    bool EndWriteBuffer();
    // Whether a write buffer is set.
    bool WritingThroughBuffer() const { return writeBuf != nullptr; }
    // Whether reads go through a read-ahead or a flat buffer's view now.
    bool ReadingAhead() const { return ahead != nullptr || aheadFlat; }
    // When the read-ahead holds the next `n` bytes: steps over them and
    // returns where they stand (valid until the next operation); else null
    // and nothing moves.
    const uint8_t* TakeAhead(uint64_t n) {
        if (ahead == nullptr || n > aheadEnd - aheadPos) return nullptr;
        const uint8_t* at = ahead + aheadPos;
        aheadPos += static_cast<uint32_t>(n);
        return at;
    }
    // 0, 1 or 2: the layout in force (every other variant number reads as 0).
    int Layout() const { return LayoutOf(variant); }
    // Bytes the bound back-end can still deliver from its position, into
    // `remaining`; false when that cannot be known (a caller stream, a pipe, a
    // failed query). Nothing bound: 0 bytes, true. A read-ahead in progress is
    // given back to the file first.
    bool Remaining(uint64_t* remaining);
    // Whether a failed read of the bound back-end delivers nothing (every
    // back-end but a file).
    bool ReadsAllOrNothing() const { return file == nullptr; }

  private:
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
    // While the read-ahead holds bytes: the FILE's own position (after
    // them), OFFSET_UNKNOWN when the file could not tell it.
    uint64_t aheadFilePos;
    // While a root block is read from a flat buffer: `ahead` is the buffer's
    // own bytes and aheadPos its position, written back before every other
    // operation on the buffer and at the end of the read.
    bool aheadFlat;
    // While a write buffer is set (BeginWriteBuffer): bytes [0, writeUsed) of
    // writeBuf, which holds writeSize, are the stream's next bytes, not yet
    // given to the FILE, and (writeCode, writeTag) is the record their refusal
    // raises: that of the first write among them. Null and empty otherwise.
    uint8_t* writeBuf;
    uint32_t writeUsed;
    uint32_t writeSize;
    uint16_t writeCode;
    uint16_t writeTag;

    // Sets every field as Init promises.
    static void ClearAll(FLENT_IO& io, uint32_t arrayKey, uint16_t layoutVariant);
    // Takes `n` bytes of the read-ahead (it holds them) into `destination`;
    // up to 16 bytes move as two overlapping words.
    void CopyFromAhead(void* destination, size_t n) {
        const uint8_t* from = ahead + aheadPos;
        aheadPos += static_cast<uint32_t>(n);
        CopyBytes(static_cast<uint8_t*>(destination), from, n);
    }
    // n bytes; up to 16 move as two overlapping words, without a call.
    static void CopyBytes(uint8_t* to, const uint8_t* from, size_t n) {
        if (n > 16) {
            std::memcpy(to, from, n);
        } else if (n >= 8) {
            CopyEnds<uint64_t>(to, from, n);
        } else if (n >= 4) {
            CopyEnds<uint32_t>(to, from, n);
        } else if (n >= 2) {
            CopyEnds<uint16_t>(to, from, n);
        } else if (n == 1) {
            *to = *from;
        }
    }
    // n bytes (one to two words of `Word`) as two overlapping words.
    template <class Word>
    static void CopyEnds(uint8_t* to, const uint8_t* from, size_t n) {
        Word head, tail;
        std::memcpy(&head, from, sizeof(Word));
        std::memcpy(&tail, from + n - sizeof(Word), sizeof(Word));
        std::memcpy(to, &head, sizeof(Word));
        std::memcpy(to + n - sizeof(Word), &tail, sizeof(Word));
    }
    uint16_t ReadU16FromBackEnd(uint16_t contextTag);
    void WriteEntryWordPast(uint16_t type, uint16_t count, uint16_t tag);
    // A header or attribute word of `width` bytes (the first of `word`); a
    // refusal sets `failed` and reports (16, 7, contextTag, 1).
    bool WriteWord(const uint8_t (&word)[4], int width, uint16_t contextTag);
    // WriteChecked when the bytes do not fit the room left in the buffer.
    bool WriteCheckedPast(const void* source, uint64_t byteCount, uint16_t code,
                          uint16_t contextTag);
    bool WriteAttributeWord(uint16_t attribute, uint16_t contextTag);
    uint64_t ReadBytesFromBackEnd(void* destination, uint64_t byteCount);
    bool ReadHeaderWordFromBackEnd(uint32_t* word, uint16_t contextTag);
    uint64_t ReadAheadFile(void* destination, uint64_t byteCount);
    // Gives the unread bytes of the read-ahead back to the FILE, or the
    // position back to the flat buffer.
    void SyncReadAhead();
    // Takes the flat buffer's position (and whether a view is possible).
    void RefreshFlatView();
};

// Result of the chunked text loop shared by ReadText and the growing reader.
struct TextReadResult {
    uint32_t shortfall;   // bytes that did not arrive
    uint64_t delivered;   // bytes that did arrive, counted from offset 0
    uint64_t chunkStart;  // where a short full chunk began, or UINT64_MAX
    bool aborted;         // the sink gave up (no storage); nothing reported
};

// Destination of the chunked text loop: reads `length` bytes that belong at
// `offset` and returns how many arrived; sets *abort to stop without a report.
using TextChunkReader = uint64_t (*)(void* state, FLENT_IO& io, uint64_t offset, uint32_t length,
                                     bool* abort);

// The chunk loop with its diagnostics (13 for a short full chunk, 14 for a
// short remainder); it neither places the terminator nor zeroes anything.
TextReadResult ReadTextChunks(FLENT_IO& io, uint32_t length, uint16_t contextTag,
                              TextChunkReader reader, void* state);

}  // namespace flent
