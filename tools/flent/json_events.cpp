// SPDX-License-Identifier: Apache-2.0
// A handler of the JSON reader's events keeps one frame per open object or
// array and, per open entry, what its object has given so far. An entry is
// made when its object closes: by then every key of it is known, whatever
// their order. Its children and members are made before it and wait in a
// chain; its elements are converted as they arrive, into storage that grows
// by doubling. Any event the checking path would refuse (or that this path
// does not handle) stops the reading at once.
#include "tools/flent/json_events.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "tools/flent/json_schema.h"
#include "tools/flent/kinds.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {
namespace {

using nlohmann::json;

// The keys of entry objects and of the document, one bit each.
enum Key : uint32_t {
    // No bit at all, so it serves both as the answer for an unknown key and as a frame's state
    // before its first key.
    K_NONE = 0,
    K_TAG = 1u << 0,
    K_KIND = 1u << 1,
    K_NAME = 1u << 2,
    K_NAME_BASE64 = 1u << 3,
    K_NUMBER = 1u << 4,
    K_USER_BYTES = 1u << 5,
    K_CHILDREN = 1u << 6,
    K_MEMBERS = 1u << 7,
    K_COUNT = 1u << 8,
    K_ELEMENTS = 1u << 9,
    K_LENGTH = 1u << 10,
    K_TEXT = 1u << 11,
    K_BASE64 = 1u << 12,
    // This key and the two after it belong to the document object alone. EntryKey does not give
    // them, so inside an entry they are refused as unknown.
    K_VARIANT = 1u << 13,
    K_HEADER_WORDS = 1u << 14,
    K_ROOT = 1u << 15,
};

Key EntryKey(const std::string& k) {
    static const struct {
        const char* name;
        Key key;
    } keys[] = {{KEY_TAG, K_TAG},           {KEY_KIND, K_KIND},
                {KEY_NAME, K_NAME},         {KEY_NAME_BASE64, K_NAME_BASE64},
                {KEY_NUMBER, K_NUMBER},     {KEY_USER_BYTES, K_USER_BYTES},
                {KEY_CHILDREN, K_CHILDREN}, {KEY_MEMBERS, K_MEMBERS},
                {KEY_COUNT, K_COUNT},       {KEY_ELEMENTS, K_ELEMENTS},
                {KEY_LENGTH, K_LENGTH},     {KEY_TEXT, K_TEXT},
                {KEY_BASE64, K_BASE64}};
    for (const auto& e : keys) {
        if (k == e.name) return e.key;
    }
    return K_NONE;
}

// Also the whole set of keys a list member may have, since it gives no tag or kind of its own.
constexpr uint32_t BLOCK_FIELDS = K_NAME | K_NAME_BASE64 | K_NUMBER | K_USER_BYTES | K_CHILDREN;

// The fields an entry of `kind` may have besides its tag and kind.
uint32_t AllowedFields(FLENT_KIND kind) {
    switch (kind) {
        case KIND_BLK:
            return BLOCK_FIELDS;
        case KIND_BLK_LST:
            return K_MEMBERS;
        case KIND_INT:
        case KIND_LNG:
        case KIND_FLT:
        case KIND_DBL:
            return K_COUNT | K_ELEMENTS;
        default:
            return K_LENGTH | K_TEXT | K_BASE64;
    }
}

// A number as the reader gave it.
struct Number {
    // The type says which of u, i and d holds the value; the others are 0.
    enum Type : uint8_t { UNSIGNED, INTEGER, FLOAT } type;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;
};

// An integer from 0 to `max`, as the checking path takes it (-0 included).
bool AsUnsigned(const Number& n, uint64_t max, uint64_t* out) {
    if (n.type == Number::UNSIGNED) {
        *out = n.u;
    } else if (n.type == Number::INTEGER && n.i >= 0) {
        *out = static_cast<uint64_t>(n.i);
    } else {
        // A number written with a fraction or an exponent arrives as FLOAT and is refused even
        // where it is whole, such as 3.0.
        return false;
    }
    return *out <= max;
}

bool AsSigned(const Number& n, int64_t min, int64_t max, int64_t* out) {
    if (n.type == Number::UNSIGNED) {
        // Compared before the cast: 18446744073709551615 cast first would become -1 and pass as an
        // element.
        if (n.u > static_cast<uint64_t>(max)) return false;
        *out = static_cast<int64_t>(n.u);
    } else if (n.type == Number::INTEGER) {
        *out = n.i;
    } else {
        return false;
    }
    return *out >= min && *out <= max;
}

template <class F>
bool AsFloat(const Number& n, F* out) {
    double d = n.d;
    if (n.type == Number::UNSIGNED) d = static_cast<double>(n.u);
    if (n.type == Number::INTEGER) d = static_cast<double>(n.i);
    const F f = static_cast<F>(d);
    // Both are tested because a value can fit a double and not a float: 1e39 is finite as d but
    // not as a float f.
    if (!std::isfinite(d) || !std::isfinite(f)) return false;
    *out = f;
    return true;
}

// Deletes a chain of entries linked by `next`.
void DeleteChain(FLENT* e) {
    while (e != nullptr) {
        FLENT* next = e->next;
        delete e;
        e = next;
    }
}

// What an open entry object (or list member) has given so far.
struct Pending {
    Pending(bool isMember, bool isRoot, uint32_t blockLevel)
        : member(isMember), root(isRoot), level(blockLevel) {}
    // The chain and the storage are owned through plain pointers, so a copy would free both a
    // second time.
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    // Frees what was not handed over, which is how a reading that stops midway releases its open
    // entries. The Make functions must therefore clear the pointers they pass on.
    ~Pending() {
        DeleteChain(first);
        Free(data);
    }

