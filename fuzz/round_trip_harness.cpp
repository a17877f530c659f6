// SPDX-License-Identifier: Apache-2.0
#include "fuzz/round_trip_harness.h"

#include <bitset>
#include <cstring>
#include <memory>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "entries/entry.h"
#include "entries/stream_writer.h"
#include "fuzz/read_stream_harness.h"
#include "stream/backends.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"

namespace flent::fuzz {
namespace {

constexpr uint32_t OTHER_KEY = 0x5A3C96E1;
constexpr uint32_t HEADER_WORDS[6] = {1, 2, 0, 4, 5, 6};
constexpr size_t MAX_PROBLEMS = 16;
// Rounds of write and read after which the bytes must have settled.
constexpr int SETTLE_ROUNDS = 3;

// A caller stream over a growing vector: what the writer wrote, with the
// room a reserving blob skipped filled by zeros once written past.
class VectorSink final : public FLENT_USTRM {
  public:
    uint32_t Tell() override { return pos_; }
    int Seek(int32_t offset, int origin) override {
        const uint32_t u = static_cast<uint32_t>(offset);
        switch (origin) {
            case 0:
                pos_ = u;
                return 0;
            case 1:
                pos_ += u;
                return 0;
            default:
                return 1;
        }
    }
    bool Read(void*, uint32_t) override { return false; }
    bool Write(const void* src, uint32_t n) override {
        if (bytes.size() < uint64_t{pos_} + n) bytes.resize(uint64_t{pos_} + n);
        if (n != 0) std::memcpy(bytes.data() + pos_, src, n);
        pos_ += n;
        return true;
    }

    std::vector<uint8_t> bytes;

  private:
    uint32_t pos_ = 0;
};

class Problems {
  public:
    explicit Problems(std::vector<std::string>* out) : out_(out) {}
    void Add(const std::string& what) {
        if (out_->size() < MAX_PROBLEMS) out_->push_back(prefix_ + what);
    }
    void SetPrefix(std::string p) { prefix_ = std::move(p); }

