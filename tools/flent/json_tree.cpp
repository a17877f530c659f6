// SPDX-License-Identifier: Apache-2.0
// A document is first offered to the quick builder of json_events.h. One it
// declines is parsed into the JSON library's value tree, then walked once to
// build the entry tree or find the first value it refuses. The value tree
// keeps no positions, so when a value is refused the bytes that parse read
// are read once more, event by event, to find where the value at the refused
// path begins.
#include "tools/flent/json_tree.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <iterator>
#include <limits>

#include "base/alloc.h"
#include "entries/block_reader.h"
#include "tools/flent/json_events.h"
#include "tools/flent/json_schema.h"
#include "tools/flent/kinds.h"
#include "tools/flent/text_forms.h"

namespace flent::tool {
namespace {

using nlohmann::json;

// Thrown inside the walk only; StreamFromJson turns it into a JsonProblem.
struct Refusal {
    // Steps from the document to the refused value, copied when the refusal is thrown, so
    // unwinding the walk does not shorten it.
    JsonPath path;
    std::string message;
    // Tells a failed allocation from a fault in the document; StreamFromJson hands it on in the
    // JsonProblem.
    bool outOfMemory = false;
};

// Checks and builds in one walk. Document calls Entry for the root, and Entry and BlockFields call
// each other down the tree. The first refusal throws and ends the walk, so at most one problem is
// reported. The path must match the value being checked whenever Refuse is called, which is why
// checks run inside InKey or InIndex.
class Walker {
  public:
    // Throwing copies path_ before any Pop destructor runs, so the refusal holds the full path
    // although the stack is emptied on the way out.
    [[noreturn]] void Refuse(const std::string& message) const { throw Refusal{path_, message}; }
    [[noreturn]] void NoMemory() const {
        throw Refusal{path_, "not enough memory to build the tree", true};
    }

    // Runs `f` with `key` appended to the path.
    template <class F>
    auto InKey(const std::string& key, F f) {
        // The step is removed by a destructor, so it goes both on a normal return and when `f`
        // throws. Steps must nest strictly: pop_back takes whichever step is last.
        path_.push_back({false, 0, key});
        struct Pop {
            JsonPath& p;
            ~Pop() { p.pop_back(); }
        } pop{path_};
        return f();
    }
    template <class F>
    auto InIndex(size_t index, F f) {
        path_.push_back({true, index, {}});
        struct Pop {
            JsonPath& p;
            ~Pop() { p.pop_back(); }
        } pop{path_};
        return f();
    }

    // An object whose keys all come from `allowed`.
    void Fields(json& v, std::initializer_list<const char*> allowed, const char* what) {
        // A value that is not an object is refused here, so callers may use find on it afterwards.
        if (!v.is_object()) Refuse(std::string("expected ") + what + " (an object)");
        for (auto it = v.begin(); it != v.end(); ++it) {
            bool known = false;
            for (const char* a : allowed)
                known = known || it.key() == a;
            if (!known) {
                // The unknown key joins the path before the refusal, so the reported place is that
                // field's value and not the start of the object.
                InKey(it.key(),
                      [&]() -> int { Refuse("unknown field \"" + it.key() + "\" in " + what); });
            }
        }
    }

    // Returns a reference into the value tree, not a copy; ArrayEntry relies on this to release
    // the elements once they are stored. A missing field is refused at the object's own path, as
    // the field itself has no place in the text.
    json& Required(json& object, const char* key) {
        const auto it = object.find(key);
        if (it == object.end()) Refuse(std::string("missing field \"") + key + "\"");
        return *it;
    }

    uint64_t Unsigned(json& v, uint64_t max, const char* what) {
        // The library's type decides, not the value: 3 is accepted, while 3.0 is held as a
        // floating-point number and refused.
        if (!v.is_number_integer()) Refuse(std::string(what) + " must be an integer");
        // This must come before the conversion below, where -1 would wrap to 18446744073709551615
        // and be reported as too large instead of negative.
        if (!v.is_number_unsigned() && v.get<int64_t>() < 0)
            Refuse(std::string(what) + " " + v.dump() + " is negative");
        const uint64_t u = v.get<uint64_t>();
        if (u > max)
            Refuse(std::string(what) + " " + std::to_string(u) + " is above " +
                   std::to_string(max));
        return u;
    }

