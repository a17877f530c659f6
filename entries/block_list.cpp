// SPDX-License-Identifier: Apache-2.0
// Reading a block list: one member block per call. Under TAG_DISTINCT_LIST a
// new member equal to one the list already holds is dropped.
#include "entries/block_reader.h"
#include "entries/member_index.h"
#include "stream/diag_codes.h"

namespace flent {

bool FLENT_BLK_LST::HoldsEqual(const FLENT_BLK& candidate) {
    if (memberIndex != nullptr && !IndexCatchUp(*memberIndex, *this)) {
        FreeMemberIndex(memberIndex);
        memberIndex = nullptr;
        memberIndexRefused = true;
    }
    if (memberIndex != nullptr) return IndexHasEqual(*memberIndex, candidate);
    uint32_t compared = 0;
    for (const FLENT_BLK* m = first; m != nullptr; m = static_cast<const FLENT_BLK*>(m->next)) {
        if (m->Equals(candidate)) return true;
        ++compared;
    }
    // A long list gets its index now; without storage for one it goes on
    // comparing with every member, which decides the same.
    if (compared >= MEMBER_INDEX_FROM && !memberIndexRefused) {
        memberIndex = NewMemberIndex(*this);
        memberIndexRefused = memberIndex == nullptr;
    }
    return false;
}

void FLENT_BLK_LST::Read(FLENT_IO& io) {
    if (io.failed) return;
    auto* member = MakeEntry<FLENT_BLK>(io, tag, this);
    if (member == nullptr) {
        io.failed = true;
        io.AddError(SEV_ERROR, DIAG_NOMEM_MEMBER, tag, 0);
        return;
    }
    member->Read(io);
    // A member whose read failed is compared and kept with what it holds; the
    // failure flag stays set for the enclosing block to see.
    if (tag == TAG_DISTINCT_LIST && HoldsEqual(*member)) {
        delete member;
        return;
    }
    Append(member);
}

}  // namespace flent
