// SPDX-License-Identifier: Apache-2.0
// The one way the C interface hands bytes to a caller: into the caller's
// buffer, or not at all, with the size the whole result needs reported.
#pragma once

#include <cstddef>
#include <cstring>

#include "flent/flent_c.h"

namespace flent::capi {

// Stores `want` in *needed (when given). A null buffer of size 0 is a query
// (FLENT_OK); a buffer smaller than `want` gives FLENT_E_BUFFER untouched.
// Otherwise copies `n` bytes from `src` (zeros when `src` is null) and, when
// `terminate` is set, a zero byte after them; `want` is then n + 1.
inline flent_status CopyOut(const void* src, size_t n, bool terminate, void* buffer, size_t size,
                            size_t* needed) {
    const size_t want = terminate ? n + 1 : n;
    if (needed != nullptr) *needed = want;
    if (buffer == nullptr) return size == 0 ? FLENT_OK : FLENT_E_ARGUMENT;
    if (size < want) return FLENT_E_BUFFER;
    auto* out = static_cast<unsigned char*>(buffer);
    if (n != 0) {
        if (src != nullptr) {
            std::memcpy(out, src, n);
        } else {
            std::memset(out, 0, n);
        }
    }
    if (terminate) out[n] = 0;
    return FLENT_OK;
}

}  // namespace flent::capi