    int64_t Signed(json& v, int64_t min, int64_t max, const char* what) {
        if (!v.is_number_integer()) Refuse(std::string(what) + " must be an integer");
        // Large unsigned values are refused before they are read as int64_t. Otherwise
        // 18446744073709551615 would turn into -1 and pass as an int16 element.
        if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(max))
            Refuse(std::string(what) + " " + v.dump() + " is out of range");
        const int64_t s = v.get<int64_t>();
        if (s < min || s > max) Refuse(std::string(what) + " " + v.dump() + " is out of range");
        return s;
    }

    // "text" (UTF-8) or "<base64Key>" (base64); exactly one of them.
    bool Bytes(json& object, const char* textKey, const char* base64Key, std::string* out) {
        // Returns false, with `out` untouched, when neither key is present; the caller decides
        // whether that is allowed. With both present the refusal stands at the object, since
        // neither value alone is wrong.
        const auto t = object.find(textKey);
        const auto b = object.find(base64Key);
        if (t != object.end() && b != object.end())
            Refuse(std::string("both \"") + textKey + "\" and \"" + base64Key + "\" are given");
        if (t != object.end()) {
            return InKey(textKey, [&] {
                if (!t->is_string()) Refuse(std::string("\"") + textKey + "\" must be a string");
                *out = t->get<std::string>();
                return true;
            });
        }
        if (b != object.end()) {
            return InKey(base64Key, [&] {
                if (!b->is_string() || !Base64Decode(b->get<std::string>(), out))
                    Refuse(std::string("\"") + base64Key + "\" must be a base64 string");
                return true;
            });
        }
        return false;
    }

    // Storage for `n` bytes from the engine's allocation seam.
    template <class T>
    T* Storage(uint64_t n) {
        // Byte storage gets one extra byte for the terminating zero its callers write: a name of 5
        // bytes takes 6, with the zero at index 5. Wider elements get exactly n * sizeof(T). The
        // callers skip zero lengths and check `n` against the schema's limits first.
        void* p = Alloc(static_cast<size_t>(n) * sizeof(T) + (sizeof(T) == 1 ? 1 : 0));
        if (p == nullptr) NoMemory();
        return static_cast<T*>(p);
    }

    // The value is looked up before the path step is added, so a missing tag is reported at the
    // entry and a bad one at the tag itself.
    uint32_t Tag(json& object) {
        json& tag = Required(object, KEY_TAG);
        return InKey(KEY_TAG,
                     [&] { return static_cast<uint32_t>(Unsigned(tag, MAX_TAG, KEY_TAG)); });
    }

    void BlockFields(json& object, FLENT_BLK& block, uint32_t level) {
        // The root is level 1 and an entry among a block's children is one level below that block.
        // The check comes before any child is read, which also bounds the recursion between Entry
        // and BlockFields.
        if (level > MAX_BLOCK_DEPTH)
            Refuse("blocks nested deeper than " + std::to_string(MAX_BLOCK_DEPTH) + " levels");
        std::string name;
        if (Bytes(object, KEY_NAME, KEY_NAME_BASE64, &name)) {
            if (name.size() > MAX_NAME_BYTES) {
                // Exactly one of the two keys is present here, as Bytes refuses both and returns
                // false for neither, so this picks the one that was given.
                InKey(object.contains(KEY_NAME) ? KEY_NAME : KEY_NAME_BASE64, [&]() -> int {
                    Refuse("name of " + std::to_string(name.size()) + " bytes is longer than " +
                           std::to_string(MAX_NAME_BYTES));
                });
            }
            // An empty name leaves the block's name fields as they were made, the same as a name
            // left out.
            if (!name.empty()) {
                block.name = Storage<char>(name.size());
                std::memcpy(block.name, name.data(), name.size());
                block.name[name.size()] = '\0';
                // The cast cannot lose anything: the length was held to MAX_NAME_BYTES, 1023,
                // above.
                block.nameLength = static_cast<uint16_t>(name.size());
            }
        }
        if (const auto it = object.find(KEY_NUMBER); it != object.end()) {
            InKey(KEY_NUMBER, [&] {
                block.blockNumber = static_cast<uint16_t>(Unsigned(*it, 0xFFFF, "block number"));
            });
        }
        if (const auto it = object.find(KEY_USER_BYTES); it != object.end()) {
            InKey(KEY_USER_BYTES, [&] { UserBytes(*it, block); });
        }
        if (const auto it = object.find(KEY_CHILDREN); it != object.end()) {
            InKey(KEY_CHILDREN, [&] {
                if (!it->is_array()) Refuse("\"children\" must be an array");
                for (size_t i = 0; i < it->size(); ++i) {
                    InIndex(i, [&] {
                        // The child is appended only once it is complete. If reading it is
                        // refused, the guard inside Entry deletes it before this block ever holds
                        // a pointer to it.
                        FLENT* child = Entry((*it)[i], &block, level + 1);
                        block.Append(child);
                    });
                }
            });
        }
    }

