// SPDX-License-Identifier: Apache-2.0
// Reading a block list: one member block per call. Under TAG_DISTINCT_LIST a
// new member equal to one the list already holds is dropped.
#include "entries/block_reader.h"
#include "stream/diag_codes.h"

namespace flent {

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
    if (tag == TAG_DISTINCT_LIST) {
        for (const FLENT_BLK* m = first; m != nullptr; m = static_cast<const FLENT_BLK*>(m->next)) {
            if (m->Equals(*member)) {
                delete member;
                return;
            }
        }
    }
    Append(member);
}

}  // namespace flent