    bool member;
    bool root;
    uint32_t level;  // of the block it is, or would be
    // The Key bits met in this object. They let a key given twice be refused and tell a field left
    // out from one given as 0.
    uint32_t seen = 0;
    uint32_t tag = 0;
    FLENT_KIND kind = KIND_ANY;
    // Meaningful where seen has the matching bit, else 0 until MakeArray or MakeText fills in the
    // real number.
    uint64_t count = 0, length = 0;
    uint16_t number = 0;
    uint8_t userBytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::string name, text;  // text, or base64 before it is decoded
    // Children or members made so far, linked by `next`; owned.
    FLENT* first = nullptr;
    FLENT* last = nullptr;
    // Elements converted so far.
    void* data = nullptr;
    // In elements, not bytes. The kind fixes the element type, and since it is accepted once and
    // must come before the elements, it cannot change under stored data.
    size_t size = 0, capacity = 0;

    void Link(FLENT* e) {
        e->next = nullptr;
        (last != nullptr ? last->next : first) = e;
        last = e;
    }
};

// Two stacks carry the state. frames_ has one frame per open object or array and says what may
// come next; entries_ has one Pending per open entry or member. Frames for arrays and user bytes
// have no Pending of their own, so entries_.back() is then the entry they stand in. Returning
// false from an event stops the parser, and what is still on the stacks is freed with the Builder.
class Builder {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    ~Builder() { delete root_; }

    bool done = false;
    StreamHeader header;
    // Passes ownership to the caller; the destructor then finds null and deletes nothing.
    FLENT_BLK* TakeRoot() {
        FLENT_BLK* r = root_;
        root_ = nullptr;
        return r;
    }