    void UserBytes(json& v, FLENT_BLK& block) {
        if (!v.is_object()) Refuse("\"user_bytes\" must be an object of slot: value");
        for (auto it = v.begin(); it != v.end(); ++it) {
            InKey(it.key(), [&] {
                const std::string& k = it.key();
                // At most three digits keeps std::stoi far from overflow. Refusing a leading zero
                // gives a slot a single spelling, so "7" and "07" cannot both set slot 7.
                const bool digits = !k.empty() && k.size() <= 3 &&
                                    k.find_first_not_of("0123456789") == std::string::npos &&
                                    (k.size() == 1 || k[0] != '0');
                if (!digits) Refuse("user-byte slot \"" + k + "\" is not a number from 0 to 7");
                const int slot = std::stoi(k);
                // Slots of one to three digits get this far, so "8" is refused here as above 7,
                // while "1000" or "x" was refused as not a number from 0 to 7.
                if (slot > 7) Refuse("user-byte slot " + k + " is above 7");
                block.userBytes[slot] =
                    static_cast<uint8_t>(Unsigned(it.value(), 255, "user byte"));
            });
        }
    }

    // Takes over `a` from the first line, so the entry is deleted if any check refuses. `convert`
    // turns one JSON element into the array's element type or refuses it, and must not leave steps
    // on the path.
    template <class A, class Convert>
    FLENT* ArrayEntry(json& object, A* a, uint64_t maxCount, Convert convert) {
        struct Guard {
            FLENT* e;
            ~Guard() { delete e; }
        } guard{a};
        // A count left out is the number of elements.
        const auto countValue = object.find(KEY_COUNT);
        const bool given = countValue != object.end();
        uint64_t count = 0;
        // A given count is held to the limit before the elements are looked at, and must then
        // equal their number, so an array with a count needs no size check of its own.
        if (given)
            count = InKey(KEY_COUNT, [&] { return Unsigned(*countValue, maxCount, KEY_COUNT); });
        json& elements = Required(object, KEY_ELEMENTS);
        InKey(KEY_ELEMENTS, [&] {
            if (!elements.is_array()) Refuse("\"elements\" must be an array");
            if (!given && elements.size() > maxCount)
                Refuse(std::to_string(elements.size()) + " elements are more than the " +
                       std::to_string(maxCount) + " an entry can hold");
        });
        if (!given) count = elements.size();
        // Can differ only when a count was given, so the path to "count" names a value that
        // exists. For example, a count of 3 with two elements is refused here, before storage is
        // taken.
        if (elements.size() != count) {
            InKey(KEY_COUNT, [&]() -> int {
                Refuse("count " + std::to_string(count) + " does not match the " +
                       std::to_string(elements.size()) + " elements");
            });
        }
        using T = std::remove_pointer_t<decltype(a->data)>;
        // An empty array gets no storage; its data pointer stays as the constructor left it.
        if (count != 0) a->data = Storage<T>(count);
        a->count = static_cast<uint32_t>(count);
        // The index joins the path only when an element is refused: a path
        // step per element would cost more than the element itself.
        InKey(KEY_ELEMENTS, [&] {
            // Declared outside the try block so that the handler can still see which element was
            // refused.
            size_t i = 0;
            try {
                for (; i < count; ++i)
                    a->data[i] = convert(elements[i]);
            } catch (Refusal& r) {
                // The index goes in right after the steps now on the path, which end with
                // "elements". For $.root.children[0].elements that is after four steps, so a
                // refusal at i = 3 becomes $.root.children[0].elements[3].
                r.path.insert(r.path.begin() + static_cast<std::ptrdiff_t>(path_.size()),
                              PathStep{true, i, {}});
                // Rethrows the same object, caught by reference, so the added index travels with
                // it.
                throw;
            }
        });
        // The elements are in the entry now; their JSON values can go.
        elements = json();
        // From here the caller owns the entry, so the guard must let go of it before the return.
        guard.e = nullptr;
        return a;
    }