  private:
    std::vector<std::string>* out_;
    std::string prefix_;
};

std::string Name(const FLENT& e) {
    return "kind " + std::to_string(e.kind) + " tag " + std::to_string(e.tag);
}

// ------------------------------------------------------------ reading

// A tree read from bytes through a flat buffer, with its context's outcome.
struct ReadTree {
    std::unique_ptr<FLENT_BLK> root;
    std::vector<std::pair<uint16_t, uint16_t>> diags;  // (severity, code)
    bool failed = false;
    uint32_t key = 0;
};

// Reads a whole stream: the first read as the exports read (root mode, the
// first blob 580 deferred); a read back of what was written (`back`) in
// nested mode and with every blob loaded, so that the root's strings 12, 37
// and 316 (made from wide tags) and every blob 580 come back too. `failNth`
// refuses that allocation of the read (0: none).
ReadTree Read(const uint8_t* bytes, size_t size, bool back, uint64_t failNth = 0) {
    ReadTree t;
    if (size > 0xFFFFFFFFu) return t;
    FLENT_MBUF* buf = NewFlatBuf(bytes, static_cast<uint32_t>(size));
    if (buf == nullptr) return t;
    FLENT_IO io;
    io.InitFlat(buf, 0, 0);
    if (back) io.blobPos = 0;
    alloc_test::FailNth(failNth);
    uint32_t word = 0;
    if (io.ReadFileHeader(&word, false)) {
        t.root.reset(new FLENT_BLK(io.HeaderTag(word), nullptr));
        if (t.root != nullptr) ReadBlockBody(t.root.get(), io, back ? READ_NESTED : READ_ROOT);
    }
    alloc_test::FailNth(0);
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        t.diags.push_back({e->severity, e->code});
    t.failed = io.failed;
    t.key = io.key;
    io.Done();
    return t;
}

// ------------------------------------------------------------ looking at trees

bool IsContainer(const FLENT& e) {
    return e.kind == KIND_BLK || e.kind == KIND_BLK_LST;
}

template <class F>
void ForEachInside(const FLENT& c, F f) {
    for (FLENT* e = c.kind == KIND_BLK ? c.FirstChild() : c.FirstMember(); e != nullptr;
         e = e->next)
        f(*e);
}

// An entry the writer leaves out: an array without elements, a list
// without members.
bool LeftOut(const FLENT& e) {
    switch (e.kind) {
        case KIND_INT:
            return static_cast<const FLENT_INT&>(e).count == 0;
        case KIND_LNG:
            return static_cast<const FLENT_LNG&>(e).count == 0;
        case KIND_FLT:
            return static_cast<const FLENT_FLT&>(e).count == 0;
        case KIND_DBL:
            return static_cast<const FLENT_DBL&>(e).count == 0;
        case KIND_BLK_LST:
            return e.FirstMember() == nullptr;
        default:
            return false;
    }
}

// The tag an entry comes back with.
uint32_t TagBack(const FLENT& e) {
    return e.kind == KIND_DBL && e.tag == 288 ? 290 : e.tag;
}

// Bytes of `e` that the writer leaves out: EncodedSize of every array
// without elements and nothing for an empty list (whose size is 0). The
// reader nests no deeper than its limit, so recursion is bounded.
uint32_t LeftOutBytes(FLENT& e, uint16_t variant) {
    if (e.kind == KIND_BLK_LST || e.kind == KIND_BLK) {
        uint32_t sum = 0;
        for (FLENT* c = e.kind == KIND_BLK ? e.FirstChild() : e.FirstMember(); c != nullptr;
             c = c->next)
            sum += LeftOutBytes(*c, variant);
        return sum;
    }
    return LeftOut(e) ? e.EncodedSize(variant) : 0;
}

struct TreeFacts {
    uint32_t depth = 0;
    bool double288 = false;
    bool sharedTag = false;
};

void Survey(const FLENT& e, uint32_t level, TreeFacts& f) {
    if (e.kind == KIND_BLK && level > f.depth) f.depth = level;
    if (e.kind == KIND_DBL && e.tag == 288) f.double288 = true;
    if (e.kind == KIND_BLK) {
        std::bitset<1024> seen;
        ForEachInside(e, [&](const FLENT& c) {
            if (LeftOut(c)) return;
            const uint32_t t = TagBack(c) & 1023;
            if (seen[t]) f.sharedTag = true;
            seen[t] = true;
        });
    }
    if (IsContainer(e)) {
        const uint32_t inner = e.kind == KIND_BLK ? level + 1 : level;
        ForEachInside(e, [&](const FLENT& c) { Survey(c, inner, f); });
    }
}

// Every field the writer reads, hashed: tells whether a write left the tree
// as it was.
class Hasher {
  public:
    void Entry(const FLENT& e) {
        Mix(e.kind);
        Mix(e.tag);
        switch (e.kind) {
            case KIND_BLK: {
                const auto& b = static_cast<const FLENT_BLK&>(e);
                Mix(b.nameLength);
                if (b.name != nullptr) Bytes(b.name, b.nameLength);
                Bytes(b.userBytes, 8);
                Mix(b.blockNumber);
                ForEachInside(e, [&](const FLENT& c) { Entry(c); });
                break;
            }
            case KIND_BLK_LST:
                Mix(static_cast<const FLENT_BLK_LST&>(e).count);
                ForEachInside(e, [&](const FLENT& c) { Entry(c); });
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
            default: {
                const auto& s = static_cast<const FLENT_STR&>(e);
                Mix(s.length);
                if (s.data != nullptr) Bytes(s.data, s.length);
                break;
            }
        }
    }
    uint64_t value() const { return h_; }

