// SPDX-License-Identifier: Apache-2.0
// Reading a block list: one member block per call. Under TAG_DISTINCT_LIST a
// new member equal to one the list already holds is dropped.
#include "entries/block_equals.h"
#include "entries/block_reader.h"
#include "entries/member_index.h"
#include "stream/diag_codes.h"

namespace flent {

bool FLENT_BLK_LST::HoldsEqual(const FLENT_BLK& candidate) {
    uint64_t work = 0;
    return HoldsEqual(candidate, &work, 0) == Distinct::HELD;
}

Distinct FLENT_BLK_LST::HoldsEqual(const FLENT_BLK& candidate, uint64_t* work, uint64_t limit) {
    if (memberIndex != nullptr && !IndexCatchUp(*memberIndex, *this)) {
        FreeMemberIndex(memberIndex);
        memberIndex = nullptr;
        memberIndexRefused = true;
    }
    if (memberIndex != nullptr) return IndexHasEqual(*memberIndex, candidate, work, limit);
    uint32_t compared = 0;
    for (const FLENT_BLK* m = first; m != nullptr; m = static_cast<const FLENT_BLK*>(m->next)) {
        uint64_t steps = 0;
        if (BlocksEqual(*m, candidate, &steps)) return Distinct::HELD;
        // The first members cost each new member a bounded number of
        // comparisons; past them comparing with every member is quadratic.
        if (compared >= MEMBER_INDEX_FROM) {
            *work += steps;
            if (limit != 0 && *work > limit) return Distinct::UNDECIDED;
        }
        ++compared;
    }
    // A long list gets its index now; without storage for one it goes on
    // comparing with every member, which decides the same.
    if (compared >= MEMBER_INDEX_FROM && !memberIndexRefused) {
        memberIndex = NewMemberIndex(*this);
        memberIndexRefused = memberIndex == nullptr;
    }
    return Distinct::NEW;
}

void FLENT_BLK_LST::Read(FLENT_IO& io) {
    if (io.failed) return;
    auto* member = MakeEntry<FLENT_BLK>(io, tag, this);
    if (member == nullptr) {
        io.Fail(DIAG_NOMEM_MEMBER, tag, 0);
        return;
    }
    member->Read(io);
    // A member whose read failed is compared and kept with what it holds; the
    // failure flag stays set for the enclosing block to see.
    if (tag == TAG_DISTINCT_LIST) {
        switch (HoldsEqual(*member, &io.distinctWork, io.distinctWorkLimit)) {
            case Distinct::HELD:
                delete member;
                return;
            case Distinct::UNDECIDED:
                // Comparing has cost the read all it may: the member is kept
                // as read, undecided, and the read stops as at any failure.
                Append(member);
                io.Fail(DIAG_DISTINCT_WORK, tag, parent != nullptr ? parent->tag : 0);
                return;
            case Distinct::NEW:
                break;
        }
    }
    Append(member);
}

}  // namespace flent