    // `F` is the element type and `U` the unsigned integer of the same width that carries its
    // bits. The string form can express values JSON numbers cannot, such as infinities and NaNs.
    template <class F, class U>
    F FloatValue(json& v, const char* what) {
        if (v.is_string()) {
            U bits = 0;
            if (!ParseBitPattern(v.get<std::string>(), &bits))
                Refuse(std::string("a ") + what + " as a string must be a bit pattern 0x" +
                       (sizeof(U) == 4 ? "HHHHHHHH" : "HHHHHHHHHHHHHHHH"));
            F f;
            // Copies the bits unchanged; assigning the integer would convert its numeric value
            // instead.
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        if (!v.is_number()) Refuse(std::string("a ") + what + " must be a number or a bit pattern");
        const double d = v.get<double>();
        const F f = static_cast<F>(d);
        // Both values are tested because a finite double may not fit a float: 1e39 is refused as a
        // float element but accepted as a double.
        if (!std::isfinite(d) || !std::isfinite(f))
            Refuse(v.dump() + " is out of the " + what + " range");
        return f;
    }

    // Strings and blobs share this path. A string must bring its bytes, though they may be empty;
    // a blob may bring a length alone. Like ArrayEntry, it owns `s` until the guard is released.
    FLENT* TextEntry(json& object, FLENT_STR* s, bool blob) {
        struct Guard {
            FLENT* e;
            ~Guard() { delete e; }
        } guard{s};
        // A length left out is the number of bytes; a blob without bytes
        // needs it, to say how many it reserves.
        const auto lengthValue = object.find(KEY_LENGTH);
        const bool given = lengthValue != object.end();
        uint64_t length = 0;
        if (given)
            length =
                InKey(KEY_LENGTH, [&] { return Unsigned(*lengthValue, MAX_LENGTH, KEY_LENGTH); });
        std::string bytes;
        const char* textKey = KEY_TEXT;
        const bool hasData = Bytes(object, textKey, KEY_BASE64, &bytes);
        if (!hasData && !blob) Refuse("a string needs \"text\" or \"base64\"");
        // Reached only for a blob, as a string without bytes was refused just above.
        if (!hasData && !given) Refuse("missing field \"length\"");
        if (!given) {
            if (bytes.size() > MAX_LENGTH) {
                InKey(object.contains(textKey) ? textKey : KEY_BASE64, [&]() -> int {
                    Refuse(std::to_string(bytes.size()) + " bytes are more than the " +
                           std::to_string(MAX_LENGTH) + " an entry can hold");
                });
            }
            length = bytes.size();
        }
        // Without a given length the two are equal by now, so a mismatch always has a "length"
        // value to point at. A blob without bytes skips this, having nothing to compare.
        if (hasData && bytes.size() != length) {
            InKey(KEY_LENGTH, [&]() -> int {
                Refuse("length " + std::to_string(length) + " does not match the " +
                       std::to_string(bytes.size()) + " bytes");
            });
        }
        s->length = static_cast<uint32_t>(length);
        // A blob with just a length of 64 records 64 and leaves its data pointer as made. Empty
        // text is treated the same way, with a length of 0.
        if (hasData && length != 0) {
            s->data = Storage<char>(length);
            std::memcpy(s->data, bytes.data(), bytes.size());
            // Storage added the byte this writes to; the stored length does not count it.
            s->data[length] = '\0';
        }
        guard.e = nullptr;
        return s;
    }

    // The new entry is told its parent but is not linked under it here. Until it is appended or
    // returned, a guard in the caller has to delete it on a refusal.
    template <class E>
    E* Make(uint32_t tag, FLENT* parent) {
        E* e = new E(tag, parent);
        if (e == nullptr) NoMemory();
        return e;
    }

    // Returns a complete entry that the caller then owns. Tag and kind are checked first, because
    // the kind decides which other fields are allowed; an entry with several faults is therefore
    // reported for its tag or kind before its unknown fields.
    FLENT* Entry(json& v, FLENT* parent, uint32_t level) {
        if (!v.is_object()) Refuse("expected an entry (an object)");
        const uint32_t tag = Tag(v);
        json& k = Required(v, KEY_KIND);
        const std::string kindName = InKey(KEY_KIND, [&] {
            if (!k.is_string()) Refuse("\"kind\" must be a string");
            return k.get<std::string>();
        });
        FLENT_KIND kind = KIND_ANY;
        if (!KindFromName(kindName, &kind)) {
            InKey(KEY_KIND, [&]() -> int { Refuse("unknown kind \"" + kindName + "\""); });
        }
        switch (kind) {
            case KIND_BLK: {
                Fields(v,
                       {KEY_TAG, KEY_KIND, KEY_NAME, KEY_NAME_BASE64, KEY_NUMBER, KEY_USER_BYTES,
                        KEY_CHILDREN},
                       "a block");
                auto* b = Make<FLENT_BLK>(tag, parent);
                // Deletes the block if BlockFields throws; cleared below once the block is
                // complete and passes to the caller.
                struct Guard {
                    FLENT* e;
                    ~Guard() { delete e; }
                } guard{b};
                BlockFields(v, *b, level);
                guard.e = nullptr;
                return b;
            }
            case KIND_BLK_LST: {
                Fields(v, {KEY_TAG, KEY_KIND, KEY_MEMBERS}, "a list");
                auto* l = Make<FLENT_BLK_LST>(tag, parent);
                struct Guard {
                    FLENT* e;
                    ~Guard() { delete e; }
                } guard{l};
                json& members = Required(v, KEY_MEMBERS);
                InKey(KEY_MEMBERS, [&] {
                    if (!members.is_array()) Refuse("\"members\" must be an array");
                    for (size_t i = 0; i < members.size(); ++i) {
                        InIndex(i, [&] {
                            Fields(members[i],
                                   {KEY_NAME, KEY_NAME_BASE64, KEY_NUMBER, KEY_USER_BYTES,
                                    KEY_CHILDREN},
                                   "a list member");
                            // Members have no tag field in the JSON, and "tag" is refused as
                            // unknown there; they take the list's tag.
                            auto* m = Make<FLENT_BLK>(tag, l);
                            // The member joins the list before its fields are read, because it has
                            // no guard of its own: on a refusal it is reached through the list,
                            // which does have one.
                            l->Append(m);
                            // The list's own level is passed on, so a list adds no depth: a list
                            // directly under the root is read at level 2, its members are blocks
                            // of level 2, and their children are at level 3.
                            BlockFields(members[i], *m, level);
                        });
                    }
                });
                guard.e = nullptr;
                return l;
            }
            case KIND_INT:
                Fields(v, {KEY_TAG, KEY_KIND, KEY_COUNT, KEY_ELEMENTS}, "an int16 array");
                return ArrayEntry(v, Make<FLENT_INT>(tag, parent), MAX_COUNT, [&](json& e) {
                    return static_cast<int16_t>(Signed(e, INT16_MIN, INT16_MAX, "int16 element"));
                });
            case KIND_LNG:
                Fields(v, {KEY_TAG, KEY_KIND, KEY_COUNT, KEY_ELEMENTS}, "an int32 array");
                return ArrayEntry(v, Make<FLENT_LNG>(tag, parent), MAX_COUNT, [&](json& e) {
                    return static_cast<int32_t>(Signed(e, INT32_MIN, INT32_MAX, "int32 element"));
                });
            case KIND_FLT:
                Fields(v, {KEY_TAG, KEY_KIND, KEY_COUNT, KEY_ELEMENTS}, "a float array");
                return ArrayEntry(v, Make<FLENT_FLT>(tag, parent), MAX_COUNT,
                                  [&](json& e) { return FloatValue<float, uint32_t>(e, "float"); });
            case KIND_DBL:
                Fields(v, {KEY_TAG, KEY_KIND, KEY_COUNT, KEY_ELEMENTS}, "a double array");
                // The limit is a quarter of the other arrays', as a double takes four count words:
                // 16777215 elements instead of 67108863.
                return ArrayEntry(v, Make<FLENT_DBL>(tag, parent), MAX_DOUBLES, [&](json& e) {
                    return FloatValue<double, uint64_t>(e, "double");
                });
            case KIND_STR:
                Fields(v, {KEY_TAG, KEY_KIND, KEY_LENGTH, KEY_TEXT, KEY_BASE64}, "a string");
                return TextEntry(v, Make<FLENT_STR>(tag, parent), false);
            // Whatever kind has no case above is read as a blob.
            default:
                Fields(v, {KEY_TAG, KEY_KIND, KEY_LENGTH, KEY_TEXT, KEY_BASE64}, "a blob");
                return TextEntry(v, Make<FLENT_BSTR>(tag, parent), true);
        }
    }

    // Variant and header words are optional, and the header keeps what it held for those left out;
    // the root is required. The root is read last, so a bad header is refused before any entry is
    // made.
    void Document(json& doc, BuiltStream* built) {
        Fields(doc, {KEY_VARIANT, KEY_HEADER_WORDS, KEY_ROOT}, "a stream document");
        if (const auto it = doc.find(KEY_VARIANT); it != doc.end()) {
            InKey(KEY_VARIANT, [&] {
                built->header.variant = static_cast<uint16_t>(Unsigned(*it, 2, KEY_VARIANT));
            });
        }
        if (const auto it = doc.find(KEY_HEADER_WORDS); it != doc.end()) {
            InKey(KEY_HEADER_WORDS, [&] {
                if (!it->is_array() || it->size() != 6)
                    Refuse("\"header_words\" must be an array of six numbers");
                for (size_t i = 0; i < 6; ++i) {
                    // Each word gets its own path step, so a bad fifth word is reported at
                    // $.header_words[4].
                    InIndex(i, [&] {
                        built->header.words[i] =
                            static_cast<uint32_t>(Unsigned((*it)[i], 0xFFFFFFFF, "header word"));
                    });
                }
            });
        }
        json& root = Required(doc, KEY_ROOT);
        InKey(KEY_ROOT, [&] {
            FLENT_KIND rootKind = KIND_ANY;
            // Refuses a known kind other than a block before Entry builds it, which makes the cast
            // to FLENT_BLK below valid. A root that is no object, or whose kind is missing or
            // unknown, passes through so that Entry can refuse it with its own message.
            if (root.is_object() && root.contains(KEY_KIND) && root[KEY_KIND].is_string() &&
                KindFromName(root[KEY_KIND].get<std::string>(), &rootKind) &&
                rootKind != KIND_BLK) {
                InKey(KEY_KIND, [&]() -> int { Refuse("the root must be a block"); });
            }
            FLENT* r = Entry(root, nullptr, 1);
            built->root.reset(static_cast<FLENT_BLK*>(r));
        });
    }

  private:
    // Steps to the value now being checked, outermost first; empty at the document itself.
    JsonPath path_;
};

// ---------------------------------------------------------------- positions

// An input iterator over the text that tells a shared counter how far the
// JSON reader has read.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p;
    // Held by pointer because the reader works on copies of the iterator; they must all report to
    // the one counter the Locator reads.
    size_t* consumed;
    const char* begin;

