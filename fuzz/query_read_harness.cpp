// SPDX-License-Identifier: Apache-2.0
#include "fuzz/query_read_harness.h"

#include <cstdio>
#include <string>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "entries/block_reader.h"
#include "entries/query_read.h"
#include "interface/sizes_lookup.h"
#include "stream/flent_io.h"

namespace flent::fuzz {
namespace {

// What the exports can see of one read.
struct LookState {
    // False when the context could not be bound; the other fields then keep their defaults, and
    // two such reads compare equal.
    bool setUp = false;
    bool headerRead = false;
    bool failed = false;
    uint16_t maxSeverity = 0;
    int32_t blobPos = -1;
    uint32_t blobForm = 0;
    uint32_t depth = 0;
    std::string found;  // the found entries, described in full
    int32_t table = 0;
    std::string tableText;
    int32_t data = 0;
    std::string dataText;

    // Compares member by member, so a new field takes part at once. Add it to Describe as well, or
    // a difference in it is reported as two texts that look the same.
    bool operator==(const LookState&) const = default;
};

// Two digits per byte, high half first and in memory order: 0x4F becomes "4f".
std::string Hex(const void* p, size_t n) {
    static const char* HEX_DIGITS = "0123456789abcdef";
    std::string s;
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        s += HEX_DIGITS[b[i] >> 4];
        s += HEX_DIGITS[b[i] & 15];
    }
    return s;
}

// Turns the entry into text because the tree is destroyed before the two reads are compared. No
// entry, an entry without data and an entry of length 0 with data each read differently.
std::string DescribeString(const FLENT* e) {
    if (e == nullptr) return "none";
    const auto& s = static_cast<const FLENT_STR&>(*e);
    std::string out = "kind " + std::to_string(s.kind) + " tag " + std::to_string(s.tag) +
                      " length " + std::to_string(s.length);
    if (s.data == nullptr) return out + " no data";
    // Looks one byte beyond the length, so string storage must always have that byte; a non-zero
    // value there is marked and so counts as a difference.
    return out + " " + Hex(s.data, s.length) + (s.data[s.length] == 0 ? "" : " unterminated");
}

std::string DescribeLong(const FLENT* e) {
    if (e == nullptr) return "none";
    const auto& a = static_cast<const FLENT_LNG&>(*e);
    std::string out = "kind " + std::to_string(a.kind) + " tag " + std::to_string(a.tag) +
                      " count " + std::to_string(a.count);
    if (a.data == nullptr) return out + " no data";
    // Widened before multiplying, so that a large count does not wrap in 32 bits where size_t is
    // wider.
    return out + " " + Hex(a.data, size_t{a.count} * sizeof(*a.data));
}

// Records both the entries themselves and the results drawn from them, so a wrong entry is noticed
// even when the final answers happen to agree.
void LookUp(const FLENT_BLK& root, LookState& st) {
    st.found = "data: " + DescribeString(root.Find(sizes::TAG_SIZES_DATA, KIND_STR));
    if (const FLENT* b = root.Find(sizes::TAG_SIZES_BLOCK, KIND_BLK)) {
        const auto& block = static_cast<const FLENT_BLK&>(*b);
        st.found += "; block tag " + std::to_string(block.tag) +
                    ": text: " + DescribeString(block.Find(sizes::TAG_SIZES_TEXT, KIND_STR)) +
                    "; kind: " + DescribeLong(block.Find(sizes::TAG_SIZES_KIND, KIND_LNG));
    } else {
        st.found += "; no block";
    }
    const sizes::SizesFound table = sizes::LookUpSizesTable(root);
    st.table = table.answer;
    // A null text is stored as an empty string; the answer code kept beside it still tells the
    // cases apart.
    st.tableText.assign(table.text == nullptr ? "" : table.text, table.length);
    const sizes::SizesFound data = sizes::LookUpSizesData(root);
    st.data = data.answer;
    st.dataText.assign(data.text == nullptr ? "" : data.text, data.length);
}

// Serves the report only; equality is decided on the fields, not on this text.
std::string Describe(const LookState& s) {
    return std::string(s.setUp ? "" : "not set up, ") + (s.headerRead ? "" : "no header, ") +
           "failed " + std::to_string(s.failed) + ", severity " + std::to_string(s.maxSeverity) +
           ", blob " + std::to_string(s.blobPos) + "/" + std::to_string(s.blobForm) + ", depth " +
           std::to_string(s.depth) + ", " + s.found + "; table " + std::to_string(s.table) + " '" +
           s.tableText + "', data " + std::to_string(s.data) + " '" + s.dataText + "'";
}

// One read, full or query, with `failNth` allocations from the start of the
// root's read refused (0: none). Appends a problem when storage is left.
LookState ReadWith(QueryRead query, const uint8_t* stream, size_t size, const ReadConfig& config,
                   std::vector<std::string>& problems) {
    LookState st;
    alloc_test::Reset();
    const uint64_t before = alloc_test::Get().outstanding;
    ReadConfig bound = config;
    // The set-up must not arm the refusal itself, since the count is to begin at the root's read
    // further down.
    bound.failNth = 0;
    st.setUp = WithBoundContext(stream, size, bound, [&](FLENT_IO& io) {
        // Takes the variant from the first four bytes of the stream. The same flag then goes to
        // ReadFileHeader, so that it does not expect those bytes again.
        if (config.magicRead) {
            uint8_t m[4];
            io.variant = io.ReadBytes(m, 4) == 4 ? static_cast<uint16_t>(LoadLE16(m) - 0x54DC)
                                                 : uint16_t{0xFFFF};
        }
        uint32_t rootWord = 0;
        st.headerRead = io.ReadFileHeader(&rootWord, config.magicRead);
        if (st.headerRead) {
            FLENT_BLK root(io.HeaderTag(rootWord), nullptr);
            // Armed after the header is read and the root constructed, so failNth = 1 means the
            // first allocation of the body's read.
            if (config.failNth != 0) alloc_test::FailNth(config.failNth);
            if (query) {
                // Records from before the root's read stay; none is added.
                const FLENT_ERR* last = io.errLast;
                query(&root, io);
                // A record added to the end of the chain would move errLast, so comparing the
                // pointer is enough to notice one.
                if (io.errLast != last) problems.push_back("the query read kept a record");
            } else {
                // The query read keeps no list members and so never compares
                // them: its reference is the full read without a limit on
                // that comparing.
                io.distinctWorkLimit = 0;
                ReadBlockBody(&root, io, READ_ROOT);
            }
            // Must come before the look-ups, which would otherwise meet a refusal the read had not
            // used up.
            alloc_test::FailNth(0);
            LookUp(root, st);
        }
        // Copied inside the callback, where the context is at hand; these are recorded even when
        // the header was refused.
        st.failed = io.failed;
        st.maxSeverity = io.maxSeverity;
        st.blobPos = io.blobPos;
        st.blobForm = io.blobForm;
        st.depth = io.depth;
    });
    alloc_test::FailNth(0);
    // Measured once WithBoundContext has returned and the root is gone, so whatever is still
    // counted was left by the read.
    const uint64_t after = alloc_test::Get().outstanding;
    if (after != before) {
        problems.push_back(std::string(query ? "query" : "full") + " read left " +
                           std::to_string(after - before) + " bytes allocated");
    }
    return st;
}

}  // namespace

