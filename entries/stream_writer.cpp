// SPDX-License-Identifier: Apache-2.0
#include "entries/stream_writer.h"

namespace flent {

bool WriteStream(FLENT_IO& io, const uint32_t headerWords[6], FLENT_BLK& root) {
    io.WriteU32(FLENT_MAGIC + static_cast<uint32_t>(io.Layout()), 0);
    if (io.pageBuf == nullptr) {
        for (int i = 0; i < 6; ++i)
            io.WriteU32(i == 2 ? io.key : headerWords[i], 0);
    }
    root.Write(io);
    return !io.failed;
}

}  // namespace flent
