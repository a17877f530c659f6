// SPDX-License-Identifier: Apache-2.0
#include "fuzz/stream_reader_harness.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/byte_order.h"
#include "entries/block_reader.h"
#include "entries/pass_over.h"
#include "stream/flent_io.h"
#include "tests/block_reader_oracle_helpers.h"

namespace flent::fuzz {
namespace {

// Reads one stream three ways, through the streaming reader, through an oracle and by passing over
// it without making a tree, and reports where the outcomes part. ReadWith makes each read in a
// context of its own and copies the end state into a Read, which also owns the tree, if one was
// made. CheckStreamReader does this in root mode and again in nested mode, compares the states as
// a whole and the two trees entry by entry, then checks that the allocation count is back where it
// began. The comparison helpers return an empty string for equality and otherwise describe the
// first difference only.
enum class How { STREAM, ORACLE, PASS_OVER };

const char* HowName(How how) {
    switch (how) {
        case How::STREAM:
            return "streaming reader";
        case How::ORACLE:
            return "oracle";
        default:
            return "pass-over";
    }
}

// ------------------------------------------------------------ trees

std::string Hex(const void* p, size_t n) {
    // At most 64 bytes are printed, so two long arrays that differ further on show the same text
    // in a report. A byte 0x4F gives "4f".
    static const char* HEX_DIGITS = "0123456789abcdef";
    std::string s;
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n && i < 64; ++i) {
        s += HEX_DIGITS[b[i] >> 4];
        s += HEX_DIGITS[b[i] & 15];
    }
    return s;
}

// Zero bytes are equal whatever the pointers are. Past that, a null matches only another null,
// which also keeps null away from memcmp.
bool SameBytes(const void* a, const void* b, size_t n) {
    if (n == 0) return true;
    if (a == nullptr || b == nullptr) return a == b;
    return std::memcmp(a, b, n) == 0;
}

// Elements are compared as raw bytes, not as numbers: a NaN equals the same NaN, while 0.0 and
// -0.0 differ. T must be the real type of both entries, which CompareEntries makes sure of by
// comparing kinds first.
template <class T>
std::string CompareArrays(const FLENT& x, const FLENT& y) {
    const auto& a = static_cast<const T&>(x);
    const auto& b = static_cast<const T&>(y);
    if (a.count != b.count)
        return "count " + std::to_string(a.count) + " against " + std::to_string(b.count);
    // An array with storage and one without are told apart even when both counts are 0, which
    // SameBytes would let through.
    if ((a.data == nullptr) != (b.data == nullptr)) return "storage held by one only";
    const size_t n = size_t{a.count} * sizeof(*a.data);
    if (!SameBytes(a.data, b.data, n))
        return "data " + Hex(a.data, n) + " against " + Hex(b.data, n);
    return "";
}

// Declared ahead because blocks and entries call each other, one level of nesting per round.
std::string CompareEntries(const FLENT& a, const FLENT& b, const std::string& at);

// The path grows on the way down: "root/2/0" is the first child of the root's third child.
std::string CompareBlocks(const FLENT_BLK& a, const FLENT_BLK& b, const std::string& at) {
    if (a.blockNumber != b.blockNumber) return at + ": block number differs";
    if (std::memcmp(a.userBytes, b.userBytes, sizeof a.userBytes) != 0)
        return at + ": user bytes differ";
    // The length plus one takes in the byte after the name, so the terminator must match too. When
    // a.name is null, the test before it has already shown that b.name is null as well.
    if (a.nameLength != b.nameLength || (a.name == nullptr) != (b.name == nullptr) ||
        !SameBytes(a.name, b.name, a.name != nullptr ? size_t{a.nameLength} + 1 : 0))
        return at + ": name differs";
    const FLENT* x = a.first;
    const FLENT* y = b.first;
    // Both chains are walked in step until both end, so a missing or surplus child shows up as one
    // pointer running out first.
    for (int i = 0; x != nullptr || y != nullptr; ++i) {
        const std::string here = at + "/" + std::to_string(i);
        if (x == nullptr || y == nullptr) return here + ": a child in one tree only";
        if (x->parent != &a || y->parent != &b) return here + ": parent not its block";
        const std::string d = CompareEntries(*x, *y, here);
        if (!d.empty()) return d;
        x = x->next;
        y = y->next;
    }
    // The two trees never share nodes, so only whether a last child is set can be compared, not
    // the pointers.
    if ((a.last == nullptr) != (b.last == nullptr)) return at + ": last child differs";
    return "";
}

std::string CompareEntries(const FLENT& a, const FLENT& b, const std::string& at) {
    // Must come before the switch: the casts below rest on both entries having the same kind.
    if (a.tag != b.tag || a.kind != b.kind)
        return at + ": tag/kind " + std::to_string(a.tag) + "/" + std::to_string(a.kind) +
               " against " + std::to_string(b.tag) + "/" + std::to_string(b.kind);
    std::string d;
    switch (a.kind) {
        case KIND_INT:
            d = CompareArrays<FLENT_INT>(a, b);
            break;
        case KIND_LNG:
            d = CompareArrays<FLENT_LNG>(a, b);
            break;
        case KIND_FLT:
            d = CompareArrays<FLENT_FLT>(a, b);
            break;
        case KIND_DBL:
            d = CompareArrays<FLENT_DBL>(a, b);
            break;
        case KIND_STR:
        case KIND_BSTR: {
            const auto& s = static_cast<const FLENT_STR&>(a);
            const auto& t = static_cast<const FLENT_STR&>(b);
            if (s.length != t.length) {
                d = "length " + std::to_string(s.length) + " against " + std::to_string(t.length);
            } else if ((s.data == nullptr) != (t.data == nullptr) ||
                       !SameBytes(s.data, t.data, s.data != nullptr ? size_t{s.length} + 1 : 0)) {
                d = "text differs";
            }
            break;
        }
        case KIND_BLK:
            return CompareBlocks(static_cast<const FLENT_BLK&>(a), static_cast<const FLENT_BLK&>(b),
                                 at);
        // Members go through CompareEntries, so their tags and kinds are checked too. A member is
        // marked with "#", as in "root/2#1" for the second one.
        case KIND_BLK_LST: {
            const auto& l = static_cast<const FLENT_BLK_LST&>(a);
            const auto& m = static_cast<const FLENT_BLK_LST&>(b);
            if (l.count != m.count) return at + ": member count differs";
            const FLENT_BLK* x = l.first;
            const FLENT_BLK* y = m.first;
            for (int i = 0; x != nullptr || y != nullptr; ++i) {
                const std::string here = at + "#" + std::to_string(i);
                if (x == nullptr || y == nullptr) return here + ": a member in one tree only";
                const std::string e = CompareEntries(*x, *y, here);
                if (!e.empty()) return e;
                x = static_cast<const FLENT_BLK*>(x->next);
                y = static_cast<const FLENT_BLK*>(y->next);
            }
            return "";
        }
        // Any other kind counts as equal once tag and kind agree.
        default:
            break;
    }
    return d.empty() ? d : at + ": " + d;
}

// ------------------------------------------------------------ reads

struct Read {
    bool setUp = false;
    bool headerRead = false;
    bool failed = false;
    uint16_t maxSeverity = 0;
    int32_t blobPos = -1;
    uint32_t blobForm = 0;
    uint32_t depth = 0;
    std::vector<Record> records;
    // Stays null for a pass-over, and is therefore compared apart from SameState.
    std::unique_ptr<FLENT_BLK> root;
};

std::string RecordsText(const std::vector<Record>& rs) {
    std::string s;
    for (const Record& r : rs)
        s += " (" + std::to_string(r.severity) + ", " + std::to_string(r.code) + ", " +
             std::to_string(r.arg1) + ", " + std::to_string(r.arg2) + ")";
    return s.empty() ? " none" : s;
}

std::string StateText(const Read& r) {
    return std::string(r.setUp ? "" : "not set up, ") + (r.headerRead ? "" : "no header, ") +
           "failed " + std::to_string(r.failed) + ", severity " + std::to_string(r.maxSeverity) +
           ", blob " + std::to_string(r.blobPos) + "/" + std::to_string(r.blobForm) + ", depth " +
           std::to_string(r.depth) + ", records" + RecordsText(r.records);
}

// Records must agree in number, order and all four fields.
bool SameState(const Read& a, const Read& b) {
    return a.setUp == b.setUp && a.headerRead == b.headerRead && a.failed == b.failed &&
           a.maxSeverity == b.maxSeverity && a.blobPos == b.blobPos && a.blobForm == b.blobForm &&
           a.depth == b.depth && a.records == b.records;
}

// One read; the tree is destroyed by the caller while the seam still counts.
// `complete`: the root in nested mode with no blob deferred, as the flent
// command reads a whole file.
Read ReadWith(How how, bool complete, const uint8_t* stream, size_t size,
              const ReadConfig& config) {
    const int mode = complete ? READ_NESTED : READ_ROOT;
    Read r;
    ReadConfig bound = config;
    // The refusal is kept out of the set-up and armed further down, after the header is read and
    // the root made, so that it falls within the block body.
    bound.failNth = 0;
    r.setUp = WithBoundContext(stream, size, bound, [&](FLENT_IO& io) {
        if (config.magicRead) {
            // The four magic bytes are consumed here and the layout taken from the low 16 bits:
            // 0x54DE gives 2. A short read gives 0xFFFF instead.
            uint8_t m[4];
            io.variant = io.ReadBytes(m, 4) == 4 ? static_cast<uint16_t>(LoadLE16(m) - 0x54DC)
                                                 : uint16_t{0xFFFF};
        }
        if (complete) io.blobPos = 0;
        uint32_t rootWord = 0;
        r.headerRead = io.ReadFileHeader(&rootWord, config.magicRead);
        if (r.headerRead) {
            const uint16_t tag = io.HeaderTag(rootWord);
            if (how != How::PASS_OVER) r.root.reset(new FLENT_BLK(tag, nullptr));
            if (config.failNth != 0) alloc_test::FailNth(config.failNth);
            if (how == How::PASS_OVER) {
                // The pass-over gets only the low 10 bits of the tag: 1025 becomes 1.
                PassOverBlock(io, static_cast<uint16_t>(tag & 0x3FF), mode);
            } else {
                // Without a root the body is not read, and the state stays as the header left it.
                if (r.root != nullptr) {
                    if (how == How::STREAM) {
                        ReadBlockBody(r.root.get(), io, mode);
                    } else {
                        oracle::OracleReadBlockBody(r.root.get(), io, mode);
                    }
                }
            }
            alloc_test::FailNth(0);
        }
        r.failed = io.failed;
        r.maxSeverity = io.maxSeverity;
        r.blobPos = io.blobPos;
        r.blobForm = io.blobForm;
        r.depth = io.depth;
        // The records are copied by value, so they do not depend on the context's list after the
        // read.
        for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
            r.records.push_back({e->severity, e->code, e->arg1, e->arg2});
    });
    // No refusal may stay armed for the next read, whichever path this one took.
    alloc_test::FailNth(0);
    return r;
}

}  // namespace

