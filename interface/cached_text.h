// SPDX-License-Identifier: Apache-2.0
// Filling the library's kept strings and the host's string without letting an
// exception out: when storage cannot be had, the string is left empty and the
// caller is told so.
#pragma once

#include <cstddef>
#include <cstring>

namespace flent::sizes {

// Sets `dst` to the first `n` bytes at `src`, cut at the first zero byte (a
// kept string never holds one). Null `src` or `n` 0 gives an empty string.
// False, with `dst` empty, when the copy could not be made.
template <class String>
bool AssignText(String& dst, const char* src, size_t n) noexcept {
    dst.clear();
    if (src == nullptr || n == 0) return true;
    const void* zero = std::memchr(src, 0, n);
    const size_t len =
        zero == nullptr ? n : static_cast<size_t>(static_cast<const char*>(zero) - src);
    try {
        dst.assign(src, len);
    } catch (...) {
        dst.clear();
        return false;
    }
    return true;
}

// Replaces the whole content of `dst` with a copy of `src`; nothing happens
// when both are the same object. False, with `dst` empty, when the copy could
// not be made.
template <class Dst, class Src>
bool CopyText(Dst& dst, const Src& src) noexcept {
    if (static_cast<const void*>(&dst) == static_cast<const void*>(&src)) return true;
    try {
        dst.assign(src.data(), src.size());
    } catch (...) {
        dst.clear();
        return false;
    }
    return true;
}

}  // namespace flent::sizes