  private:
    void Mix(uint64_t v) {
        h_ = (h_ ^ v) * 0x9E3779B97F4A7C15ull;
        h_ ^= h_ >> 29;
    }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            Mix(b[i]);
    }
    template <class A>
    void Array(const A& a) {
        Mix(a.count);
        if (a.data != nullptr) Bytes(a.data, size_t{a.count} * sizeof(*a.data));
    }
    uint64_t h_ = 0;
};

uint64_t HashOf(const FLENT& e) {
    Hasher h;
    h.Entry(e);
    return h.value();
}

// ------------------------------------------------------------ comparing

class Comparer {
  public:
    explicit Comparer(Problems& p) : p_(p) {}
    // Whether a distinct list came back with fewer members.
    bool listShrank() const { return listShrank_; }

    void Block(const FLENT_BLK& a, const FLENT_BLK& b, const std::string& at) {
        if (a.nameLength != b.nameLength ||
            (a.nameLength != 0 && std::memcmp(a.name, b.name, a.nameLength) != 0))
            p_.Add(at + ": the name differs");
        if (std::memcmp(a.userBytes, b.userBytes, 8) != 0) p_.Add(at + ": user bytes differ");
        std::vector<const FLENT*> want;
        std::bitset<1024> seen;
        bool shared = false;
        ForEachInside(a, [&](const FLENT& c) {
            if (LeftOut(c)) return;
            const uint32_t t = TagBack(c) & 1023;
            shared = shared || seen[t];
            seen[t] = true;
            want.push_back(&c);
        });
        // Children that share a tag come back merged: the block goes no
        // further. Its number may then be inferred from other children.
        if (shared) return;
        // Numbers above 1023 are not written; the reader infers them again.
        if (a.blockNumber != b.blockNumber) p_.Add(at + ": the block number differs");
        std::vector<const FLENT*> got;
        ForEachInside(b, [&](const FLENT& c) { got.push_back(&c); });
        if (want.size() != got.size()) {
            p_.Add(at + ": " + std::to_string(want.size()) + " children written, " +
                   std::to_string(got.size()) + " read back");
            return;
        }
        for (size_t i = 0; i < want.size(); ++i)
            Entry(*want[i], *got[i], at + "/" + std::to_string(i));
    }

  private:
    void Entry(const FLENT& a, const FLENT& b, const std::string& at) {
        if (TagBack(a) != b.tag || a.kind != b.kind) {
            p_.Add(at + ": " + Name(a) + " came back as " + Name(b));
            return;
        }
        switch (a.kind) {
            case KIND_BLK:
                Block(static_cast<const FLENT_BLK&>(a), static_cast<const FLENT_BLK&>(b), at);
                break;
            case KIND_BLK_LST:
                List(static_cast<const FLENT_BLK_LST&>(a), static_cast<const FLENT_BLK_LST&>(b),
                     at);
                break;
            case KIND_INT:
                Array(static_cast<const FLENT_INT&>(a), static_cast<const FLENT_INT&>(b), at);
                break;
            case KIND_LNG:
                Array(static_cast<const FLENT_LNG&>(a), static_cast<const FLENT_LNG&>(b), at);
                break;
            case KIND_FLT:
                Array(static_cast<const FLENT_FLT&>(a), static_cast<const FLENT_FLT&>(b), at);
                break;
            case KIND_DBL:
                Array(static_cast<const FLENT_DBL&>(a), static_cast<const FLENT_DBL&>(b), at);
                break;
            default:
                String(static_cast<const FLENT_STR&>(a), static_cast<const FLENT_STR&>(b), at);
                break;
        }
    }

    void List(const FLENT_BLK_LST& a, const FLENT_BLK_LST& b, const std::string& at) {
        std::vector<const FLENT*> want, got;
        ForEachInside(a, [&](const FLENT& c) { want.push_back(&c); });
        ForEachInside(b, [&](const FLENT& c) { got.push_back(&c); });
        if (want.size() != got.size()) {
            // Members of a distinct list that differed only in what the
            // format leaves out come back equal, and one is dropped.
            if (a.tag == TAG_DISTINCT_LIST && got.size() < want.size()) {
                listShrank_ = true;
                return;
            }
            p_.Add(at + ": " + std::to_string(want.size()) + " members written, " +
                   std::to_string(got.size()) + " read back");
            return;
        }
        for (size_t i = 0; i < want.size(); ++i)
            Block(static_cast<const FLENT_BLK&>(*want[i]), static_cast<const FLENT_BLK&>(*got[i]),
                  at + "/m" + std::to_string(i));
    }