std::vector<std::string> CheckQueryRead(const uint8_t* stream, size_t size,
                                        const ReadConfig& config, QueryRead query) {
    // Null stands for the exports' own query read. It has to be replaced here, because ReadWith
    // takes a null function to mean the full read.
    if (query == nullptr) query = QueryReadRoot;
    std::vector<std::string> problems;
    const std::string where = fuzz::Describe(config) + ": ";
    if (config.failNth != 0) {
        // Allocation failure may end the two reads at different places; the
        // query read must still hold nothing afterwards and set the flag or
        // read as without the failure.
        const LookState q = ReadWith(query, stream, size, config, problems);
        // Each nested level entered must be left again, also when an allocation failure ends the
        // read early.
        if (q.depth != 0) problems.push_back(where + "the nesting level is not given back");
        for (std::string& p : problems)
            p = where + p;
        return problems;
    }
    // Both reads get the same bytes and set-up, each in a context of its own, so a difference can
    // only come from how they read.
    const LookState full = ReadWith(nullptr, stream, size, config, problems);
    const LookState queried = ReadWith(query, stream, size, config, problems);
    if (!(full == queried)) {
        problems.push_back(where + "the query read differs from the full read:\n    full:  " +
                           Describe(full) + "\n    query: " + Describe(queried));
    }
    for (std::string& p : problems) {
        // rfind from position 0 tests the start of the string only: the mismatch text already has
        // the set-up in front, while the problems added by ReadWith do not.
        if (p.rfind(where, 0) != 0) p = where + p;
    }
    return problems;
}

std::vector<std::string> CheckQueryInput(const uint8_t* data, size_t size, QueryRead query) {
    // Too short to hold the control bytes, so there is no set-up to decode and nothing to report.
    if (size < CONTROL_BYTES) return {};
    const ReadConfig config = DecodeControl(data[0], data[1]);
    std::vector<std::string> problems =
        CheckQueryRead(data + CONTROL_BYTES, size - CONTROL_BYTES, config, query);
    // An input that already names the temporary file is not read that way a second time.
    if (config.backend != Backend::TempFile) {
        ReadConfig file = config;
        // Only the back-end changes; the way the variant is found and the refused allocation stay
        // as the control bytes chose them.
        file.backend = Backend::TempFile;
        // The loop keeps the returned vector alive until it ends, so its strings can be moved out.
        for (std::string& p :
             CheckQueryRead(data + CONTROL_BYTES, size - CONTROL_BYTES, file, query))
            problems.push_back(std::move(p));
    }
    return problems;
}

}  // namespace flent::fuzz
