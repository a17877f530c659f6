// SPDX-License-Identifier: Apache-2.0
// Every sample stream of the repository (the examples and the fuzz seeds and
// regressions), whole and cut after every byte, through three pairs that
// must agree: the sizes-table library's exports, flent_sizes_table over a
// file and flent_sizes_table_memory over the same bytes; and a memory read
// against a read from a caller's function handing out small pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flent/flent_c.h"
#include "tests/temp_dir_helpers.h"
#include "tools/flent-sizes/sizes_library.h"

namespace flent::test {
namespace {

namespace fs = std::filesystem;

// Runs damaged and whole sample streams through different entry points of the library and fails
// when two of them disagree, so no expected values are kept here. Samples finds the streams,
// ReadAll loads one, and both tests then work on its prefixes, from no bytes up to the full
// length. The first test asks the sizes questions through AskC, which folds a two-call exchange
// into one comparable CAnswer. The second builds one tree from memory and one through ReadPieces,
// then compares status, header, diagnostics and, when there is a root, the entries by way of Same.
std::string ReadAll(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The sample files, in a fixed order.
std::vector<fs::path> Samples() {
    std::vector<fs::path> out;
    const fs::path root(FLENT_SAMPLES_DIR);
    // Both folders must exist: the iterator made from a path throws when it cannot open the
    // directory.
    for (const fs::path& dir : {root / "examples", root / "fuzz"}) {
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".flent" || ext == ".bin")) out.push_back(e.path());
        }
    }
    // Directory iteration has no specified order. Sorting keeps the few mismatches that get
    // printed the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// The answer and text of one sizes question through the C interface.
struct CAnswer {
    // Holds the first call's status, or the second's when only the second failed.
    flent_status status;
    int32_t answer;
    std::string text;
    bool operator==(const CAnswer&) const = default;
};
std::ostream& operator<<(std::ostream& os, const CAnswer& a) {
    return os << "{status " << a.status << ", answer " << a.answer << ", \"" << a.text << "\"}";
}

// Asks twice, as a host would: first with no buffer to learn the size, then with a buffer of
// exactly that size. For the text "rows" the first call sets needed to 5, zero byte included, and
// the second fills 5 bytes.
template <class Ask>
CAnswer AskC(Ask ask) {
    CAnswer a{};
    size_t needed = 0;
    a.status = ask(&a.answer, nullptr, 0, &needed);
    std::string buf(needed, '\0');
    const flent_status second = ask(&a.answer, buf.data(), buf.size(), &needed);
    // A failure of the size query is kept. A second call that fails after a good first one
    // replaces FLENT_OK, so the disagreement shows up in the comparison.
    if (second != a.status && a.status == FLENT_OK) a.status = second;
    // Going through c_str() drops the terminating zero that needed counts, so 5 bytes become the 4
    // characters of "rows".
    a.text = std::string(buf.c_str());
    return a;
}

TEST(CInterfaceSamples, SizesFromBytesAnswerAsTheFileAndTheExports) {
    tools::SizesLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(FLENT_SIZES_LIBRARY, &error)) << error;
    TempDir dir("capi-samples");
    const std::string path = dir.Path("sample.bin");
    const std::vector<fs::path> samples = Samples();
    // Without a lower bound, a wrong or nearly empty samples folder would let the test pass having
    // compared next to nothing.
    ASSERT_GE(samples.size(), 20u);
    uint64_t cases = 0;
    uint64_t mismatches = 0;
    for (const fs::path& sample : samples) {
        const std::string bytes = ReadAll(sample);
        // The bound is inclusive, so a sample of n bytes gives n + 1 cases: the empty stream
        // first, the whole one last.
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            const std::string part = bytes.substr(0, cut);
            // Must come before the questions below, since the exports and both file questions read
            // this path.
            dir.Write("sample.bin", part);
            ++cases;
            const tools::SizesAnswer exports = lib.Ask(path.c_str());
            const CAnswer fileTable = AskC([&](int32_t* a, char* t, size_t n, size_t* need) {
                return flent_sizes_table(path.c_str(), a, t, n, need);
            });
            const CAnswer memTable = AskC([&](int32_t* a, char* t, size_t n, size_t* need) {
                return flent_sizes_table_memory(part.data(), part.size(), a, t, n, need);
            });
            const CAnswer fileData = AskC([&](int32_t* a, char* t, size_t n, size_t* need) {
                return flent_sizes_data(path.c_str(), a, t, n, need);
            });
            const CAnswer memData = AskC([&](int32_t* a, char* t, size_t n, size_t* need) {
                return flent_sizes_data_memory(part.data(), part.size(), a, t, n, need);
            });
            // File and memory must agree in status, answer and text. The exports are compared by
            // answer and text only. With file equal to memory, comparing the exports with the file
            // side covers the memory side too.
            const bool same = fileTable == memTable && fileData == memData &&
                              fileTable.answer == exports.table && fileTable.text == exports.text &&
                              fileData.answer == exports.dataLength &&
                              fileData.text == exports.data;
            // The increment runs only for a mismatch, so the total stays exact while just the
            // first five are printed.
            if (!same && ++mismatches <= 5) {
                ADD_FAILURE() << sample.filename() << " cut at " << cut << ": exports "
                              << exports.table << " \"" << exports.text << "\" "
                              << exports.dataLength << " \"" << exports.data << "\", file "
                              << fileTable << " " << fileData << ", memory " << memTable << " "
                              << memData;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << cases << " streams";
}

// Hands out a stream in pieces of 1 to 7 bytes, in a fixed irregular order.
struct Pieces {
    // Not owned: the string must outlive the read and stay unchanged during it.
    const std::string* bytes;
    // Never passes bytes->size(), which keeps the subtraction in ReadPieces from wrapping around.
    size_t pos = 0;
    unsigned step = 0;
};
// Given room for more, a 10-byte stream comes out as 3, 1 and 6 bytes (the step of 7 is clipped to
// what is left), then 0. Every step is at least 1, so a request for one byte or more gets 0 only
// at the end of the stream.
size_t ReadPieces(void* user, void* buffer, size_t size) {
    static constexpr size_t STEPS[] = {3, 1, 7, 2, 5, 1, 4, 6};
    auto* p = static_cast<Pieces*>(user);
    size_t n = STEPS[p->step++ % 8];
    if (n > size) n = size;
    if (n > p->bytes->size() - p->pos) n = p->bytes->size() - p->pos;
    std::memcpy(buffer, p->bytes->data() + p->pos, n);
    p->pos += n;
    return n;
}

// Strictly the same tree: kinds, tags, counts, data, names, numbers, user
// bytes and the same children in the same order.
bool Same(const flent_entry* a, const flent_entry* b) {
    if (flent_entry_kind(a) != flent_entry_kind(b) || flent_entry_tag(a) != flent_entry_tag(b) ||
        flent_entry_count(a) != flent_entry_count(b))
        return false;
    size_t na = 0;
    size_t nb = 0;
    // Passing no buffer asks for the length alone. Blocks answer with an error here and are
    // compared by name, number, user bytes and children instead.
    if (flent_entry_data(a, nullptr, 0, &na) == FLENT_OK) {
        std::string da(na, '\0');
        std::string db(na, '\0');
        // Has to precede the copies: db was sized from a's length, so the two lengths must be
        // known to be equal first.
        if (flent_entry_data(b, nullptr, 0, &nb) != FLENT_OK || na != nb) return false;
        flent_entry_data(a, da.data(), da.size(), &na);
        flent_entry_data(b, db.data(), db.size(), &nb);
        // Comparing std::string covers zero bytes inside the data, where strcmp would stop early.
        if (da != db) return false;
    }
    // Other kinds have no name, number or user bytes to ask for.
    if (flent_entry_kind(a) == FLENT_KIND_BLK) {
        char sa[1100];
        char sb[1100];
        uint16_t ua = 0;
        uint16_t ub = 0;
        uint8_t ba[8];
        uint8_t bb[8];
        flent_entry_name(a, sa, sizeof sa, nullptr);
        flent_entry_name(b, sb, sizeof sb, nullptr);
        flent_entry_number(a, &ua);
        flent_entry_number(b, &ub);
        flent_entry_user_bytes(a, ba);
        flent_entry_user_bytes(b, bb);
        if (std::strcmp(sa, sb) != 0 || ua != ub || std::memcmp(ba, bb, 8) != 0) return false;
    }
    const flent_entry* ca = flent_entry_first_child(a);
    const flent_entry* cb = flent_entry_first_child(b);
    for (; ca != nullptr && cb != nullptr; ca = flent_entry_next(ca), cb = flent_entry_next(cb))
        if (!Same(ca, cb)) return false;
    // The loop ends when either side runs out, so both must be at their end; otherwise one has
    // extra children.
    return ca == nullptr && cb == nullptr;
}

std::vector<flent_diag> Diags(const flent_tree* tree) {
    std::vector<flent_diag> out(flent_tree_diag_count(tree));
    for (size_t i = 0; i < out.size(); ++i)
        flent_tree_diag(tree, i, &out[i]);
    return out;
}
// Order matters, as entries are paired by index. The message text is left out of the comparison.
bool SameDiags(const flent_tree* a, const flent_tree* b) {
    const std::vector<flent_diag> da = Diags(a);
    const std::vector<flent_diag> db = Diags(b);
    if (da.size() != db.size()) return false;
    for (size_t i = 0; i < da.size(); ++i) {
        if (da[i].severity != db[i].severity || da[i].code != db[i].code ||
            da[i].arg1 != db[i].arg1 || da[i].arg2 != db[i].arg2)
            return false;
    }
    return true;
}

TEST(CInterfaceSamples, CallbackReadsAsMemory) {
    uint64_t cases = 0;
    uint64_t mismatches = 0;
    for (const fs::path& sample : Samples()) {
        const std::string bytes = ReadAll(sample);
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            const std::string part = bytes.substr(0, cut);
            // The second way of reading leaves out some of the root's children, so both the
            // complete and the reduced tree are checked.
            for (const uint32_t flags : {0u, uint32_t{FLENT_READ_AS_EXPORTS}}) {
                ++cases;
                flent_tree* mem = nullptr;
                flent_tree* cb = nullptr;
                // Made anew for each read, because a read moves pos and step on.
                Pieces pieces{&part};
                const flent_status a =
                    flent_tree_read_memory_ex(part.data(), part.size(), flags, &mem);
                const flent_status b = flent_tree_read_callback(ReadPieces, &pieces, flags, &cb);
                uint32_t wa[6] = {};
                uint32_t wb[6] = {};
                flent_tree_header(mem, wa);
                flent_tree_header(cb, wb);
                // Evaluated ahead of the Same call below, so that Same is never handed one null
                // root and one real one.
                const bool rootsAlike =
                    (flent_tree_root(mem) == nullptr) == (flent_tree_root(cb) == nullptr);
                const bool same = a == b && rootsAlike &&
                                  flent_tree_failed(mem) == flent_tree_failed(cb) &&
                                  flent_tree_max_severity(mem) == flent_tree_max_severity(cb) &&
                                  flent_tree_refusal(mem) == flent_tree_refusal(cb) &&
                                  flent_tree_variant(mem) == flent_tree_variant(cb) &&
                                  std::memcmp(wa, wb, sizeof wa) == 0 && SameDiags(mem, cb) &&
                                  (flent_tree_root(mem) == nullptr ||
                                   Same(flent_tree_root(mem), flent_tree_root(cb)));
                if (!same && ++mismatches <= 5) {
                    ADD_FAILURE() << sample.filename() << " cut at " << cut << ", flags " << flags
                                  << ": status " << a << " / " << b << ", diagnostics "
                                  << flent_tree_diag_count(mem) << " / "
                                  << flent_tree_diag_count(cb);
                }
                // Freed only after the failure message, which still asks both trees for their
                // diagnostic counts. A tree without a root has to be freed too.
                flent_tree_free(mem);
                flent_tree_free(cb);
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << cases << " reads";
}

}  // namespace
}  // namespace flent::test