    reference operator*() const { return *p; }
    // Sets the counter from the position instead of adding to it, so it is the number of
    // characters passed, the one just read included.
    CountingIterator& operator++() {
        ++p;
        *consumed = static_cast<size_t>(p - begin);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    // Compares positions alone, so the end iterator matches as soon as the text is used up.
    bool operator==(const CountingIterator& o) const { return p == o.p; }
    bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// Follows the reading event by event and keeps the path of the value being
// read; stops at the value with `target`'s path (or at a syntax error) and
// tells where it starts.
class Locator : public nlohmann::json_sax<json> {
  public:
    // Keeps views and pointers only: the text, the target path and the counter must outlive the
    // reading. A null target matches no value, so the reading then stops only at an error or at
    // the end.
    Locator(std::string_view text, const JsonPath* target, const size_t* consumed)
        : text_(text), target_(target), consumed_(consumed) {}

    // Stays false when no value has the target's path; `start` means nothing then.
    bool found = false;
    size_t start = 0;
    JsonPath errorPath;  // where a syntax error was met

    bool null() override { return Scalar(); }
    bool boolean(bool) override { return Scalar(); }
    bool number_integer(number_integer_t) override { return Scalar(); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(); }
    // Strings are told apart from other scalars because their start is found by looking for
    // quotes.
    bool string(string_t&) override { return Scalar(true); }
    bool binary(binary_t&) override { return Scalar(); }
    bool start_object(std::size_t) override { return Open(false); }
    // The key stays in the frame while its value is read, nested containers included, so it serves
    // as that value's path step.
    bool key(string_t& k) override {
        frames_.back().key = k;
        frames_.back().pending = true;
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_array() override { return Close(); }
    // Takes the path before anything is closed, so it still shows the containers that were open.
    // Returning false ends the reading.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        errorPath = CurrentPath();
        return false;
    }

  private:
    // One open object or array. `next` is the index of the element being read and is used for
    // arrays, `key` and `pending` for objects.
    struct Frame {
        bool array;
        size_t next = 0;
        std::string key;
        bool pending = false;  // a key was read and its value not yet
    };

    // The path of the value being read; for an object between its values,
    // the object's own path.
    JsonPath CurrentPath() const {
        JsonPath p;
        for (const Frame& f : frames_) {
            if (f.array) {
                p.push_back({true, f.next, {}});
            } else if (f.pending) {
                p.push_back({false, 0, f.key});
            } else {
                break;
            }
        }
        return p;
    }

    // Called before the new value changes any frame, so the frames are exactly the steps leading
    // to it. $.root.children[2] matches with three frames open: key "root", key "children", and an
    // array whose `next` is 2. The document's own value matches an empty path.
    bool AtTarget() const {
        if (target_ == nullptr || frames_.size() != target_->size()) return false;
        for (size_t i = 0; i < frames_.size(); ++i) {
            const Frame& f = frames_[i];
            const PathStep& s = (*target_)[i];
            if (f.array != s.isIndex) return false;
            if (f.array ? f.next != s.index : f.key != s.key) return false;
        }
        return true;
    }

    bool Scalar(bool isString = false) {
        if (AtTarget()) {
            found = true;
            start = ScalarStart(isString);
            return false;
        }
        // Must follow the comparison: advancing first would move an array's index past the value
        // being tested.
        Advance();
        return true;
    }
    bool Open(bool array) {
        if (AtTarget()) {
            found = true;
            // The event comes before the reader goes on to the next token, so the bracket is the
            // last character counted.
            start = *consumed_ == 0 ? 0 : *consumed_ - 1;  // the bracket just read
            return false;
        }
        frames_.push_back({array, 0, {}, false});
        return true;
    }
    // A closed container was itself a value of the one around it, so that one moves on. No target
    // test is needed, since Open made it when the container began.
    bool Close() {
        frames_.pop_back();
        Advance();
        return true;
    }
    void Advance() {
        // The value just finished was the whole document, with nothing around it to move on.
        if (frames_.empty()) return;
        if (frames_.back().array) {
            ++frames_.back().next;
        } else {
            frames_.back().pending = false;
        }
    }

    // The reader has just passed a string's closing quote, or a number or a
    // literal and possibly the one character after it.
    size_t ScalarStart(bool isString) const {
        // For a string in ["a\"b"] the closing quote is at 6 and the count is 7, so the search
        // starts at 5. The quote at 4 has one backslash before it and is passed over; the one at 1
        // has none, so 1 is returned.
        size_t p = *consumed_ < text_.size() ? *consumed_ : text_.size();
        if (isString) {
            // Back from the closing quote to the opening quote that no odd run
            // of backslashes escapes.
            size_t q = p >= 2 ? p - 2 : 0;
            while (q > 0) {
                if (text_[q] == '"') {
                    size_t slashes = 0;
                    // The test against `q` keeps the index from going below the start of the text.
                    while (q > slashes && text_[q - 1 - slashes] == '\\')
                        ++slashes;
                    if (slashes % 2 == 0) break;
                }
                --q;
            }
            return q;
        }
        const auto token = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '+' || c == '-' || c == '.';
        };
        // Steps back over the character read after the token, if there is one, and then over the
        // token. In [12, 7] the count is 7 after the closing bracket is read: the first loop goes
        // back to 6, the second to 5, where the 7 stands.
        while (p > 0 && !token(text_[p - 1]))
            --p;
        while (p > 0 && token(text_[p - 1]))
            --p;
        return p;
    }

    std::string_view text_;
    const JsonPath* target_;
    const size_t* consumed_;
    std::vector<Frame> frames_;
};

void LineColumn(std::string_view text, size_t offset, JsonProblem* problem) {
    problem->line = 1;
    problem->column = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++problem->line;
            problem->column = 1;
        } else {
            ++problem->column;
        }
    }
}

