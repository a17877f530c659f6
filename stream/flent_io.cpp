// SPDX-License-Identifier: Apache-2.0
#include "stream/flent_io.h"

#include <cstring>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "stream/diag_codes.h"

namespace flent {
namespace {

// Values too big for 16 bits saturate instead of wrapping: 70000 is stored as 65535, not as 4464.
uint16_t Clamp16(uint32_t v) {
    return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- set-up

void FLENT_IO::ClearAll(FLENT_IO& io, uint32_t arrayKey, uint16_t layoutVariant) {
    // Each Init function runs this before it sets its one back-end pointer. The record list is
    // dropped here without being freed, so a stream that holds records needs Done first.
    io.maxSeverity = 0;
    io.variant = layoutVariant;
    io.errFirst = nullptr;
    io.errLast = nullptr;
    io.key = arrayKey;
    for (uint32_t& w : io.headerWords)
        w = 0;
    io.failed = false;
    io.file = nullptr;
    io.pageBuf = nullptr;
    io.globalBuf = nullptr;
    io.userStream = nullptr;
    io.flatBuf = nullptr;
    io.blobPos = -1;
    io.blobForm = 0;
    io.depth = 0;
    io.distinctWorkLimit = DISTINCT_WORK_DEFAULT;
    io.distinctWork = 0;
    io.arena = nullptr;
    io.ahead = nullptr;
    io.aheadPos = 0;
    io.aheadEnd = 0;
    io.aheadSize = 0;
    io.aheadFileLeft = 0;
    io.aheadProbe = false;
    io.aheadFlat = false;
    io.errorCount = 0;
    io.writeBuf = nullptr;
    io.writeUsed = 0;
    io.writeSize = 0;
    io.writeCode = 0;
    io.writeTag = 0;
    io.aheadFilePos = OFFSET_UNKNOWN;
    io.stopDepth = 0;
    io.pathKept = 0;
    // The query read counts levels without naming them: its records (which
    // it drops) would read as tag 0.
    std::memset(io.openTags, 0, sizeof io.openTags);
}

void FLENT_IO::Init(FILE* stdioFile, uint32_t arrayKey, uint16_t layoutVariant) {
    ClearAll(*this, arrayKey, layoutVariant);
    file = stdioFile;
}

// The stream takes the buffer over: Done passes it to FreeFlatBuf, while the file and the other
// back-ends are left to the caller.
void FLENT_IO::InitFlat(FLENT_MBUF* buffer, uint32_t arrayKey, uint16_t layoutVariant) {
    ClearAll(*this, arrayKey, layoutVariant);
    flatBuf = buffer;
}

void FLENT_IO::InitPaged(FLENT_PGBUF* buffer, uint32_t arrayKey, uint16_t layoutVariant) {
    ClearAll(*this, arrayKey, layoutVariant);
    pageBuf = buffer;
}

void FLENT_IO::InitGlobal(FLENT_HBUF* buffer, uint32_t arrayKey, uint16_t layoutVariant) {
    ClearAll(*this, arrayKey, layoutVariant);
    globalBuf = buffer;
}

void FLENT_IO::InitUser(FLENT_USTRM* stream, uint32_t arrayKey, uint16_t layoutVariant) {
    ClearAll(*this, arrayKey, layoutVariant);
    userStream = stream;
}

// Frees the records front to back, reading each next pointer before its record goes. The path
// levels live inside those records, so pathKept must drop to 0 as well, or the next AddError would
// compare against freed memory.
void FLENT_IO::Done() {
    FLENT_ERR* e = errFirst;
    while (e != nullptr) {
        FLENT_ERR* next = e->next;
        Free(e);
        e = next;
    }
    errFirst = nullptr;
    errLast = nullptr;
    pathKept = 0;
    if (flatBuf != nullptr) {
        FreeFlatBuf(flatBuf);
        flatBuf = nullptr;
    }
}

// ---------------------------------------------------------------- raw

uint64_t FLENT_IO::ReadBytesFromBackEnd(void* destination, uint64_t byteCount) {
    if (file != nullptr) {
        if (ahead != nullptr) return ReadAheadFile(destination, byteCount);
        // An item size of 1 lets a file report a partial count, which the checked reads use to
        // tell a cut word from a clean end.
        return std::fread(destination, 1, static_cast<size_t>(byteCount), file);
    }
    if (aheadFlat) {
        // More than the view holds: the buffer answers as it would anyway.
        SyncReadAhead();
        // With the flag down, the nested call passes this branch and reaches flatBuf->Read. The
        // view is rebuilt afterwards because that read may have moved the buffer's position.
        aheadFlat = false;
        const uint64_t got = ReadBytesFromBackEnd(destination, byteCount);
        aheadFlat = true;
        RefreshFlatView();
        return got;
    }
    // The memory back-ends count in 32 bits; a larger request cannot be met.
    const bool fits = byteCount <= 0xFFFFFFFFu;
    // The cast may drop high bits, but `fits` is tested before each use of n32. Without it a
    // request for 0x100000001 bytes would read 1 byte and claim them all.
    const uint32_t n32 = static_cast<uint32_t>(byteCount);
    // From here on a read is all or nothing: a refused request counts as 0 bytes, even if some
    // were left.
    if (flatBuf != nullptr) return fits && flatBuf->Read(destination, n32) ? byteCount : 0;
    if (pageBuf != nullptr) return fits && pageBuf->Read(destination, n32) ? byteCount : 0;
    if (globalBuf != nullptr) return fits && globalBuf->Read(destination, n32) ? byteCount : 0;
    if (userStream != nullptr) return fits && userStream->Read(destination, n32) ? byteCount : 0;
    return 0;
}

// ---------------------------------------------------------------- read-ahead

void FLENT_IO::BeginReadAhead(uint8_t* buffer, uint32_t size) {
    // The buffer stays the caller's; EndReadAhead only forgets it. It starts empty, and the probe
    // flag makes the first ReadAheadFile ask how much the file still holds.
    ahead = buffer;
    aheadSize = size;
    aheadPos = 0;
    aheadEnd = 0;
    aheadProbe = true;
}

void FLENT_IO::BeginFlatView() {
    // Nothing is copied: `ahead` points straight into the flat buffer's data. While the view is
    // up, aheadPos is the true position and flatBuf->pos lags until SyncReadAhead writes it back.
    aheadFlat = true;
    RefreshFlatView();
}

void FLENT_IO::RefreshFlatView() {
    if (flatBuf != nullptr && flatBuf->data != nullptr && flatBuf->pos <= flatBuf->size) {
        ahead = flatBuf->data;
        aheadPos = flatBuf->pos;
        aheadEnd = flatBuf->size;
    } else {
        ahead = nullptr;  // beyond the end: every read goes to the buffer
        aheadPos = 0;
        aheadEnd = 0;
    }
}

void FLENT_IO::EndReadAhead() {
    if (aheadFlat) {
        // The sync has to come first, since it needs both the flag and `ahead` to write the
        // position back.
        SyncReadAhead();
        aheadFlat = false;
        ahead = nullptr;
        aheadPos = 0;
        aheadEnd = 0;
        return;
    }
    if (ahead == nullptr) return;
    SyncReadAhead();
    ahead = nullptr;
    aheadSize = 0;
}

void FLENT_IO::SyncReadAhead() {
    if (aheadFlat) {
        if (ahead != nullptr) flatBuf->pos = aheadPos;
        return;
    }
    // The file stands at the end of the buffered bytes, not where the reader is. With 4096 bytes
    // filled and 100 used, the file must go back 3996. The count is taken before the two indices
    // are cleared.
    const uint32_t unread = aheadEnd - aheadPos;
    aheadPos = 0;
    aheadEnd = 0;
    // Whoever asked for the sync may now move the file or write to it, so the remembered length
    // and position are no longer relied on and the next fill asks again.
    aheadProbe = true;
    // The bytes were read from a regular file just now: stepping back over
    // them cannot fail.
    if (unread != 0 && file != nullptr) std::fseek(file, -static_cast<long>(unread), SEEK_CUR);
}

// The buffer holds fewer than n bytes. What it holds goes first; a small
// rest comes from a refill of at most what the file still holds (so a fill
// never reads past its end), a large rest or what a refill could not give
// from one plain read, which also meets the end of the file as a plain read
// would.
uint64_t FLENT_IO::ReadAheadFile(void* destination, uint64_t byteCount) {
    const uint64_t n = byteCount;
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t done = aheadEnd - aheadPos;
    if (done != 0) std::memcpy(out, ahead + aheadPos, static_cast<size_t>(done));
    aheadPos = 0;
    aheadEnd = 0;
    // When the length cannot be found, aheadFileLeft is 0. That rules out refills, so each such
    // read becomes a plain one.
    if (aheadProbe) {
        aheadProbe = false;
        uint64_t left = 0, at = 0;
        const bool known = platform::FileRemaining(file, &left, &at);
        aheadFileLeft = known ? left : 0;
        aheadFilePos = known ? at : OFFSET_UNKNOWN;
    }
    const uint64_t rest = n - done;
    // For example, with a 4096-byte buffer holding 3 bytes, a request for 8 and 1000 bytes left in
    // the file: 3 are copied, 1000 are fetched, 5 of them complete the request, and aheadPos 5
    // with aheadEnd 1000 leaves 995 for later reads.
    if (rest < aheadSize && aheadFileLeft != 0) {
        const uint64_t want = aheadFileLeft < aheadSize ? aheadFileLeft : aheadSize;
        const uint64_t got = std::fread(ahead, 1, static_cast<size_t>(want), file);
        // A fill that comes short contradicts the probed length, so no further refill is tried
        // until the next probe.
        aheadFileLeft = got < want ? 0 : aheadFileLeft - got;
        if (aheadFilePos != OFFSET_UNKNOWN) aheadFilePos += got;
        aheadEnd = static_cast<uint32_t>(got);
        const uint64_t take = rest < got ? rest : got;
        std::memcpy(out + done, ahead, static_cast<size_t>(take));
        aheadPos = static_cast<uint32_t>(take);
        done += take;
        if (done == n) return n;
    }
    // The buffer is empty here: either no refill was made, or it was too small and was used up
    // whole. Otherwise this read would overtake bytes still waiting in it.
    const uint64_t got = std::fread(out + done, 1, static_cast<size_t>(n - done), file);
    aheadFileLeft = aheadFileLeft > got ? aheadFileLeft - got : 0;
    if (aheadFilePos != OFFSET_UNKNOWN) aheadFilePos += got;
    return done + got;
}

bool FLENT_IO::WriteBytes(const void* source, uint64_t byteCount) {
    // Without this step a file write would land after the bytes read ahead instead of at the
    // reader's position.
    if (ahead != nullptr) SyncReadAhead();
    if (writeUsed != 0 && !FlushWrites()) return false;
    if (file != nullptr) return std::fwrite(source, static_cast<size_t>(byteCount), 1, file) == 1;
    const bool fits = byteCount <= 0xFFFFFFFFu;
    const uint32_t n32 = static_cast<uint32_t>(byteCount);
    if (pageBuf != nullptr) return fits && pageBuf->Write(source, n32);
    if (globalBuf != nullptr) return fits && globalBuf->Write(source, n32);
    if (userStream != nullptr) return fits && userStream->Write(source, n32);
    // A flat buffer also ends here, having no write branch, so writing to one is refused.
    return false;
}

bool FLENT_IO::Remaining(uint64_t* remaining) {
    // False means the length cannot be told, as for a caller stream; no back-end at all counts as
    // a known 0. For the memory back-ends a position at or past the end gives 0, because the
    // unsigned subtraction would wrap.
    if (file != nullptr) {
        if (ahead != nullptr) SyncReadAhead();
        return platform::FileRemaining(file, remaining);
    }
    if (flatBuf != nullptr) {
        if (ahead != nullptr) SyncReadAhead();
        *remaining = flatBuf->pos >= flatBuf->size ? 0 : flatBuf->size - flatBuf->pos;
        return true;
    }
    if (pageBuf != nullptr) {
        *remaining = pageBuf->pos >= pageBuf->allocated ? 0 : pageBuf->allocated - pageBuf->pos;
        return true;
    }
    if (globalBuf != nullptr) {
        const bool usable = globalBuf->handle != nullptr && globalBuf->base != nullptr;
        *remaining = !usable || globalBuf->pos >= globalBuf->capacity
                         ? 0
                         : globalBuf->capacity - globalBuf->pos;
        return true;
    }
    if (userStream != nullptr) return false;
    *remaining = 0;
    return true;
}

// ---------------------------------------------------------------- checked

uint16_t FLENT_IO::ReadU16FromBackEnd(uint16_t contextTag) {
    // The failure flag is sticky: once set, the checked reads return 0 without touching the
    // stream, so callers can read several words and test the flag once.
    if (failed) return 0;
    uint8_t b[2];
    const uint64_t got = ReadBytes(b, 2);
    if (got == 2) return LoadLE16(b);
    // Data that ends where the word would begin stops the read unreported.
    if (got > 0) {
        Fail(DIAG_READ_U16_SHORT, contextTag, 2);
    } else {
        // No record is added, so maxSeverity and errorCount stay as they are. An all-or-nothing
        // back-end with a single byte left also lands here, because it delivers 0 bytes.
        failed = true;
    }
    return 0;
}

uint32_t FLENT_IO::ReadU32(uint16_t contextTag) {
    if (failed) return 0;
    uint8_t b[4];
    const uint64_t got = ReadBytes(b, 4);
    if (got == 4) return LoadLE32(b);
    if (got > 0) {
        Fail(DIAG_READ_U32_SHORT, contextTag, 2);
    } else {
        failed = true;
    }
    return 0;
}

TextReadResult ReadTextChunks(FLENT_IO& io, uint32_t length, uint16_t contextTag,
                              TextChunkReader reader, void* state) {
    // The shortfall starts at the full length and shrinks as bytes arrive. With 1024-byte chunks,
    // a length of 2500 makes two chunks and a rest of 452. If the second chunk brings only 1000,
    // the result is delivered 2024, shortfall 476 and chunkStart 1024.
    TextReadResult r{length, 0, UINT64_MAX, false};
    const uint32_t chunks = length / TEXT_CHUNK;
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint64_t start = static_cast<uint64_t>(i) * TEXT_CHUNK;
        const uint64_t got = reader(state, io, start, TEXT_CHUNK, &r.aborted);
        // An abort by the reader returns at once with no diagnostic and without counting this
        // piece; handling it is up to the caller.
        if (r.aborted) return r;
        r.shortfall -= static_cast<uint32_t>(got);
        r.delivered += got;
        if (got < TEXT_CHUNK) {
            io.Fail(DIAG_TEXT_CHUNK_SHORT, contextTag, 2);
            r.chunkStart = start;
            return r;
        }
    }
    const uint32_t rest = length % TEXT_CHUNK;
    if (rest != 0) {
        const uint64_t got =
            reader(state, io, static_cast<uint64_t>(chunks) * TEXT_CHUNK, rest, &r.aborted);
        if (r.aborted) return r;
        r.shortfall -= static_cast<uint32_t>(got);
        r.delivered += got;
        // Unlike a short full chunk, a short rest leaves chunkStart at UINT64_MAX, so the text
        // that did arrive is kept.
        if (got < rest) io.Fail(DIAG_TEXT_REST_SHORT, contextTag, 2);
    }
    return r;
}

namespace {
// `state` is the start of the destination. The storage already exists in full, so this reader
// never sets the abort flag.
uint64_t ReadIntoFixed(void* state, FLENT_IO& io, uint64_t offset, uint32_t length, bool*) {
    return io.ReadBytes(static_cast<char*>(state) + offset, length);
}
}  // namespace

// The destination needs length + 1 bytes. With length 5 and 3 delivered, the memset clears indices
// 3, 4 and 5.
uint32_t FLENT_IO::ReadText(char* destination, uint32_t length, uint16_t contextTag) {
    const TextReadResult r = ReadTextChunks(*this, length, contextTag, ReadIntoFixed, destination);
    // Nothing that did not arrive stays uninitialised: zero from the last
    // delivered byte through the terminator at destination[length].
    std::memset(destination + r.delivered, 0, static_cast<size_t>(length - r.delivered) + 1);
    // The string then ends where the short chunk began, although the bytes after that zero stay in
    // place.
    if (r.chunkStart != UINT64_MAX) destination[r.chunkStart] = '\0';
    return r.shortfall;
}

int FLENT_IO::Seek(uint16_t contextTag, int32_t offset, int origin) {
    // This no-op returns before the flag is cleared, so it cannot be used to reset a failed
    // stream.
    if (offset == 0 && origin == 1) return 0;
    // A refusal of the waiting bytes stays in the records; the flag goes, as
    // with every seek.
    if (writeUsed != 0) FlushWrites();
    failed = false;
    // Stays 1 when no back-end is bound, which makes the seek fail.
    int status = 1;
    const uint32_t u = static_cast<uint32_t>(offset);
    // A relative seek counts from the reader's position, so the bytes read ahead must be given
    // back first.
    if (ahead != nullptr) SyncReadAhead();
    if (file != nullptr) {
        status = std::fseek(file, offset, origin);
    } else if (flatBuf != nullptr) {
        status = flatBuf->Seek(u, origin);
    } else if (pageBuf != nullptr) {
        status = pageBuf->Seek(u, origin);
    } else if (globalBuf != nullptr) {
        status = globalBuf->Seek(u, origin);
    } else if (userStream != nullptr) {
        status = userStream->Seek(offset, origin);
    }
    // Needed after a refused seek too: a stale aheadPos would be written over the buffer's
    // position at the next sync.
    if (aheadFlat) RefreshFlatView();
    if (status == 0) return 0;
    Fail(DIAG_SEEK, contextTag, 3);
    return status;
}

uint32_t FLENT_IO::Tell(uint16_t contextTag) {
    // This value doubles as the failure mark: it stays when no back-end is bound, and the -1 of a
    // failed ftell casts to it.
    uint32_t pos = 0xFFFFFFFFu;
    if (ahead != nullptr) SyncReadAhead();
    if (writeUsed != 0) FlushWrites();
    if (file != nullptr) {
        pos = static_cast<uint32_t>(std::ftell(file));
    } else if (flatBuf != nullptr) {
        pos = flatBuf->Tell();
    } else if (pageBuf != nullptr) {
        pos = pageBuf->Tell();
    } else if (globalBuf != nullptr) {
        pos = globalBuf->Tell();
    } else if (userStream != nullptr) {
        pos = userStream->Tell();
    }
    if (pos == 0xFFFFFFFFu) Fail(DIAG_TELL, contextTag, 4);
    return pos;
}

bool FLENT_IO::WriteCheckedPast(const void* source, uint64_t byteCount, uint16_t code,
                                uint16_t contextTag) {
    // The waiting bytes go first; when they are refused, these come after the
    // refusal and are not sent.
    if (writeUsed != 0 && !FlushWrites()) return false;
    // The buffer is empty at this point, so the run is copied to its start. True then means
    // accepted, not written: a refusal shows only at a later flush, which is why the code and tag
    // are kept for its report.
    if (writeBuf != nullptr && byteCount < writeSize) {
        writeCode = code;
        writeTag = contextTag;
        std::memcpy(writeBuf, source, static_cast<size_t>(byteCount));
        writeUsed = static_cast<uint32_t>(byteCount);
        return true;
    }
    // No buffer, or a payload of a piece or more: straight to the back-end.
    if (WriteBytes(source, byteCount)) return true;
    Fail(code, contextTag, 1);
    return false;
}

// Meant for a file back-end only, since FlushWrites sends to nothing else and treats other cases
// as a refusal. Flush before calling this again, because waiting bytes are forgotten.
void FLENT_IO::BeginWriteBuffer(uint8_t* buffer, uint32_t size) {
    writeBuf = buffer;
    writeSize = size;
    writeUsed = 0;
}

bool FLENT_IO::FlushWrites() {
    const uint32_t n = writeUsed;
    if (n == 0) return true;
    // Cleared before the write so that refused bytes are not sent again and Position, which adds
    // writeUsed, does not count them in the error's offset.
    writeUsed = 0;
    if (file != nullptr && std::fwrite(writeBuf, n, 1, file) == 1) return true;
    // After a refusal buffering is over, and later writes go straight to the back-end.
    writeBuf = nullptr;
    writeSize = 0;
    Fail(writeCode, writeTag, 1);
    return false;
}

// The result covers this last flush alone. After an earlier refusal nothing is waiting and it
// returns true; that failure is found in the records.
bool FLENT_IO::EndWriteBuffer() {
    const bool sent = FlushWrites();
    writeBuf = nullptr;
    writeSize = 0;
    return sent;
}

// Works out the position without syncing, so recording an error does not disturb the buffers.
uint64_t FLENT_IO::Position() const {
    if (aheadFlat && ahead != nullptr) return aheadPos;
    if (file != nullptr) {
        // Bytes the read-ahead holds are ahead of the stream's position.
        const uint64_t unread = ahead != nullptr ? aheadEnd - aheadPos : 0;
        // aheadFilePos is where the last file read ended, which saves an ftell: if that is 4096
        // and 3996 bytes are unread, the position is 100. After a sync the probe flag is up and
        // the value is stale, so ftell is asked.
        if (ahead != nullptr && !aheadProbe && aheadFilePos != OFFSET_UNKNOWN)
            return aheadFilePos - unread;
        const long at = std::ftell(file);
        if (at < 0 || static_cast<uint64_t>(at) < unread) return OFFSET_UNKNOWN;
        // Bytes waiting in the write buffer are behind it.
        return static_cast<uint64_t>(at) - unread + writeUsed;
    }
    if (flatBuf != nullptr) return flatBuf->pos;
    if (pageBuf != nullptr) return pageBuf->pos;
    if (globalBuf != nullptr) return globalBuf->pos;
    return OFFSET_UNKNOWN;
}

namespace {

// How many of the open levels the levels of the last record name.
uint32_t KeptLevels(const FLENT_IO& io, uint32_t levels) {
    // Stops at the first difference, since a level below it hangs from another parent. If the last
    // record named 5, 9, 2 and now 5, 9, 7 are open, 2 levels are shared and one new one is made.
    uint32_t i = 0;
    while (i < levels && i < io.pathKept && io.pathLevels[i]->tag == io.openTags[i])
        ++i;
    return i;
}

}  // namespace

void FLENT_IO::AddError(uint16_t severity, uint16_t code, uint32_t arg1, uint32_t arg2) {
    // Both tallies are updated before the allocation, so they include a record that is then
    // dropped for lack of memory.
    if (severity > maxSeverity) maxSeverity = severity;
    if (severity >= SEV_ERROR) ++errorCount;
    // Levels nested beyond the tag slots are not named in the path.
    const uint32_t levels = depth < OPEN_TAG_SLOTS ? depth : OPEN_TAG_SLOTS;
    const uint32_t kept = KeptLevels(*this, levels);
    // The record and the levels no earlier record has, in one allocation.
    auto* e = static_cast<FLENT_ERR*>(
        Alloc(sizeof(FLENT_ERR) + size_t{levels - kept} * sizeof(FLENT_PATH)));
    if (e == nullptr) return;  // dropped; only maxSeverity remembers it
    e->next = nullptr;
    e->severity = severity;
    e->code = code;
    e->arg1 = Clamp16(arg1);
    e->arg2 = Clamp16(arg2);
    e->offset = Position();
    // The new levels sit right behind the record in its own allocation. Later records may point
    // into them, so records must be freed all together, as Done does, and not one by one.
    auto* made = reinterpret_cast<FLENT_PATH*>(e + 1);
    for (uint32_t i = kept; i < levels; ++i, ++made) {
        made->parent = i == 0 ? nullptr : pathLevels[i - 1];
        made->tag = openTags[i];
        pathLevels[i] = made;
    }
    // Also shrinks the count when fewer levels are open than at the last record, so deeper old
    // levels are not matched again.
    pathKept = levels;
    e->pathDepth = levels;
    e->path = levels == 0 ? nullptr : pathLevels[levels - 1];
    if (errLast != nullptr) {
        errLast->next = e;
    } else {
        errFirst = e;
    }
    errLast = e;
}

void FLENT_IO::Fail(uint16_t code, uint32_t arg1, uint32_t arg2) {
    // Set first and on its own, so the stream stops even if the record cannot be allocated.
    failed = true;
    // A code whose rows never set the flag still stops the stream as an error.
    uint16_t severity = FailureSeverity(code);
    if (severity == 0) severity = SEV_ERROR;
    AddError(severity, code, arg1, arg2);
}

bool FLENT_IO::ReadFileHeader(uint32_t* rootWord, bool magicRead) {
    if (!magicRead) {
        const uint32_t magic = ReadU32(0);
        const uint32_t diff = magic - FLENT_MAGIC;
        // The subtraction is unsigned, so one test covers both ends: FLENT_MAGIC + 2 selects
        // variant 2, while a smaller word wraps to a huge number. Outside the range the variant
        // given at Init stays.
        if (diff <= 2) variant = static_cast<uint16_t>(diff);
    }
    // A paged buffer carries none of these words and keeps the key given at Init. For the others
    // the order is fixed, with the key between the second and third header word.
    if (pageBuf == nullptr) {
        headerWords[0] = ReadU32(0);
        headerWords[1] = ReadU32(0);
        key = ReadU32(0);
        headerWords[2] = ReadU32(0);
        headerWords[3] = ReadU32(0);
        headerWords[4] = ReadU32(0);
    }
    if (!ReadHeaderWord(rootWord, 0)) return false;
    // Success requires the first entry to be a block header, which is handed back through rootWord
    // for the caller to continue from.
    return HeaderType(*rootWord) == WT_EXT && HeaderCount(*rootWord) == SC_BLOCK;
}

}  // namespace flent
