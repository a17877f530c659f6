// SPDX-License-Identifier: Apache-2.0
#include "tests/tree_compare_helpers.h"

#include <cstring>
#include <vector>

namespace flent::test {
namespace {

// Only empty arrays and lists count here. A string or blob of length 0 and a block without
// children fall to the default and must still be found in the other tree.
bool LeftOutByWrite(const FLENT& e) {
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

std::string Name(const FLENT& e) {
    return "kind " + std::to_string(e.kind) + " tag " + std::to_string(e.tag);
}

// Entry picks the comparison by kind; Block and List gather their children for Pairwise, which
// calls Entry again one level down. An empty string means equal, and the first text that is not
// empty is passed up unchanged, which ends the walk.
class Compare {
  public:
    explicit Compare(WriteRules rules) : rules_(rules) {}

    std::string Entry(const FLENT& a, const FLENT& b, const std::string& at) {
        // Must come before the switch: the casts below choose the type of both entries from a.kind
        // alone.
        if (a.kind != b.kind || a.tag != b.tag) return at + ": " + Name(a) + " is " + Name(b);
        switch (a.kind) {
            case KIND_BLK:
                return Block(static_cast<const FLENT_BLK&>(a), static_cast<const FLENT_BLK&>(b),
                             at);
            case KIND_BLK_LST:
                return List(static_cast<const FLENT_BLK_LST&>(a),
                            static_cast<const FLENT_BLK_LST&>(b), at);
            case KIND_INT:
                return Array(static_cast<const FLENT_INT&>(a), static_cast<const FLENT_INT&>(b),
                             at);
            case KIND_LNG:
                return Array(static_cast<const FLENT_LNG&>(a), static_cast<const FLENT_LNG&>(b),
                             at);
            case KIND_FLT:
                return Array(static_cast<const FLENT_FLT&>(a), static_cast<const FLENT_FLT&>(b),
                             at);
            case KIND_DBL:
                return Array(static_cast<const FLENT_DBL&>(a), static_cast<const FLENT_DBL&>(b),
                             at);
            // Whatever kind has no case above is read as FLENT_STR, so a kind with another layout
            // needs its own case.
            default:
                return Text(static_cast<const FLENT_STR&>(a), static_cast<const FLENT_STR&>(b), at);
        }
    }

  private:
    std::string Block(const FLENT_BLK& a, const FLENT_BLK& b, const std::string& at) {
        // Equal lengths are established first, so memcmp stays within both names. Names of length
        // 0 match whatever their pointers are, but a missing name with a length above 0 is a
        // difference even when both sides lack it.
        if (a.nameLength != b.nameLength ||
            (a.nameLength != 0 &&
             (a.name == nullptr || b.name == nullptr || std::memcmp(a.name, b.name, a.nameLength))))
            return at + ": the name differs";
        // With the rule on, 1024 in `a` must be 0 in `b`, while 1023 must still be 1023.
        const bool wide = a.blockNumber > 1023 && rules_.wideNumbersDropped;
        if ((wide ? 0 : a.blockNumber) != b.blockNumber)
            return at + ": block number " + std::to_string(a.blockNumber) + " is " +
                   std::to_string(b.blockNumber);
        if (std::memcmp(a.userBytes, b.userBytes, sizeof a.userBytes) != 0)
            return at + ": the user bytes differ";
        std::vector<const FLENT*> want, got;
        // Only the wanted side is filtered. An empty array in `a` is passed over, but one in `b`
        // stays in `got` and shows up as a wrong number of children or a mismatched entry.
        for (const FLENT* c = a.first; c != nullptr; c = c->next) {
            if (!(rules_.leftOutSkipped && LeftOutByWrite(*c))) want.push_back(c);
        }
        for (const FLENT* c = b.first; c != nullptr; c = c->next)
            got.push_back(c);
        return Pairwise(want, got, at, "children");
    }

    std::string List(const FLENT_BLK_LST& a, const FLENT_BLK_LST& b, const std::string& at) {
        std::vector<const FLENT*> want, got;
        for (const FLENT* m = a.first; m != nullptr; m = m->next)
            want.push_back(m);
        for (const FLENT* m = b.first; m != nullptr; m = m->next)
            got.push_back(m);
        // The stored count is compared apart from the linked members, whose number Pairwise
        // checks, so a count that disagrees between the trees is reported even when the chains
        // match.
        if (a.count != b.count)
            return at + ": list count " + std::to_string(a.count) + " is " +
                   std::to_string(b.count);
        return Pairwise(want, got, at, "members");
    }

    std::string Pairwise(const std::vector<const FLENT*>& want,
                         const std::vector<const FLENT*>& got, const std::string& at,
                         const char* what) {
        // Keeps got[i] in range below, and makes a tree that merely lost its last children differ.
        if (want.size() != got.size())
            return at + ": " + std::to_string(want.size()) + " " + what + " are " +
                   std::to_string(got.size());
        for (size_t i = 0; i < want.size(); ++i) {
            // The index counts the entries kept in `want`: when a block's first child was skipped
            // as empty, its second one is reported as "root/0".
            std::string d = Entry(*want[i], *got[i], at + "/" + std::to_string(i));
            if (!d.empty()) return d;
        }
        return {};
    }

    template <class A>
    std::string Array(const A& a, const A& b, const std::string& at) {
        if (a.count != b.count)
            return at + ": count " + std::to_string(a.count) + " is " + std::to_string(b.count);
        const size_t bytes = size_t{a.count} * sizeof(*a.data);
        // Comes before the pointer checks, so with no elements it does not matter whether either
        // side has storage.
        if (bytes == 0) return {};
        if (a.data == nullptr || b.data == nullptr) {
            // At least one pointer is null here, so they are unequal exactly when one side alone
            // has data.
            if (a.data != b.data) return at + ": the elements are held on one side only";
            return {};
        }
        // Comparing bits is stricter than == for floats: 0.0 and -0.0 differ, yet a NaN matches a
        // NaN of the same bits.
        if (std::memcmp(a.data, b.data, bytes) != 0) return at + ": the elements' bits differ";
        return {};
    }

    std::string Text(const FLENT_STR& a, const FLENT_STR& b, const std::string& at) {
        if (a.length != b.length)
            return at + ": length " + std::to_string(a.length) + " is " + std::to_string(b.length);
        if (a.length == 0) return {};
        if (a.data == nullptr && b.data == nullptr) return {};
        // Works in one direction: `a` lacks storage, and `b` has it, since both being null
        // returned above. A blob of length 3 then matches the bytes 0, 0, 0; a string without
        // storage goes on to the check below and differs.
        if (a.data == nullptr && rules_.reservedAsZeros && a.kind == KIND_BSTR) {
            for (uint32_t i = 0; i < b.length; ++i) {
                if (b.data[i] != 0) return at + ": reserved room is not zeros";
            }
            return {};
        }
        if (a.data == nullptr || b.data == nullptr)
            return at + ": the bytes are held on one side only";
        if (std::memcmp(a.data, b.data, a.length) != 0) return at + ": the bytes differ";
        return {};
    }

    WriteRules rules_;
};

}  // namespace

std::string TreeDifference(const FLENT& want, const FLENT& got, WriteRules rules) {
    // The order of the arguments matters, as the rules excuse only what `want` holds and `got`
    // lacks.
    return Compare(rules).Entry(want, got, "root");
}

}  // namespace flent::test