std::vector<std::string> CheckStreamReader(const uint8_t* stream, size_t size,
                                           const ReadConfig& config) {
    std::vector<std::string> problems;
    const std::string setup = Describe(config) + ": ";
    alloc_test::Reset();
    // The baseline is taken after the reset and before the first read. All trees die at the end of
    // their loop pass, so they are gone when the count is taken again.
    const uint64_t before = alloc_test::Get().outstanding;
    for (const bool complete : {false, true}) {
        const std::string at = setup + (complete ? "nested mode, no deferral: " : "");
        Read a = ReadWith(How::STREAM, complete, stream, size, config);
        Read b = ReadWith(How::ORACLE, complete, stream, size, config);
        if (!SameState(a, b))
            problems.push_back(at + HowName(How::STREAM) + " " + StateText(a) + "; " +
                               HowName(How::ORACLE) + " " + StateText(b));
        if ((a.root == nullptr) != (b.root == nullptr)) {
            problems.push_back(at + "a root in one read only");
        } else if (a.root != nullptr) {
            const std::string d = CompareEntries(*a.root, *b.root, "root");
            if (!d.empty()) problems.push_back(at + "trees differ at " + d);
        }
        const Read c = ReadWith(How::PASS_OVER, complete, stream, size, config);
        // With an allocation refused the pass-over keeps less than a tree and
        // may not run out where the tree did: it must only give back all it took.
        if (config.failNth == 0) {
            // The oracle is the reference here too, so a fault of the streaming reader alone does
            // not show up as one of the pass-over.
            if (!SameState(c, b))
                problems.push_back(at + HowName(How::PASS_OVER) + " " + StateText(c) + "; " +
                                   HowName(How::ORACLE) + " " + StateText(b));
        }
    }
    const uint64_t after = alloc_test::Get().outstanding;
    if (after != before)
        problems.push_back(setup + std::to_string(after - before) + " bytes left allocated");
    return problems;
}

std::vector<std::string> CheckStreamReaderInput(const uint8_t* data, size_t size) {
    // Too short an input counts as having no problems. One of exactly CONTROL_BYTES is still
    // checked, as an empty stream.
    if (size < CONTROL_BYTES) return {};
    return CheckStreamReader(data + CONTROL_BYTES, size - CONTROL_BYTES,
                             DecodeControl(data[0], data[1]));
}

}  // namespace flent::fuzz
