// SPDX-License-Identifier: Apache-2.0
#include "entries/pass_over.h"

#include <cstring>

#include "entries/pass_over_consumer.h"

namespace flent {

using pass_over::FreeBlock;
using pass_over::NewBlock;
using pass_over::PassBlock;
using pass_over::PassOver;

void PassOverBlock(FLENT_IO& io, uint16_t blockTag, int mode) {
    if (io.failed) return;
    PassBlock* root = NewBlock();
    if (root == nullptr) {
        io.Fail(DIAG_NOMEM_ENTRY, blockTag, 0);
        return;
    }
    PassOver consumer(io);
    ReadBlockStream(io, root, blockTag, mode, consumer);
    FreeBlock(root);
}

}  // namespace flent