    template <class A>
    void Array(const A& a, const A& b, const std::string& at) {
        if (a.count != b.count) {
            p_.Add(at + ": count " + std::to_string(a.count) + " came back as " +
                   std::to_string(b.count));
            return;
        }
        if (std::memcmp(a.data, b.data, size_t{a.count} * sizeof(*a.data)) != 0)
            p_.Add(at + ": the elements' bits differ");
    }

    void String(const FLENT_STR& a, const FLENT_STR& b, const std::string& at) {
        if (a.length != b.length) {
            p_.Add(at + ": length " + std::to_string(a.length) + " came back as " +
                   std::to_string(b.length));
            return;
        }
        if (a.length == 0) return;
        if (b.data == nullptr) {
            p_.Add(at + ": the bytes did not come back");
            return;
        }
        // A blob that only reserved its room comes back as zeros.
        bool same = true;
        for (uint32_t i = 0; i < a.length && same; ++i)
            same = b.data[i] == (a.data != nullptr ? a.data[i] : '\0');
        if (!same) p_.Add(at + ": the bytes differ");
    }

    Problems& p_;
    bool listShrank_ = false;
};

// ------------------------------------------------------------ writing

struct WriteResult {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint16_t, uint16_t>> diags;
    std::vector<uint16_t> diagTags;
    bool ok = false;
    uint64_t attempts = 0;  // allocation attempts during the write
};

WriteResult Write(FLENT_BLK& root, uint16_t variant, uint32_t key) {
    WriteResult r;
    VectorSink sink;
    FLENT_IO io;
    io.InitUser(&sink, key, variant);
    const alloc_test::Stats before = alloc_test::Get();
    r.ok = WriteStream(io, HEADER_WORDS, root);
    const alloc_test::Stats after = alloc_test::Get();
    r.attempts = after.allocations + after.failures - before.allocations - before.failures;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next) {
        r.diags.push_back({e->severity, e->code});
        r.diagTags.push_back(e->arg1);
    }
    io.Done();
    r.bytes = std::move(sink.bytes);
    return r;
}