// Reads the text again up to the value at `target` (or the syntax error when
// `target` is null) and returns that value's start and, for a syntax error,
// the path reached.
void Locate(std::string_view text, const JsonPath* target, JsonProblem* problem) {
    size_t consumed = 0;
    Locator locator(text, target, &consumed);
    const CountingIterator first{text.data(), &consumed, text.data()};
    const CountingIterator last{text.data() + text.size(), &consumed, text.data()};
    // The result is ignored because the locator and the counter hold what is needed. The last
    // argument makes the reader check that nothing follows the document, so text after it is found
    // as an error too.
    json::sax_parse(first, last, &locator, nlohmann::detail::input_format_t::json, true);
    if (target == nullptr) problem->path = locator.errorPath;
    // The reader stops just after the character it refused; at the end of
    // the input, the place is just past its last character.
    const size_t refused = consumed > 0 && consumed < text.size() ? consumed - 1 : consumed;
    LineColumn(text, target == nullptr ? refused : locator.start, problem);
}

// Where the value at `path` starts; a missing value is placed at its
// nearest enclosing one.
void LocateValue(std::string_view text, const JsonPath& path, JsonProblem* problem) {
    // A shortened copy is tried each round, so `path` and the path shown to the user stay whole.
    // The text is read from its start each time with a fresh counter and locator; the loop ends at
    // the latest with the empty path, which stands for the document.
    JsonPath p = path;
    for (;;) {
        size_t consumed = 0;
        Locator locator(text, &p, &consumed);
        const CountingIterator first{text.data(), &consumed, text.data()};
        const CountingIterator last{text.data() + text.size(), &consumed, text.data()};
        json::sax_parse(first, last, &locator, nlohmann::detail::input_format_t::json, true);
        if (locator.found || p.empty()) {
            LineColumn(text, locator.found ? locator.start : 0, problem);
            return;
        }
        p.pop_back();
    }
}

}  // namespace

