// SPDX-License-Identifier: Apache-2.0
// flent diff: two files compared entry by entry. The header first (layout
// variant and the six words), then the trees from the root down: a block's
// name, number, user bytes and children, which are paired by tag (the k-th
// child with a tag in one file with the k-th with that tag in the other), a
// list's members by position, an array's count and elements, a string's or
// blob's length and bytes. Entries of different kinds are one difference and
// are not compared further.
//
// Elements compare exactly: integers by value, floats and doubles by their
// bit pattern, so 0 and -0 differ and a NaN equals only a NaN of the same
// bits. With a tolerance (--rtol, --atol) two finite floats or doubles are
// equal when |a - b| <= atol + rtol * |b|; infinities and NaNs still need the
// same value (and a NaN the same bits).
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/flent/commands.h"
#include "tools/flent/kinds.h"
#include "tools/flent/report.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {
namespace {

using ojson = nlohmann::ordered_json;

// The limit counts raw bytes, taken before escaping, so the printed text can be longer than 64
// characters.
constexpr size_t BYTES_SHOWN = 64;

// One difference with both output forms ready. Differ::Add fills every field, and RunDiff later
// picks `text` or `json`, so a caller that rewords `text` leaves the JSON as Add built it.
struct Difference {
    std::string path;  // empty for the header
    std::string what;
    std::string text;  // the line after "PATH: "
    ojson json;
};

// Cuts first and escapes afterwards, so no escape is split. The dots stand outside the quotes and
// appear only when something was dropped: 64 bytes print whole, 65 print as the first 64 and
// "...".
std::string Quoted(std::string_view bytes) {
    std::string s = "\"" + EscapeBytes(bytes.substr(0, BYTES_SHOWN)) + "\"";
    if (bytes.size() > BYTES_SHOWN) s += "...";
    return s;
}

template <class T>
std::string Plain(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        return ValueText(v);
    } else {
        return std::to_string(v);
    }
}

// Returns ojson rather than T because the branches give different JSON types: a number, or a
// string with the bit pattern when JsonDecimal has no decimal form to offer.
template <class T>
ojson JsonValue(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        const std::string d = JsonDecimal(v);
        if (d.empty()) return BitPattern(v);
        return v;
    } else {
        return v;
    }
}

// Compares the stored bytes because == would hold 0 and -0 equal and a NaN different from itself.
template <class T>
bool SameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Walks both trees side by side, depth first, and appends to `found` as it goes. Several methods
// reword `found.back().text` right after calling Add, so nothing may be appended between those two
// steps.
class Differ {
  public:
    explicit Differ(const DiffOptions& o) : o_(o) {}

    // In the order of the walk, which is also the order of output. RunDiff takes an empty list to
    // mean that the files are the same.
    std::vector<Difference> found;

    void Header(const StreamHeader& a, const StreamHeader& b) {
        if (!o_.ignoreVariant && a.variant != b.variant)
            Add("", "variant", std::to_string(a.variant), std::to_string(b.variant), a.variant,
                b.variant);
        for (int i = 0; i < 6; ++i) {
            // Index 2 is the key, shown to the user as word 3, since the words are numbered from 1
            // in the output.
            if (i == 2 && o_.ignoreKey) continue;
            if (a.words[i] == b.words[i]) continue;
            const std::string what =
                "header word " + std::to_string(i + 1) + (i == 2 ? " (key)" : "");
            Add("", what, Hex32(a.words[i]), Hex32(b.words[i]), a.words[i], b.words[i]);
            // RunDiff prints "header: " before a difference without a path, so the leading "header
            // " (7 characters) is cut here to avoid saying it twice. The JSON "what" keeps the
            // full wording.
            found.back().text = found.back().text.substr(7);  // "header: word 3 ..."
        }
    }

