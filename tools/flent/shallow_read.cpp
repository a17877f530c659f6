// SPDX-License-Identifier: Apache-2.0
// The block reader's tree builder, but for leaves below the shown levels:
// those take what passing over their payload says they would hold.
#include "tools/flent/shallow_read.h"

#include <vector>

#include "entries/child_index.h"
#include "entries/tree_builder.h"

namespace flent::tool {
namespace {

class ShallowBuilder final : public TreeBuilderBase<ShallowBuilder> {
  public:
    ShallowBuilder(FLENT_IO& io, const Shown& shown) : TreeBuilderBase(io), shown_(shown) {}

    // Whether the payload of a leaf of `b` with header `h` is passed over:
    // shown is one inside the entry at the path (or the entry itself) and,
    // with a level limit, no deeper than it. Under a list with tag 40
    // everything is read.
    bool Hidden(FLENT_BLK* b, const ChildHeader& h) {
        if (distinct_ != 0) return false;
        const EntryPath* path = shown_.path;
        const size_t steps = path == nullptr ? 0 : path->size();
        if (steps != 0) {
            const long at = StepsAt(b);
            const bool inside = at == static_cast<long>(steps);
            const bool target = at == static_cast<long>(steps) - 1 && !path->back().member &&
                                path->back().tag == (h.entryTag & 0x3FF) &&
                                h.repeat != Repeat::OTHER_CLASS;
            if (!inside && !target) return true;
        }
        // A leaf of the block being read stands one level below it.
        return shown_.levels != 0 && io_.depth + 1 > shown_.levels;
    }
    void BlockClosed() { cached_ = nullptr; }
    void ListOpened(const FLENT* list) {
        if (list->tag == TAG_DISTINCT_LIST) ++distinct_;
    }
    void ListClosed(const FLENT* list) {
        if (list->tag == TAG_DISTINCT_LIST) --distinct_;
    }

  private:
    // How many steps of the path lead to `b` (the path's length when `b` is
    // the entry at the path or below it); -1 when `b` is off the path. An
    // entry is on it when it is the first child of its tag of its block, or
    // the member of the index named (counted among the members kept).
    long StepsAt(FLENT_BLK* b) {
        if (b == cached_) return cachedSteps_;
        const EntryPath& path = *shown_.path;
        chain_.clear();
        for (FLENT* e = b; e != nullptr; e = e->parent)
            chain_.push_back(e);
        size_t step = 0;
        long result = 0;
        // chain_.back() is the root; walk down from it.
        for (size_t j = chain_.size() - 1; j > 0 && step < path.size();) {
            FLENT* parent = chain_[j];
            FLENT* child = chain_[j - 1];
            const EntryStep& s = path[step];
            if (parent->kind != KIND_BLK || child->tag != s.tag ||
                FindChildByWholeTag(static_cast<FLENT_BLK*>(parent), s.tag) != child) {
                result = -1;
                break;
            }
            if (child->kind == KIND_BLK_LST) {
                // The list itself is the entry at the path: its members are in it.
                if (!s.member && step + 1 == path.size()) {
                    ++step;
                    break;
                }
                if (!s.member || j < 2) {
                    result = -1;
                    break;
                }
                // The member being read is not in the list yet: it comes last.
                const FLENT* member = chain_[j - 2];
                uint32_t index = 0;
                const FLENT* m = static_cast<FLENT_BLK_LST*>(child)->first;
                for (; m != nullptr && m != member; m = m->next)
                    ++index;
                if (index != *s.member) {
                    result = -1;
                    break;
                }
                j -= 2;
            } else {
                if (s.member) {
                    result = -1;
                    break;
                }
                j -= 1;
            }
            ++step;
        }
        if (result == 0) result = static_cast<long>(step);
        cached_ = b;
        cachedSteps_ = result;
        return result;
    }

    const Shown& shown_;
    uint32_t distinct_ = 0;  // lists with tag 40 open around the entry read
    std::vector<FLENT*> chain_;
    FLENT_BLK* cached_ = nullptr;  // the block StepsAt answered last, until it closes
    long cachedSteps_ = 0;
};

}  // namespace

void ReadBlockShown(FLENT_BLK* block, FLENT_IO& io, int mode, const Shown& shown) {
    ShallowBuilder builder(io, shown);
    ReadTree(block, io, mode, builder);
}

}  // namespace flent::tool
