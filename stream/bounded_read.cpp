#include "stream/bounded_read.h"

#include <cstring>

#include "stream/alloc.h"

namespace flent {

BoundedBytes ReadBytesBounded(FLENT_IO& io, uint64_t n) {
    if (n > SIZE_MAX) return {nullptr, 0, true};
    void* data = FlentAlloc(static_cast<size_t>(n));
    if (data == nullptr) return {nullptr, 0, true};
    const uint64_t got = io.ReadBytes(data, n);
    if (got < n) std::memset(static_cast<char*>(data) + got, 0, static_cast<size_t>(n - got));
    return {data, got, false};
}

BoundedText ReadTextBounded(FLENT_IO& io, uint32_t n, uint16_t ctx) {
    char* data = static_cast<char*>(FlentAlloc(static_cast<size_t>(n) + 1));
    if (data == nullptr) return {nullptr, 0, true};
    const uint32_t shortfall = io.ReadText(data, n, ctx);
    return {data, shortfall, false};
}

}  // namespace flent
