// SPDX-License-Identifier: Apache-2.0
// The block reader: the tree as a consumer of the streaming reader (see
// tree_builder.h). Every rule of reading is the streaming reader's.
#include "entries/block_reader.h"

#include "entries/tree_builder.h"

namespace flent {
namespace {

// The builder of a whole tree.
class TreeBuilder final : public TreeBuilderBase<TreeBuilder> {
  public:
    using TreeBuilderBase::TreeBuilderBase;
};

}  // namespace

void ReadBlockBody(FLENT_BLK* block, FLENT_IO& io, int mode) {
    TreeBuilder builder(io);
    ReadTree(block, io, mode, builder);
}

void FLENT_BLK::Read(FLENT_IO& io) {
    ReadBlockBody(this, io, READ_NESTED);
}

}  // namespace flent
