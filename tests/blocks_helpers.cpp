// SPDX-License-Identifier: Apache-2.0
#include "tests/blocks_helpers.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <type_traits>

#include "stream/header_codec.h"

#if __has_include(<pthread.h>)
#include <pthread.h>
// Selects the threaded RunWithStack below. Where the header is absent, the stub at the end of that
// section is built instead and reports that no thread could be made.
#define FLENT_TEST_HAVE_PTHREAD 1
#endif

namespace flent::test {

// ------------------------------------------------------------ BlockBody

std::vector<uint8_t> BlockBody::Tail(size_t from) const {
    // `from` must not exceed size(); equal to it gives an empty vector. The result is a copy, so
    // it can be appended to this same builder.
    return std::vector<uint8_t>(bytes_.v.begin() + static_cast<std::ptrdiff_t>(from),
                                bytes_.v.end());
}

BlockBody& BlockBody::Hdr(uint32_t type, uint32_t count, uint32_t tag) {
    bytes_.Header(layout_, type, count, tag);
    return *this;
}

BlockBody& BlockBody::Attr(uint16_t attribute) {
    bytes_.Word(layout_, ComposeAttributeWord(layout_, attribute));
    return *this;
}

BlockBody& BlockBody::Name(std::string_view name) {
    Attr(BlockNameAttribute(static_cast<uint32_t>(name.size())));
    bytes_.Text(name);
    return *this;
}

// The length goes out as 16 bits while all bytes of `s` are written, so `s` must stay below 65536
// bytes for the two to agree.
BlockBody& BlockBody::Text16(uint32_t subCode, uint32_t tag, std::string_view s) {
    Hdr(0, subCode, tag);
    bytes_.U16(static_cast<uint16_t>(s.size())).Text(s);
    return *this;
}

BlockBody& BlockBody::Text32(uint32_t subCode, uint32_t tag, std::string_view s) {
    Hdr(0, subCode, tag);
    bytes_.U32(static_cast<uint32_t>(s.size())).Text(s);
    return *this;
}

BlockBody& BlockBody::Ints(uint32_t tag, std::initializer_list<int16_t> v) {
    // The count field holds elements minus one, so three values write 2 and one value writes 0. An
    // empty list would wrap to 0xFFFFFFFF, so pass at least one element.
    Hdr(WT_INT_SHORT, static_cast<uint32_t>(v.size() - 1), tag);
    for (int16_t x : v)
        bytes_.U16(static_cast<uint16_t>(x));
    return *this;
}

BlockBody& BlockBody::Lngs(uint32_t tag, std::initializer_list<int32_t> v) {
    Hdr(WT_LNG_SHORT, static_cast<uint32_t>(v.size() - 1), tag);
    for (int32_t x : v)
        bytes_.U32(static_cast<uint32_t>(x));
    return *this;
}

BlockBody& BlockBody::Flts(uint32_t tag, std::initializer_list<float> v, uint32_t key) {
    Hdr(WT_FLT_SHORT, static_cast<uint32_t>(v.size() - 1), tag);
    for (float x : v)
        F32(x, key);
    return *this;
}

BlockBody& BlockBody::IntsU16(uint32_t tag, std::initializer_list<int16_t> v) {
    // The element count follows as its own 16-bit word, not reduced by one, so this form can also
    // express an empty array.
    Hdr(WT_INT_U16, 0, tag);
    bytes_.U16(static_cast<uint16_t>(v.size()));
    for (int16_t x : v)
        bytes_.U16(static_cast<uint16_t>(x));
    return *this;
}

BlockBody& BlockBody::LngsU16(uint32_t tag, std::initializer_list<int32_t> v) {
    Hdr(WT_LNG_U16, 0, tag);
    bytes_.U16(static_cast<uint16_t>(v.size()));
    for (int32_t x : v)
        bytes_.U32(static_cast<uint32_t>(x));
    return *this;
}

BlockBody& BlockBody::FltsU16(uint32_t tag, std::initializer_list<float> v, uint32_t key) {
    Hdr(WT_FLT_U16, 0, tag);
    bytes_.U16(static_cast<uint16_t>(v.size()));
    for (float x : v)
        F32(x, key);
    return *this;
}

BlockBody& BlockBody::F32(float f, uint32_t key) {
    uint32_t bits;
    // Copies the bit pattern rather than converting the value, because the key is XORed over the
    // raw bits. A key of 0 leaves them unchanged.
    std::memcpy(&bits, &f, 4);
    bytes_.U32(bits ^ key);
    return *this;
}

BlockBody& BlockBody::F64(double d, uint32_t key) {
    // Each of the two 32-bit words is stored XORed with the key.
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // The multiplication repeats the key in both halves: 0x12345678 becomes 0x1234567812345678.
    // Widening the key first keeps the upper half from being lost.
    bytes_.U64(bits ^ (uint64_t{key} * 0x100000001u));
    return *this;
}

BlockBody& BlockBody::Raw(const std::vector<uint8_t>& bs) {
    // `bs` must not be this builder's own bytes(), since a vector cannot insert a range of itself.
    // Pass Tail(0) to repeat the whole body.
    bytes_.v.insert(bytes_.v.end(), bs.begin(), bs.end());
    return *this;
}

// ------------------------------------------------------------ BodyRead

BodyRead::BodyRead(const std::vector<uint8_t>& body, int layout, uint32_t rootTag, uint32_t key)
    : fs(body, static_cast<uint16_t>(layout), key), root(rootTag, nullptr) {}

long BodyRead::Position() const {
    return fs.file == nullptr ? -1 : std::ftell(fs.file);
}

// ------------------------------------------------------------ Describe

namespace {

// Quotes and backslashes are escaped along with unprintable bytes, so data can't be mistaken for
// the delimiters around it; a newline becomes \x0a. The unsigned cast keeps bytes from 0x80 up
// from giving a negative table index.
void Escaped(std::ostringstream& os, const char* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '\\') {
            os << static_cast<char>(c);
        } else {
            static const char* hex = "0123456789abcdef";
            os << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
}

// The cast is unchecked, so the caller must pick `T` to match the entry's kind, as the switch in
// Describe does.
template <class T>
void Elements(std::ostringstream& os, const char* name, const FLENT& e) {
    const auto& a = static_cast<const ArrayEntry<T>&>(e);
    os << name << a.tag << "[";
    // Longer arrays show only their count, even without storage. Two arrays of 17 elements with
    // different values therefore describe alike; compare their data separately.
    if (a.count > 16) {
        os << "n=" << a.count;
    } else if (a.count != 0 && a.data == nullptr) {
        os << "n=" << a.count << ", no data";
    } else {
        for (uint32_t i = 0; i < a.count; ++i) {
            if (i != 0) os << ",";
            if constexpr (sizeof(T) == 2) {
                os << static_cast<int>(a.data[i]);
            } else if constexpr (std::is_floating_point_v<T>) {
                // NaN is written by hand because the stream's own text for it varies by platform
                // and sign.
                if (std::isnan(a.data[i])) {
                    os << "nan";
                } else {
                    os << a.data[i];
                }
            } else {
                os << a.data[i];
            }
        }
    }
    os << "]";
}

// Declared ahead because blocks and their children describe each other recursively.
void Describe(std::ostringstream& os, const FLENT& e);

void DescribeBlock(std::ostringstream& os, const FLENT_BLK& b) {
    os << "blk" << b.tag;
    if (b.blockNumber != 0) os << "#" << b.blockNumber;
    // An empty name with storage prints as '', while a null name of length 0 prints nothing, so
    // the two stay distinguishable.
    if (b.nameLength != 0 || b.name != nullptr) {
        os << " '";
        if (b.name == nullptr) {
            os << "(len " << b.nameLength << ", no data)";
        } else {
            Escaped(os, b.name, b.nameLength);
        }
        os << "'";
    }
    for (unsigned i = 0; i < 8; ++i) {
        if (b.userBytes[i] != 0) os << " u" << i << "=" << static_cast<int>(b.userBytes[i]);
    }
    os << "{";
    // Each nesting level recurses through Describe, so stack use grows with the depth of the tree.
    for (const FLENT* c = b.first; c != nullptr; c = c->next) {
        if (c != b.first) os << "; ";
        Describe(os, *c);
    }
    os << "}";
}

void Describe(std::ostringstream& os, const FLENT& e) {
    // Nine significant digits tell any two different floats apart. Doubles that differ only beyond
    // the ninth digit print the same.
    os.precision(9);
    switch (e.kind) {
        case KIND_INT:
            Elements<int16_t>(os, "int", e);
            return;
        case KIND_LNG:
            Elements<int32_t>(os, "lng", e);
            return;
        case KIND_FLT:
            Elements<float>(os, "flt", e);
            return;
        case KIND_DBL:
            Elements<double>(os, "dbl", e);
            return;
        case KIND_STR:
        case KIND_BSTR: {
            const auto& s = static_cast<const FLENT_STR&>(e);
            os << (e.kind == KIND_STR ? "str" : "blob") << s.tag;
            if (s.length != 0 && s.data == nullptr) {
                os << "(len " << s.length << ", no data)";
            } else if (s.length > 64) {
                os << "(len " << s.length << ")";
            } else {
                os << "\"";
                Escaped(os, s.data, s.length);
                os << "\"";
            }
            return;
        }
        case KIND_BLK:
            DescribeBlock(os, static_cast<const FLENT_BLK&>(e));
            return;
        case KIND_BLK_LST: {
            const auto& l = static_cast<const FLENT_BLK_LST&>(e);
            // The stored count is printed beside the members actually linked, so a count that
            // disagrees with the chain shows up in the text.
            os << "list" << l.tag << "(" << l.count << ")[";
            for (const FLENT* m = l.first; m != nullptr; m = m->next) {
                if (m != l.first) os << ", ";
                Describe(os, *m);
            }
            os << "]";
            return;
        }
        default:
            os << "kind" << static_cast<int>(e.kind) << "?";
            return;
    }
}

}  // namespace

std::string Describe(const FLENT& entry) {
    std::ostringstream os;
    Describe(os, entry);
    return os.str();
}

// Running off the end yields null: with two children, n = 1 gives the last and n = 2 gives null.
FLENT* ChildAt(const FLENT_BLK& block, size_t n) {
    FLENT* c = block.first;
    for (; c != nullptr && n > 0; --n)
        c = c->next;
    return c;
}

size_t ChildCount(const FLENT_BLK& block) {
    size_t n = 0;
    for (const FLENT* c = block.first; c != nullptr; c = c->next)
        ++n;
    return n;
}

// ------------------------------------------------------------ threads

#ifdef FLENT_TEST_HAVE_PTHREAD
namespace {
// `arg` points at the caller's function object, which stays alive because RunWithStack joins the
// thread before returning.
void* RunFn(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}
}  // namespace

bool RunWithStack(size_t stackBytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    // The thread is created only if the system accepts the stack size; sizes below its minimum are
    // refused. An exception escaping `fn` on the new thread ends the process.
    bool ok = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
              pthread_create(&thread, &attr, RunFn, const_cast<std::function<void()>*>(&fn)) == 0;
    pthread_attr_destroy(&attr);
    // Joining is allowed only after a successful create, as `thread` is otherwise unset.
    if (ok) ok = pthread_join(thread, nullptr) == 0;
    return ok;
}
#else
bool RunWithStack(size_t, const std::function<void()>&) {
    return false;
}
#endif

// ------------------------------------------------------------ TellFailStream

int TellFailStream::Seek(int32_t offset, int origin) {
    // Only moves relative to the current position are supported; any other origin returns nonzero
    // and leaves `pos` alone.
    if (origin != 1) return 1;
    // A negative offset works through unsigned wraparound: -4 adds 0xFFFFFFFC, which moves back 4.
    // The result isn't checked against the size here; Read does that.
    pos += static_cast<uint32_t>(offset);
    return 0;
}

bool TellFailStream::Read(void* dst, uint32_t n) {
    // Testing `pos` first keeps the subtraction from wrapping after a seek past the end. Reads are
    // all or nothing: with 10 bytes and pos 8, asking for 3 fails and `pos` stays 8.
    if (pos > bytes.size() || n > bytes.size() - pos) return false;
    // A zero-length read skips memcpy, which must not be given null pointers even for 0 bytes.
    if (n != 0) std::memcpy(dst, bytes.data() + pos, n);
    pos += n;
    return true;
}

}  // namespace flent::test