    // ------------------------------------------------------ reader's events
    bool null() { return false; }
    bool boolean(bool) { return false; }
    // A literal with a minus sign arrives here, one without in number_unsigned, and one too large
    // for 64 bits in number_float, where the integer fields refuse it.
    bool number_integer(number_integer_t v) { return Value(Number{Number::INTEGER, 0, v, 0}); }
    bool number_unsigned(number_unsigned_t v) { return Value(Number{Number::UNSIGNED, v, 0, 0}); }
    bool number_float(number_float_t v, const string_t&) {
        return Value(Number{Number::FLOAT, 0, 0, v});
    }
    bool binary(binary_t&) { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    bool string(string_t& s) {
        if (frames_.empty()) return false;
        Frame& f = frames_.back();
        // Only float and double elements may be strings, which give the bits of the value. They
        // are copied unchanged, and the finite test of AsFloat does not apply to them.
        if (f.type == ELEMENTS) {
            Pending& p = entries_.back();
            if (p.kind == KIND_FLT) {
                uint32_t bits = 0;
                float v;
                if (!ParseBitPattern(s, &bits)) return false;
                std::memcpy(&v, &bits, sizeof v);
                return Append(p, v);
            }
            if (p.kind == KIND_DBL) {
                uint64_t bits = 0;
                double v;
                if (!ParseBitPattern(s, &bits)) return false;
                std::memcpy(&v, &bits, sizeof v);
                return Append(p, v);
            }
            return false;
        }
        if (f.type != ENTRY && f.type != MEMBER) return false;
        Pending& p = entries_.back();
        switch (f.pending) {
            case K_KIND:
                return KindFromName(s, &p.kind);
            // Both spellings of a name land in one field. MakeBlock refuses an object that gave
            // both and goes by the bit in seen to know whether to decode.
            case K_NAME:
            case K_NAME_BASE64:
                p.name = std::move(s);
                return true;
            case K_TEXT:
            case K_BASE64:
                p.text = std::move(s);
                return true;
            default:
                return false;
        }
    }

    bool key(string_t& k) {
        if (frames_.empty()) return false;
        Frame& f = frames_.back();
        uint32_t* seen = f.type == DOCUMENT ? &docSeen_ : &entries_.back().seen;
        Key which = K_NONE;
        switch (f.type) {
            case DOCUMENT:
                which = k == KEY_VARIANT        ? K_VARIANT
                        : k == KEY_HEADER_WORDS ? K_HEADER_WORDS
                        : k == KEY_ROOT         ? K_ROOT
                                                : K_NONE;
                break;
            case ENTRY:
                which = EntryKey(k);
                break;
            case MEMBER:
                which = EntryKey(k);
                // A member is a block without a tag or kind, so those keys are turned into unknown
                // ones here and not left for its end.
                if ((which & BLOCK_FIELDS) == 0) which = K_NONE;
                break;
            case USER_BYTES:
                return UserByteSlot(k, &f);
            default:
                return false;
        }
        // Refusing a repeated key also keeps the root, an array's storage or a chain of children
        // from being filled twice.
        if (which == K_NONE || (*seen & which) != 0) return false;
        *seen |= which;
        f.pending = which;
        return true;
    }

    bool start_object(std::size_t) {
        if (frames_.empty()) {
            if (done) return false;
            frames_.push_back({DOCUMENT});
            return true;
        }
        const Frame& f = frames_.back();
        if (f.type == DOCUMENT && f.pending == K_ROOT) {
            // The root is level 1, the base from which MakeBlock's depth limit counts.
            entries_.emplace_back(false, true, 1);
            frames_.push_back({ENTRY});
            return true;
        }
        if ((f.type == ENTRY || f.type == MEMBER) && f.pending == K_USER_BYTES) {
            frames_.push_back({USER_BYTES});
            return true;
        }
        if (f.type == CHILDREN || f.type == MEMBERS) {
            // Taken before the new entry is pushed, as back() changes then. A list has the level a
            // block in its place would have, and its members share it: root 1, its list 2, the
            // members 2, their children 3.
            const uint32_t level = entries_.back().level + (f.type == CHILDREN ? 1 : 0);
            entries_.emplace_back(f.type == MEMBERS, false, level);
            frames_.push_back({f.type == CHILDREN ? ENTRY : MEMBER});
            return true;
        }
        return false;
    }

    bool end_object() {
        const FrameType type = frames_.back().type;
        frames_.pop_back();
        if (type == USER_BYTES) return true;
        if (type == DOCUMENT) {
            done = true;
            // A document needs its root. The variant and the header words may be missing and then
            // stay as StreamHeader starts them.
            return (docSeen_ & K_ROOT) != 0 && root_ != nullptr;
        }
        // Made before the pop, since the Pending owns the parts that Make takes over. After the
        // pop, back() is the block or list around the new entry, which gets it linked; whether its
        // kind may hold entries is tested when it closes itself.
        FLENT* e = Make(entries_.back());
        entries_.pop_back();
        if (e == nullptr) return false;
        const Frame& f = frames_.back();
        if (f.type == DOCUMENT) {
            // The cast holds because Make refuses a root of another kind than a block.
            root_ = static_cast<FLENT_BLK*>(e);
        } else {
            entries_.back().Link(e);
        }
        return true;
    }

    bool start_array(std::size_t) {
        if (frames_.empty()) return false;
        const Frame& f = frames_.back();
        if (f.type == DOCUMENT && f.pending == K_HEADER_WORDS) {
            frames_.push_back({HEADER_WORDS});
            return true;
        }
        if (f.type != ENTRY && f.type != MEMBER) return false;
        Pending& p = entries_.back();
        switch (f.pending) {
            case K_CHILDREN:
                frames_.push_back({CHILDREN});
                return true;
            case K_MEMBERS:
                frames_.push_back({MEMBERS});
                return true;
            case K_ELEMENTS:
                // The elements' type must be known to keep them; an entry
                // whose kind comes after them is left to the checking path.
                if (p.kind != KIND_INT && p.kind != KIND_LNG && p.kind != KIND_FLT &&
                    p.kind != KIND_DBL)
                    return false;
                frames_.push_back({ELEMENTS});
                return true;
            default:
                return false;
        }
    }

    bool end_array() {
        const Frame f = frames_.back();
        frames_.pop_back();
        // Too few header words are refused here, a seventh already in Value.
        return f.type != HEADER_WORDS || f.index == 6;
    }

  private:
    enum FrameType : uint8_t {
        DOCUMENT,
        ENTRY,
        MEMBER,
        USER_BYTES,
        HEADER_WORDS,
        CHILDREN,
        MEMBERS,
        ELEMENTS
    };
    struct Frame {
        FrameType type;
        Key pending = K_NONE;  // objects: the key whose value comes next
        uint32_t index = 0;    // header words read; user bytes: slots seen, then slot
    };

    // A user-byte slot "0" to "7"; each at most once.
    static bool UserByteSlot(const std::string& k, Frame* f) {
        if (k.size() != 1 || k[0] < '0' || k[0] > '7') return false;
        // Bits 8 to 15 of index mark the slots seen and the low byte holds the current one. Key
        // "3" makes 0x803, then "5" makes 0x2805, and Value stores the number that follows in slot
        // 5.
        const uint32_t bit = 1u << (k[0] - '0' + 8);
        if ((f->index & bit) != 0) return false;
        f->index = (f->index & ~0xFFu) | bit | static_cast<uint32_t>(k[0] - '0');
        return true;
    }

    bool Value(const Number& n) {
        if (frames_.empty()) return false;
        Frame& f = frames_.back();
        uint64_t u = 0;
        switch (f.type) {
            case ELEMENTS:
                return Element(entries_.back(), n);
            case DOCUMENT:
                if (f.pending != K_VARIANT || !AsUnsigned(n, 2, &u)) return false;
                header.variant = static_cast<uint16_t>(u);
                return true;
            case HEADER_WORDS:
                if (f.index >= 6 || !AsUnsigned(n, 0xFFFFFFFF, &u)) return false;
                header.words[f.index++] = static_cast<uint32_t>(u);
                return true;
            case USER_BYTES:
                if (!AsUnsigned(n, 255, &u)) return false;
                entries_.back().userBytes[f.index & 7] = static_cast<uint8_t>(u);
                return true;
            case ENTRY:
            case MEMBER:
                break;
            default:
                return false;
        }
        Pending& p = entries_.back();
        switch (f.pending) {
            case K_TAG:
                if (!AsUnsigned(n, MAX_TAG, &u)) return false;
                p.tag = static_cast<uint32_t>(u);
                return true;
            case K_COUNT:
                return AsUnsigned(n, MAX_COUNT, &p.count);
            case K_LENGTH:
                return AsUnsigned(n, MAX_LENGTH, &p.length);
            case K_NUMBER:
                if (!AsUnsigned(n, 0xFFFF, &u)) return false;
                p.number = static_cast<uint16_t>(u);
                return true;
            default:
                return false;
        }
    }

    bool Element(Pending& p, const Number& n) {
        int64_t s = 0;
        switch (p.kind) {
            case KIND_INT:
                return AsSigned(n, INT16_MIN, INT16_MAX, &s) && Append(p, static_cast<int16_t>(s));
            case KIND_LNG:
                return AsSigned(n, INT32_MIN, INT32_MAX, &s) && Append(p, static_cast<int32_t>(s));
            case KIND_FLT: {
                float v;
                return AsFloat(n, &v) && Append(p, v);
            }
            // Double is all that is left: start_array lets only the four number kinds open an
            // ELEMENTS frame.
            default: {
                double v;
                return AsFloat(n, &v) && Append(p, v);
            }
        }
    }

    template <class T>
    static bool Append(Pending& p, T value) {
        if (p.size == p.capacity) {
            // Tested only when the storage is full, so a few elements too many can get in; the
            // count test in MakeArray refuses them.
            if (p.size >= MAX_COUNT) return false;  // more than any count can say
            size_t grown = p.capacity != 0 ? p.capacity * 2 : 1024;
            // A count given before the elements sizes the first allocation, but for no more than
            // 1048576 elements on its word alone: 5000 gives 5000, while 3000000 gives 1048576 and
            // then doubles to 2097152 and 4194304. Without a count it starts at 1024.
            if ((p.seen & K_COUNT) != 0 && p.capacity == 0 && p.count > grown)
                grown =
                    p.count < (size_t{1} << 20) ? static_cast<size_t>(p.count) : size_t{1} << 20;
            void* d = Realloc(p.data, grown * sizeof(T));
            // p.data is replaced only after success, so the old storage stays with the Pending and
            // is freed with it.
            if (d == nullptr) return false;
            p.data = d;
            p.capacity = grown;
        }
        static_cast<T*>(p.data)[p.size++] = value;
        return true;
    }

    // Storage of `n` bytes and a zero byte holding `bytes`, or null.
    static char* Copy(const std::string& bytes) {
        char* c = static_cast<char*>(Alloc(bytes.size() + 1));
        if (c == nullptr) return nullptr;
        std::memcpy(c, bytes.data(), bytes.size());
        c[bytes.size()] = '\0';
        return c;
    }

    // The entry `p` describes, or null where the checking path would refuse
    // it (or storage is short).
    FLENT* Make(Pending& p) {
        // A member has no tag or kind to require, and key() has already limited it to the block
        // fields.
        if (p.member) return MakeBlock(p);
        if ((p.seen & (K_TAG | K_KIND)) != (K_TAG | K_KIND)) return nullptr;
        // This cannot be tested as the keys arrive, since the kind may come last. A string with
        // children, for example, is refused here.
        if ((p.seen & ~(K_TAG | K_KIND) & ~AllowedFields(p.kind)) != 0) return nullptr;
        if (p.root && p.kind != KIND_BLK) return nullptr;
        switch (p.kind) {
            case KIND_BLK:
                return MakeBlock(p);
            case KIND_BLK_LST:
                return MakeList(p);
            case KIND_INT:
                return MakeArray<FLENT_INT>(p, MAX_COUNT);
            case KIND_LNG:
                return MakeArray<FLENT_LNG>(p, MAX_COUNT);
            case KIND_FLT:
                return MakeArray<FLENT_FLT>(p, MAX_COUNT);
            case KIND_DBL:
                return MakeArray<FLENT_DBL>(p, MAX_DOUBLES);
            case KIND_STR:
                return MakeText(p, new FLENT_STR(p.tag, nullptr), false);
            default:
                return MakeText(p, new FLENT_BSTR(p.tag, nullptr), true);
        }
    }

    // A block, or a list member (its tag is the list's, set by the list).
    FLENT* MakeBlock(Pending& p) {
        // Blocks close from the inside out, so a block too deep is refused before the blocks
        // around it are made.
        if (p.level > MAX_BLOCK_DEPTH) return nullptr;
        if ((p.seen & (K_NAME | K_NAME_BASE64)) == (K_NAME | K_NAME_BASE64)) return nullptr;
        std::string decoded;
        const std::string* name = &p.name;
        if ((p.seen & K_NAME_BASE64) != 0) {
            if (!Base64Decode(p.name, &decoded)) return nullptr;
            name = &decoded;
        }
        if (name->size() > MAX_NAME_BYTES) return nullptr;
        auto* b = new FLENT_BLK(p.tag, nullptr);
        if (b == nullptr) return nullptr;
        if (!name->empty()) {
            b->name = Copy(*name);
            if (b->name == nullptr) {
                delete b;
                return nullptr;
            }
            b->nameLength = static_cast<uint16_t>(name->size());
        }
        b->blockNumber = p.number;
        std::memcpy(b->userBytes, p.userBytes, sizeof b->userBytes);
        for (FLENT* c = p.first; c != nullptr;) {
            FLENT* next = c->next;
            c->parent = b;
            b->Append(c);
            c = next;
        }
        // The children now belong to b. Left in p, they would be deleted with it while the tree
        // still uses them.
        p.first = p.last = nullptr;
        return b;
    }

    FLENT* MakeList(Pending& p) {
        // The key must be there, but its array may be empty.
        if ((p.seen & K_MEMBERS) == 0) return nullptr;
        auto* l = new FLENT_BLK_LST(p.tag, nullptr);
        if (l == nullptr) return nullptr;
        for (FLENT* m = p.first; m != nullptr;) {
            FLENT* next = m->next;
            // Members give no tag, so theirs is still 0 until it is copied from the list.
            m->tag = l->tag;
            m->parent = l;
            l->Append(static_cast<FLENT_BLK*>(m));
            m = next;
        }
        p.first = p.last = nullptr;
        return l;
    }

    template <class A>
    FLENT* MakeArray(Pending& p, uint64_t maxCount) {
        if ((p.seen & K_ELEMENTS) == 0) return nullptr;
        // A count left out is the number of elements.
        if ((p.seen & K_COUNT) == 0) p.count = p.size;
        // A count given must match what arrived: count 3 with elements [1, 2] is refused. Doubles
        // come with a limit of their own, MAX_DOUBLES.
        if (p.count > maxCount || p.size != p.count) return nullptr;
        auto* a = new A(p.tag, nullptr);
        if (a == nullptr) return nullptr;
        using T = std::remove_pointer_t<decltype(a->data)>;
        if (p.size == 0) {
            Free(p.data);
        } else if (p.capacity != p.size) {
            // Only a shrink: where it cannot be had, the larger storage serves.
            if (void* d = Realloc(p.data, p.size * sizeof(T)); d != nullptr) p.data = d;
        }
        a->data = p.size == 0 ? nullptr : static_cast<T*>(p.data);
        a->count = static_cast<uint32_t>(p.count);
        // The array owns the storage from here on, so the destructor of p must find null.
        p.data = nullptr;
        p.size = p.capacity = 0;
        return a;
    }

    // Takes ownership of s and deletes it when the entry is refused. Text and base64 may not both
    // be given. A string needs one of them, while a blob may give a length alone: length 100
    // without bytes makes a blob of length 100 whose data is not set.
    FLENT* MakeText(Pending& p, FLENT_STR* s, bool blob) {
        if (s == nullptr) return nullptr;
        const bool hasText = (p.seen & K_TEXT) != 0;
        const bool hasBase64 = (p.seen & K_BASE64) != 0;
        std::string decoded;
        const std::string* bytes = &p.text;
        const bool hasData = hasText || hasBase64;
        // A length left out is the number of bytes; a blob without bytes
        // needs it.
        bool ok =
            ((p.seen & K_LENGTH) != 0 || hasData) && !(hasText && hasBase64) && (hasData || blob);
        if (ok && hasBase64) {
            ok = Base64Decode(p.text, &decoded);
            bytes = &decoded;
        }
        // Only an entry with data gets here without a length, so the size of its bytes, decoded if
        // need be, becomes the length.
        if (ok && (p.seen & K_LENGTH) == 0) {
            ok = bytes->size() <= MAX_LENGTH;
            p.length = bytes->size();
        }
        // A length given counts decoded bytes, not base64 characters: "YWJj" goes with length 3.
        if (ok && hasData) ok = bytes->size() == p.length;
        if (ok) {
            s->length = static_cast<uint32_t>(p.length);
            if (hasData && p.length != 0) {
                s->data = Copy(*bytes);
                ok = s->data != nullptr;
            }
        }
        if (!ok) {
            delete s;
            return nullptr;
        }
        return s;
    }

    std::vector<Frame> frames_;
    // A deque, because a Pending can be neither copied nor moved, and growing at the end leaves
    // the others in place.
    std::deque<Pending> entries_;
    uint32_t docSeen_ = 0;
    FLENT_BLK* root_ = nullptr;
};

}  // namespace

// True only for a whole document in which every event was accepted. On false, built is left
// untouched and no reason is given; a tree made so far is deleted with the builder.
bool BuildFromJsonEvents(std::istream& input, BuiltStream* built) {
    Builder builder;
    if (!json::sax_parse(input, &builder) || !builder.done) return false;
    built->header = builder.header;
    built->root.reset(builder.TakeRoot());
    return true;
}

}  // namespace flent::tool