    void Entry(const FLENT& a, const FLENT& b, const std::string& path) {
        // The casts below pick the type from a.kind alone, so they hold for `b` only once the
        // kinds are known to be equal.
        if (a.kind != b.kind) {
            Add(path, "kind", KindName(a.kind), KindName(b.kind), KindName(a.kind),
                KindName(b.kind));
            return;
        }
        switch (a.kind) {
            case KIND_BLK:
                Block(static_cast<const FLENT_BLK&>(a), static_cast<const FLENT_BLK&>(b), path);
                break;
            case KIND_BLK_LST:
                List(static_cast<const FLENT_BLK_LST&>(a), static_cast<const FLENT_BLK_LST&>(b),
                     path);
                break;
            case KIND_INT:
                Array(static_cast<const FLENT_INT&>(a), static_cast<const FLENT_INT&>(b), path);
                break;
            case KIND_LNG:
                Array(static_cast<const FLENT_LNG&>(a), static_cast<const FLENT_LNG&>(b), path);
                break;
            case KIND_FLT:
                Array(static_cast<const FLENT_FLT&>(a), static_cast<const FLENT_FLT&>(b), path);
                break;
            case KIND_DBL:
                Array(static_cast<const FLENT_DBL&>(a), static_cast<const FLENT_DBL&>(b), path);
                break;
            // Strings and blobs share FLENT_STR. A kind added without a case of its own would also
            // be cast to it here.
            default:
                Bytes(static_cast<const FLENT_STR&>(a), static_cast<const FLENT_STR&>(b), path);
                break;
        }
    }

  private:
    // The texts are for the printed line, while `a` and `b` keep their own JSON types, so numbers
    // stay numbers there. Keys in `extra` follow the fixed ones, and one with the same name as a
    // fixed key would replace its value.
    void Add(const std::string& path, const std::string& what, const std::string& aText,
             const std::string& bText, ojson a, ojson b, ojson extra = ojson::object()) {
        Difference d{path, what, what + ": " + aText + " vs " + bText, ojson::object()};
        d.json["path"] = path.empty() ? ojson(nullptr) : ojson(path);
        d.json["what"] = what;
        d.json["a"] = std::move(a);
        d.json["b"] = std::move(b);
        for (auto& [k, v] : extra.items())
            d.json[k] = v;
        found.push_back(std::move(d));
    }

    // The root is "/" itself, so its slash is dropped before a step is added: "/" and 5 give "/5",
    // then 7 gives "/5/7". Below a list member it reads "/5[0]/7".
    static std::string Child(const std::string& path, uint32_t tag) {
        return (path == "/" ? "" : path) + "/" + std::to_string(tag);
    }

    void Block(const FLENT_BLK& a, const FLENT_BLK& b, const std::string& path) {
        const std::string_view an(a.name != nullptr ? a.name : "", a.nameLength);
        const std::string_view bn(b.name != nullptr ? b.name : "", b.nameLength);
        if (an != bn)
            Add(path, "name", Quoted(an), Quoted(bn), ToDisplayUtf8(an), ToDisplayUtf8(bn));
        if (a.blockNumber != b.blockNumber)
            Add(path, "number", std::to_string(a.blockNumber), std::to_string(b.blockNumber),
                a.blockNumber, b.blockNumber);
        for (int s = 0; s < 8; ++s) {
            if (a.userBytes[s] != b.userBytes[s])
                Add(path, "user[" + std::to_string(s) + "]", std::to_string(a.userBytes[s]),
                    std::to_string(b.userBytes[s]), a.userBytes[s], b.userBytes[s]);
        }
        // The children are linked lists; the vectors give them indexes, which the pairing and the
        // order test below work with.
        std::vector<const FLENT*> as, bs;
        for (const FLENT* c = a.first; c != nullptr; c = c->next)
            as.push_back(c);
        for (const FLENT* c = b.first; c != nullptr; c = c->next)
            bs.push_back(c);
        // The k-th child of a tag in A goes with the k-th of that tag in B
        // (tags have 10 bits; B's children are queued by tag).
        std::vector<std::vector<size_t>> byTag(1024);
        for (size_t j = 0; j < bs.size(); ++j)
            byTag[bs[j]->tag & 0x3FF].push_back(j);
        // Counts how many of B's children with each tag are already paired, and so is the place in
        // that tag's queue to take from next.
        std::vector<size_t> nextOfTag(1024, 0);
        std::vector<bool> taken(bs.size(), false);
        std::vector<size_t> pairedAt;  // B's index of each paired child, in A's order
        for (const FLENT* c : as) {
            const uint32_t t = c->tag & 0x3FF;
            // With tags 5, 5, 7 in A and 7, 5 in B, the queue of 5 holds index 1 and that of 7
            // holds index 0. The first 5 takes index 1, the second finds its queue used up and is
            // only in A, and 7 takes index 0. `pairedAt` is then 1, 0.
            const bool paired = nextOfTag[t] < byTag[t].size();
            const size_t j = paired ? byTag[t][nextOfTag[t]++] : bs.size();
            const std::string p = Child(path, c->tag);
            if (!paired) {
                Add(p, "only in A", KindName(c->kind), "nothing", KindName(c->kind), nullptr);
                // Replaces Add's "... vs ..." wording, which does not suit an entry that has no
                // counterpart.
                found.back().text = std::string("only in A (") + KindName(c->kind) + ")";
                continue;
            }
            taken[j] = true;
            pairedAt.push_back(j);
            Entry(*c, *bs[j], p);
        }
        // What no child of A took is reported after all of A's children, in B's order.
        for (size_t j = 0; j < bs.size(); ++j) {
            if (taken[j]) continue;
            Add(Child(path, bs[j]->tag), "only in B", "nothing", KindName(bs[j]->kind), nullptr,
                KindName(bs[j]->kind));
            found.back().text = std::string("only in B (") + KindName(bs[j]->kind) + ")";
        }
        // Equal order means that B's indexes only rise. Children of one tag are paired in rising
        // order, so only children with different tags can cause a fall, and entries found on one
        // side alone do not count as a reordering. The first fall is enough: a block gets at most
        // one order difference.
        for (size_t i = 1; i < pairedAt.size(); ++i) {
            if (pairedAt[i] < pairedAt[i - 1]) {
                // The JSON lists the tags of all children on each side, unpaired ones included.
                // The printed line gets fixed words instead.
                Add(path, "order", "", "", TagOrder(as), TagOrder(bs));
                found.back().text = "children in another order";
                break;
            }
        }
    }