// Gives forms such as $.root.children[2]. A key that is empty, starts with a digit or holds other
// characters than letters, digits and underscores is written as a quoted JSON string, as in
// $.root.user_bytes["7"].
std::string PathText(const JsonPath& path) {
    std::string s = "$";
    for (const PathStep& step : path) {
        if (step.isIndex) {
            s += "[" + std::to_string(step.index) + "]";
            continue;
        }
        bool plain = !step.key.empty() && !(step.key[0] >= '0' && step.key[0] <= '9');
        for (const char c : step.key)
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '_');
        s += plain ? "." + step.key : "[" + json(step.key).dump() + "]";
    }
    return s;
}

namespace {

// The zero byte JSON cannot hold, where it stands in `text` (which ends just
// before it); `complete` when a whole document came before it.
void RefuseZero(const std::string& text, bool complete, JsonProblem* problem) {
    problem->path.clear();
    if (complete) {
        problem->message = "a zero byte after the document";
    } else {
        problem->message = "a zero byte, which JSON does not allow";
        // Called for the path it reaches, since text cut off before the zero is an unfinished
        // document. The line and column it sets are replaced below by the place of the zero.
        Locate(text, nullptr, problem);
    }
    LineColumn(text, text.size(), problem);
}

}  // namespace

// Returns true with the tree in `built`. On false, either `problem` says what is wrong, or the
// input failed to read and `problem` is left alone, so callers should look at the input's
// readFailed first.
bool StreamFromJson(JsonInput& input, BuiltStream* built, JsonProblem* problem) {
    // The zero byte is tested even after the quick builder succeeds: to the reader it looks like
    // the end of the input, so a document followed by one would otherwise be accepted.
    if (BuildFromJsonEvents(input.stream(), built) && !input.metZero()) return true;
    built->root.reset();
    // Reading again could not help after a failed read, and would blame the document for it.
    if (input.readFailed()) return false;
    // Declined: the document is read again, into a value tree, and checked
    // value by value, which finds what is wrong with it and where.
    if (!input.Rewind()) {
        problem->message = "cannot be read again from its start";
        return false;
    }
    std::istream& stream = input.stream();
    json doc;
    try {
        doc = json::parse(stream);
    } catch (const json::exception& e) {
        // A failed read and a zero byte both reach the parser as an early end of input. They are
        // tested first, so neither is reported as a syntax error.
        if (input.readFailed()) return false;
        if (input.metZero()) {
            RefuseZero(input.kept(), false, problem);
            return false;
        }
        // A syntax error, or a number beyond a double's range. The library's
        // message names the line and column itself; keep only what it says
        // was wrong, the place is added from our own count.
        std::string message = e.what();
        if (const size_t p = message.find("] "); p != std::string::npos) message.erase(0, p + 2);
        if (message.rfind("parse error at ", 0) == 0) {
            if (const size_t p = message.find(": "); p != std::string::npos)
                message.erase(0, p + 2);
        }
        problem->message = message;
        Locate(input.kept(), nullptr, problem);
        return false;
    }
    // The parser also takes a failed read after the last value for the normal end, so success
    // alone does not show that the whole input was read.
    if (input.readFailed()) return false;
    if (input.metZero()) {
        RefuseZero(input.kept(), true, problem);
        return false;
    }
    Walker walker;
    try {
        walker.Document(doc, built);
    } catch (const Refusal& r) {
        built->root.reset();
        // Frees the value tree before the text is read again, which matters most when memory has
        // run out. The refusal holds copies, so nothing in it points into the tree.
        doc = json();
        problem->path = r.path;
        problem->message = r.message;
        problem->outOfMemory = r.outOfMemory;
        // The kept bytes are those read since the Rewind, the same ones the value tree was parsed
        // from, so the offsets found in them fit the document.
        LocateValue(input.kept(), problem->path, problem);
        return false;
    }
    return true;
}

}  // namespace flent::tool