void OneLayout(FLENT_BLK& tree, const TreeFacts& facts, uint16_t variant, uint32_t key, Problems& p,
               RoundTripOutcome& out) {
    const uint64_t hashBefore = HashOf(tree);
    const uint32_t size = tree.EncodedSize(variant);
    const uint32_t leftOut = LeftOutBytes(tree, variant);
    const uint64_t written = WrittenSize(tree, variant);
    const WriteResult w = Write(tree, variant, key);
    out.bytesWritten[variant] = w.bytes.size();
    if (w.attempts != w.diags.size())
        p.Add(std::to_string(w.attempts) + " allocations for " + std::to_string(w.diags.size()) +
              " diagnostics");
    if (HashOf(tree) != hashBefore) p.Add("the write changed the tree");
    if (!w.ok || !w.diags.empty()) {
        std::string list;
        for (const auto& [s, c] : w.diags)
            list += " (" + std::to_string(s) + ", " + std::to_string(c) + ")";
        p.Add("the write failed or raised diagnostics:" + list);
        return;
    }
    if (uint64_t{28} + size - leftOut != w.bytes.size())
        p.Add("EncodedSize " + std::to_string(size) + " - " + std::to_string(leftOut) +
              " left out + 28 for " + std::to_string(w.bytes.size()) + " bytes written");
    if (uint64_t{28} + written != w.bytes.size())
        p.Add("WrittenSize " + std::to_string(written) + " + 28 for " +
              std::to_string(w.bytes.size()) + " bytes written");

    // Read back, compare, and write again until the bytes settle.
    std::vector<uint8_t> bytes = w.bytes;
    bool mustSettleAtOnce = !facts.double288 && !facts.sharedTag;
    for (int round = 0; round < SETTLE_ROUNDS; ++round) {
        ReadTree back = Read(bytes.data(), bytes.size(), true);
        if (back.root == nullptr) {
            p.Add("the written stream does not read back");
            return;
        }
        // Children that share a tag meet again on reading: the repeat, and
        // the attribute words of a block read into an earlier one, are told.
        // A tree as deep as the reader goes holds an empty block one level
        // below its limit: read back, the reader refuses it again, alone.
        bool cleanRead = !back.failed || facts.depth > MAX_BLOCK_DEPTH;
        size_t tooDeep = 0;
        for (const auto& [s, c] : back.diags) {
            if (s == SEV_ERROR && c == DIAG_NESTED_TOO_DEEP) {
                ++tooDeep;
                continue;
            }
            const bool merge = c == DIAG_TAG_REPEATED || c == DIAG_USER_BYTE_REPEATED ||
                               c == DIAG_BLOCK_NUMBER_REPEATED || c == DIAG_BLOCK_NAME_REPEATED;
            cleanRead = cleanRead && merge && !mustSettleAtOnce;
        }
        if (facts.depth > MAX_BLOCK_DEPTH && !(back.failed && tooDeep == 1))
            p.Add("the tree nested as deep as the reader goes did not read back with one 43");
        if (facts.depth <= MAX_BLOCK_DEPTH && tooDeep != 0) cleanRead = false;
        if (!cleanRead) p.Add("reading the written stream back raised diagnostics");
        if (back.key != key) p.Add("the key did not come back");
        if (round == 0) {
            Comparer compare(p);
            compare.Block(tree, *back.root, "root");
            if (compare.listShrank()) {
                mustSettleAtOnce = false;
                out.formatChanged = true;
            }
        }
        const WriteResult again = Write(*back.root, variant, key);
        if (!again.ok || !again.diags.empty()) p.Add("writing the tree read back failed");
        if (uint64_t{28} + back.root->EncodedSize(variant) != again.bytes.size())
            p.Add("EncodedSize of the tree read back is not its bytes");
        if (uint64_t{28} + WrittenSize(*back.root, variant) != again.bytes.size())
            p.Add("WrittenSize of the tree read back is not its bytes");
        if (again.bytes == bytes) return;
        if (mustSettleAtOnce) {
            p.Add("writing the tree read back gives other bytes");
            return;
        }
        out.formatChanged = true;
        bytes = again.bytes;
    }
    p.Add("the bytes do not settle");
}

}  // namespace

RoundTripOutcome RoundTrip(const uint8_t* stream, size_t size, uint64_t failNth) {
    RoundTripOutcome out;
    Problems problems(&out.problems);
    alloc_test::Reset();
    const uint64_t held = alloc_test::Get().outstanding;
    {
        ReadTree first = Read(stream, size, false, failNth);
        if (first.root != nullptr) {
            out.treeRead = true;
            TreeFacts facts;
            Survey(*first.root, 1, facts);
            out.tooDeep = facts.depth > MAX_BLOCK_DEPTH;
            out.formatChanged = facts.double288 || facts.sharedTag;
            for (uint16_t variant : {0, 1, 2}) {
                // The stream's own key, and another one in layout 1.
                const uint32_t key = variant == 1 ? first.key ^ OTHER_KEY : first.key;
                problems.SetPrefix("layout " + std::to_string(variant) + ": ");
                OneLayout(*first.root, facts, variant, key, problems, out);
            }
        }
    }
    problems.SetPrefix("");
    if (alloc_test::Get().outstanding != held)
        problems.Add("seam storage still held after the round trip");
    return out;
}

std::vector<std::string> CheckRoundTripInput(const uint8_t* data, size_t size) {
    if (size < CONTROL_BYTES) return {};
    // The allocation to refuse is named as for the read target.
    const uint64_t failNth = DecodeControl(data[0], data[1]).failNth;
    return RoundTrip(data + CONTROL_BYTES, size - CONTROL_BYTES, failNth).problems;
}

}  // namespace flent::fuzz