    static ojson TagOrder(const std::vector<const FLENT*>& entries) {
        ojson tags = ojson::array();
        for (const FLENT* e : entries)
            tags.push_back(e->tag);
        return tags;
    }

    void List(const FLENT_BLK_LST& a, const FLENT_BLK_LST& b, const std::string& path) {
        size_t na = 0, nb = 0;
        for (const FLENT* m = a.first; m != nullptr; m = m->next)
            ++na;
        for (const FLENT* m = b.first; m != nullptr; m = m->next)
            ++nb;
        if (na != nb) Add(path, "members", std::to_string(na), std::to_string(nb), na, nb);
        size_t i = 0;
        // Stops at the end of the shorter list, so surplus members show only in the count above.
        // Pairing is by position: a member inserted at the front shifts every later pair.
        for (const FLENT *ma = a.first, *mb = b.first; ma != nullptr && mb != nullptr;
             ma = ma->next, mb = mb->next, ++i)
            Entry(*ma, *mb, path + "[" + std::to_string(i) + "]");
    }

    template <class T>
    bool Same(T a, T b) const {
        if constexpr (std::is_floating_point_v<T>) {
            // This must come before the finite test, which would otherwise reject equal infinities
            // and NaNs with the same bits.
            if (SameBits(a, b)) return true;
            if (!o_.tolerance || !std::isfinite(a) || !std::isfinite(b)) return false;
            // The relative part scales with b alone, so swapping the files can change the answer.
            // With rtol 0.1 and atol 0, 100 against 111 passes (11 <= 11.1), but 111 against 100
            // does not (11 > 10).
            return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <=
                   o_.atol + o_.rtol * std::fabs(static_cast<double>(b));
        } else {
            return a == b;
        }
    }

    template <class A>
    void Array(const A& a, const A& b, const std::string& path) {
        if (a.count != b.count)
            Add(path, "count", std::to_string(a.count), std::to_string(b.count), a.count, b.count);
        const uint32_t n = a.count < b.count ? a.count : b.count;
        if (a.data == nullptr || b.data == nullptr) return;
        uint32_t differing = 0, first = 0;
        // Runs on past the first mismatch to count them all, but the array yields a single
        // difference. For 1, 2, 3, 4 against 1, 9, 3, 8, 5 the count differs, n is 4, `differing`
        // ends at 2 and `first` at 1.
        for (uint32_t i = 0; i < n; ++i) {
            if (Same(a.data[i], b.data[i])) continue;
            if (differing++ == 0) first = i;
        }
        if (differing == 0) return;
        Add(path, "elements", Plain(a.data[first]), Plain(b.data[first]), JsonValue(a.data[first]),
            JsonValue(b.data[first]),
            {{"differing", differing}, {"compared", n}, {"first", first}});
        // The example above prints as "elements: 2 of 4 differ, first [1]: 2 vs 9".
        found.back().text = "elements: " + std::to_string(differing) + " of " + std::to_string(n) +
                            " differ, first [" + std::to_string(first) +
                            "]: " + Plain(a.data[first]) + " vs " + Plain(b.data[first]);
    }

