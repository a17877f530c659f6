// SPDX-License-Identifier: Apache-2.0
// Reads one untrusted byte sequence through the engine's whole read path and
// checks what must hold after any input. The fuzz target and the mutation
// test share it.
//
// One read binds a back-end to the bytes, takes the layout variant from the
// magic word (as the sizes exports do, or through ReadFileHeader), reads the
// header and the root block in root mode, walks every entry, compares the
// root with itself, looks up the sizes-table entries, destroys the tree and
// tears the context down. What it checks:
// - nothing leaks through the allocation seam, and the memory held stays
//   bounded by the input's size, not by the lengths the input claims;
// - every entry is well formed: tag below 1024, a kind that names its class,
//   links and parents in order, strings terminated at [length] and without
//   storage when empty, array storage whenever there are elements, names
//   terminated, block numbers in range, nesting no deeper than the reader's
//   limit, no two equal members in a distinct list;
// - the diagnostic list agrees with the failure flag and the highest
//   severity, and names only pairs the reading side raises;
// - two set-ups that must read alike do: a flat buffer and a caller stream
//   over the same bytes, and the variant from the magic word against
//   ReadFileHeader's own when the magic word is a proper one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace flent {
struct FLENT_IO;
}

namespace flent::fuzz {

enum class Backend : uint8_t {
    Flat,      // a flat buffer owned by the context
    MemFile,   // a FILE over memory (fmemopen where there is one, else tmpfile)
    TempFile,  // a FILE from tmpfile(), whose remaining length is known
    User,      // a caller stream: all bytes or none, remaining length unknown
    Global,    // a global-memory buffer filled by a write
    Paged,     // a paged buffer filled by a write; its stream has no header words
};
constexpr int BACKEND_COUNT = 6;
const char* BackendName(Backend backend);

struct ReadConfig {
    Backend backend = Backend::Flat;
    // True: the magic word is read raw and the variant taken from its low
    // half, as the exports do. False: ReadFileHeader reads it.
    bool magicRead = true;
    uint16_t initialVariant = 0;  // the context's variant before the header
    uint32_t initialKey = 0;      // kept as the array key by a paged stream
    uint64_t failNth = 0;         // this allocation after set-up fails; 0: none
};
std::string Describe(const ReadConfig& config);

// A fuzz input is two control bytes followed by the stream.
//   byte 0: bits 0-2 the back-end (6 and 7 mean flat); bit 3 set: the
//           variant is left to ReadFileHeader; bit 4 set: an allocation
//           fails; bits 5-6 the initial variant (0, 1, 2 or 0xFFFF); bit 7
//           set: a non-zero initial key.
//   byte 1: with bit 4, the allocation that fails, counted from 1.
constexpr size_t CONTROL_BYTES = 2;
ReadConfig DecodeControl(uint8_t flags, uint8_t nth);
// The control bytes for `config` (failNth is cut to 1..256; other initial
// variants and keys map to the nearest that the bytes can name).
std::array<uint8_t, CONTROL_BYTES> EncodeControl(const ReadConfig& config);

struct Record {
    uint16_t severity, code, arg1, arg2;
    bool operator==(const Record&) const = default;
};

// What one read left behind. Everything but `problems` and the allocation
// figures is compared between set-ups that must agree.
struct Outcome {
    bool setUp = false;       // the back-end could be made
    bool headerRead = false;  // ReadFileHeader accepted header and root word
    bool failed = false;
    uint16_t maxSeverity = 0;
    int32_t blobPos = -1;
    uint32_t blobForm = 0;
    std::vector<Record> diagnostics;
    uint64_t treeHash = 0;  // every field of every entry, in tree order
    uint64_t entries = 0;   // entries in the tree, the root included
    uint32_t depth = 0;     // deepest block level; the root is 1

    uint64_t allocations = 0;  // allocation attempts after set-up
    uint64_t peakBytes = 0;    // most seam bytes held at once, set-up included
    uint64_t largestRequest = 0;
    std::vector<std::string> problems;
};

// One read of `stream` under `config`, with the checks of one read.
Outcome ReadOnce(const uint8_t* stream, size_t size, const ReadConfig& config);

// ReadOnce, and without an allocation failure also the set-ups that must
// agree with it. Returns every problem found, each naming its set-up; empty
// when everything held.
std::vector<std::string> CheckStream(const uint8_t* stream, size_t size, const ReadConfig& config);

// Binds the back-end of `config` to a context over `stream` (with the
// initial variant and key, no allocation refused), runs `read` on it and
// tears context and back-end down. False when the back-end cannot be made.
bool WithBoundContext(const uint8_t* stream, size_t size, const ReadConfig& config,
                      const std::function<void(FLENT_IO&)>& read);

// CheckStream on a whole fuzz input (control bytes, then the stream).
std::vector<std::string> CheckFuzzInput(const uint8_t* data, size_t size);

}  // namespace flent::fuzz
