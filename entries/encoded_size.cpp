// SPDX-License-Identifier: Apache-2.0
// EncodedSize, the format's own count of the bytes an entry takes in a
// stream of a given layout, from its fields alone, in unsigned 32-bit sums
// that wrap. It follows the forms the writer picks. Where the writer writes
// less, the format's count does not follow: an array without elements
// counts its header word (and a double array its count word), a string a
// paged buffer would refuse counts in full, and a count or length the writer
// would cut counts uncut. WrittenSize is the bytes the writer writes.
#include <cstdint>
#include <type_traits>

#include "entries/array_form.h"
#include "entries/entry.h"

namespace flent {
namespace {

// Bytes of the count field of an integer or float array: none for the short
// form, 2 for a 16-bit count, 4 for a count word.
uint32_t CountFieldBytes(CountForm form) {
    switch (form) {
        case CountForm::Short:
            return 0;
        case CountForm::Count16:
            return 2;
        case CountForm::Word32:
            return 4;
    }
    return 4;
}

// An array's size: the element bytes from the count as held, the form from
// the count without its top two bits, which is then stored back.
// Bytes of a header word (and of an attribute word or end marker).
uint32_t WordBytes(uint16_t variant) {
    return static_cast<uint32_t>(HeaderWordWidth(LayoutOf(variant)));
}

template <class T>
uint32_t ArraySize(ArrayEntry<T>& array, uint16_t variant) {
    const int layout = LayoutOf(variant);
    const uint32_t held = array.count;
    array.count &= COUNT_BITS30;
    bool shortSafe = true;
    if constexpr (std::is_same_v<T, float>) {
        // As the writer: the elements of a short float array only.
        if (array.count <= ShortLimit(layout))
            shortSafe = ShortFormKeepsFloats(array.data, array.count);
    }
    return WordBytes(variant) + static_cast<uint32_t>(sizeof(T)) * held +
           CountFieldBytes(FormOf(array.count, layout, shortSafe));
}

bool IsContainer(const FLENT& e) {
    return e.kind == KIND_BLK || e.kind == KIND_BLK_LST;
}

FLENT* FirstInside(const FLENT& container) {
    return container.kind == KIND_BLK ? container.FirstChild() : container.FirstMember();
}

// A block's own words: header word, name word and bytes, block number, user
// bytes and end marker. A list has none.
uint32_t OwnBytes(const FLENT& container, uint32_t wordBytes) {
    if (container.kind != KIND_BLK) return 0;
    const auto& block = static_cast<const FLENT_BLK&>(container);
    uint32_t bytes = 2 * wordBytes;
    if (block.nameLength != 0) bytes += wordBytes + block.nameLength;
    if (block.blockNumber >= 1 && block.blockNumber <= 1023) bytes += wordBytes;
    for (uint8_t userByte : block.userBytes) {
        if (userByte != 0) bytes += wordBytes;
    }
    return bytes;
}

// Depth first in child order, without recursion, so that a tree of any depth
// is measured on any stack: the way back up goes through `parent`, which is
// pointed at the container the walk came from on the way down. `leaf` gives
// the size of an entry that is not a container.
template <class Sum, class Leaf>
Sum SubtreeSize(FLENT& top, uint16_t variant, Leaf leaf) {
    const uint32_t wordBytes = WordBytes(variant);
    Sum sum = OwnBytes(top, wordBytes);
    FLENT* container = &top;
    FLENT* child = FirstInside(top);
    for (;;) {
        if (child != nullptr) {
            if (IsContainer(*child)) {
                child->parent = container;
                container = child;
                sum += OwnBytes(*container, wordBytes);
                child = FirstInside(*container);
            } else {
                sum += leaf(*child);
                child = child->next;
            }
            continue;
        }
        if (container == &top) return sum;
        child = container->next;
        container = container->parent;
    }
}

uint32_t EncodedLeaf(FLENT& leaf, uint16_t variant) {
    return leaf.EncodedSize(variant);
}

// The bytes the writer writes for an integer or float array: nothing
// without elements, else the elements it keeps (top two bits cleared, and
// 26 bits in the 32-bit form) in the form it picks.
template <class T>
uint64_t WrittenArray(const ArrayEntry<T>& array, uint16_t variant) {
    const int layout = LayoutOf(variant);
    uint32_t count = array.count & COUNT_BITS30;
    if (count == 0) return 0;
    bool shortSafe = true;
    if constexpr (std::is_same_v<T, float>) {
        if (count <= ShortLimit(layout)) shortSafe = ShortFormKeepsFloats(array.data, count);
    }
    const CountForm form = FormOf(count, layout, shortSafe);
    if (form == CountForm::Word32) count &= COUNT_WORD_BITS;
    return uint64_t{WordBytes(variant)} + CountFieldBytes(form) + uint64_t{sizeof(T)} * count;
}

uint64_t WrittenLeaf(const FLENT& leaf, uint16_t variant) {
    switch (leaf.kind) {
        case KIND_INT:
            return WrittenArray(static_cast<const FLENT_INT&>(leaf), variant);
        case KIND_LNG:
            return WrittenArray(static_cast<const FLENT_LNG&>(leaf), variant);
        case KIND_FLT:
            return WrittenArray(static_cast<const FLENT_FLT&>(leaf), variant);
        case KIND_DBL: {
            const auto& array = static_cast<const FLENT_DBL&>(leaf);
            uint32_t count = array.count & COUNT_BITS30;
            if (count == 0) return 0;
            count &= array.tag == TAG_DOUBLE_COUNT ? COUNT_WORD_BITS : DOUBLE_COUNT_BITS;
            return uint64_t{WordBytes(variant)} + 4 + uint64_t{8} * count;
        }
        default: {
            const auto& text = static_cast<const FLENT_STR&>(leaf);
            if (text.length < LENGTH16_LIMIT) return uint64_t{WordBytes(variant)} + 2 + text.length;
            return uint64_t{WordBytes(variant)} + 4 + (text.length & LENGTH32_BITS);
        }
    }
}

}  // namespace

uint32_t FLENT_BLK::EncodedSize(uint16_t variant) {
    return SubtreeSize<uint32_t>(*this, variant,
                                 [variant](FLENT& leaf) { return EncodedLeaf(leaf, variant); });
}

uint32_t FLENT_BLK_LST::EncodedSize(uint16_t variant) {
    return SubtreeSize<uint32_t>(*this, variant,
                                 [variant](FLENT& leaf) { return EncodedLeaf(leaf, variant); });
}

uint64_t WrittenSize(FLENT& entry, uint16_t variant) {
    if (entry.kind == KIND_BLK || entry.kind == KIND_BLK_LST) {
        return SubtreeSize<uint64_t>(
            entry, variant, [variant](const FLENT& leaf) { return WrittenLeaf(leaf, variant); });
    }
    return WrittenLeaf(entry, variant);
}

uint32_t FLENT_INT::EncodedSize(uint16_t variant) {
    return ArraySize(*this, variant);
}

uint32_t FLENT_LNG::EncodedSize(uint16_t variant) {
    return ArraySize(*this, variant);
}

uint32_t FLENT_FLT::EncodedSize(uint16_t variant) {
    return ArraySize(*this, variant);
}

uint32_t FLENT_DBL::EncodedSize(uint16_t variant) {
    const uint32_t held = count;
    count &= COUNT_BITS30;
    return WordBytes(variant) + 4 + 8 * held;
}

uint32_t FLENT_STR::EncodedSize(uint16_t variant) {
    const uint32_t wordBytes = WordBytes(variant);
    return length < LENGTH16_LIMIT ? wordBytes + 2 + length : wordBytes + 4 + length;
}

}  // namespace flent