    void Bytes(const FLENT_STR& a, const FLENT_STR& b, const std::string& path) {
        if (a.length != b.length)
            Add(path, "length", std::to_string(a.length), std::to_string(b.length), a.length,
                b.length);
        // No data with a nonzero length marks a blob that only reserves bytes; no data with length
        // 0 is simply empty. Two reserved blobs can differ in length alone.
        const bool ar = a.data == nullptr && a.length != 0;
        const bool br = b.data == nullptr && b.length != 0;
        if (ar || br) {
            if (ar != br)
                Add(path, "data", ar ? "reserved" : "bytes", br ? "reserved" : "bytes",
                    ar ? "reserved" : "bytes", br ? "reserved" : "bytes");
            return;
        }
        const std::string_view av(a.data != nullptr ? a.data : "", a.length);
        const std::string_view bv(b.data != nullptr ? b.data : "", b.length);
        const size_t n = av.size() < bv.size() ? av.size() : bv.size();
        size_t at = 0;
        while (at < n && av[at] == bv[at])
            ++at;
        if (at == n) return;  // one is the other cut short: the length said it
        // Shows both sides from the first mismatch on: "abcd" against "abXd" gives offset 2 with
        // "cd" and "Xd".
        Add(path, "bytes", Quoted(av.substr(at)), Quoted(bv.substr(at)),
            ToDisplayUtf8(av.substr(at, BYTES_SHOWN)), ToDisplayUtf8(bv.substr(at, BYTES_SHOWN)),
            {{"offset", at}});
        found.back().text = "bytes from offset " + std::to_string(at) + ": " +
                            Quoted(av.substr(at)) + " vs " + Quoted(bv.substr(at));
    }

    // Held by reference, so the options must outlive the Differ.
    const DiffOptions& o_;
};

// Reads one side; false after saying why it cannot be compared.
bool ReadSide(const std::string& file, ReadMode mode, StreamRead* read) {
    *read = ReadStreamFile(file, mode);
    if (!read->readable) {
        ComplainUnreadable(file, *read);
        return false;
    }
    return true;
}

}  // namespace

int RunDiff(const std::string& a, const std::string& b, const DiffOptions& options, ReadMode mode) {
    StreamRead ra, rb;
    const bool readA = ReadSide(a, mode, &ra);
    const bool readB = ReadSide(b, mode, &rb);
    // Both sides are read before this test, so two unreadable files are both reported in one run.
    // EXIT_FILE is the answer for files that differ, so a failed read returns EXIT_USAGE.
    if (!readA || !readB) return EXIT_USAGE;
    Differ differ(options);
    differ.Header(ra.header, rb.header);
    differ.Entry(*ra.root, *rb.root, "/");
    const bool differ_ = !differ.found.empty();
    if (options.json) {
        ojson doc;
        doc["a"] = ToDisplayUtf8(a);
        doc["b"] = ToDisplayUtf8(b);
        doc["same"] = !differ_;
        // Brief shortens only the output; the comparison has still run in full.
        if (!options.brief) {
            doc["differences"] = ojson::array();
            for (const Difference& d : differ.found)
                doc["differences"].push_back(d.json);
        }
        Out(doc.dump(2) + "\n");
    } else if (options.brief) {
        if (differ_) Out(a + " and " + b + " differ\n");
    } else {
        std::string out;
        for (const Difference& d : differ.found)
            out += (d.path.empty() ? std::string("header") : d.path) + ": " + d.text + "\n";
        Out(out);
    }
    // What was compared is what could be read; a damaged side leaves the
    // answer in doubt.
    NoteDamage(a, ra);
    NoteDamage(b, rb);
    // Takes precedence over the result: even when differences were found and printed, a side with
    // errors gives EXIT_USAGE.
    if (ra.HasErrors() || rb.HasErrors()) return EXIT_USAGE;
    return differ_ ? EXIT_FILE : EXIT_OK;
}

}  // namespace flent::tool
