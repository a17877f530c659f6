// SPDX-License-Identifier: Apache-2.0
// The extension module flent._flent: the C interface's trees held by Python
// objects, their arrays handed out as numpy views of the tree's own storage,
// trees built from the package's entry objects, and the sizes table and a
// file-to-file convert as single calls. Reading, writing and the sizes table
// run without the GIL, so Python threads read files in parallel.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/alloc.h"
#include "capi/handles.h"
#include "capi/read_tree.h"
#include "flent/flent_c.h"
#include "interface/sizes_lookup.h"
#include "stream/diag_codes.h"

namespace py = pybind11;
using namespace flent;

namespace {

using DiagTuple = std::tuple<int, int, int, int, std::string>;

// Copies the messages into strings of its own, so the result outlives the tree. It touches no
// Python object, which lets Convert call it while the GIL is released; keep it that way.
std::vector<DiagTuple> TreeDiagnostics(const flent_tree* tree) {
    std::vector<DiagTuple> out;
    const size_t n = flent_tree_diag_count(tree);
    for (size_t i = 0; i < n; ++i) {
        flent_diag d{};
        // A diagnostic that cannot be fetched is passed over, so the list can be shorter than n.
        if (flent_tree_diag(tree, i, &d) != FLENT_OK) continue;
        out.emplace_back(d.severity, d.code, d.arg1, d.arg2, d.message ? d.message : "");
    }
    return out;
}

// Gives 0 when there are no diagnostics or none has a severity above 0. Like TreeDiagnostics it
// uses no Python object, as Sizes and Convert call it without the GIL.
int MaxSeverity(const flent_tree* tree) {
    int top = 0;
    const size_t n = flent_tree_diag_count(tree);
    for (size_t i = 0; i < n; ++i) {
        flent_diag d{};
        if (flent_tree_diag(tree, i, &d) == FLENT_OK && d.severity > top) top = d.severity;
    }
    return top;
}

// A tree of the C interface owned by a Python object.
class Tree {
  public:
    // Takes ownership: the destructor frees the tree, so the caller must not.
    explicit Tree(flent_tree* tree) : tree_(tree) {}
    ~Tree() { flent_tree_free(tree_); }
    // A copy would hold the same pointer and free the tree a second time.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Borrowed: the pointer is good only as long as this object lives.
    flent_tree* get() const { return tree_; }

  private:
    flent_tree* tree_;
};

// Whether a tree is handed over depends on the pointer, not on the status, so a read that reports
// an error but still produced a tree gives Python both. Must be called with the GIL held, as it
// creates Python objects.
py::object Status(flent_status status, flent_tree* tree) {
    if (tree == nullptr) return py::make_tuple(status, py::none());
    return py::make_tuple(status,
                          py::cast(new Tree(tree), py::return_value_policy::take_ownership));
}

py::tuple ReadFile(const std::string& path) {
    flent_tree* tree = nullptr;
    flent_status status;
    {
        // The path is already a C++ string and the tree a local, so nothing of Python's is touched
        // in this scope. It closes before Status builds the result.
        py::gil_scoped_release release;
        status = flent_tree_read_file(path.c_str(), &tree);
    }
    return Status(status, tree);
}

py::tuple ReadMemory(const py::buffer& bytes) {
    // The buffer stays exported until info is destroyed, so a bytearray, for one, cannot be
    // resized by another thread while the GIL is released below.
    py::buffer_info info = bytes.request();
    // The dimension is tested first, so strides[0] is read only when there is one. A memoryview
    // sliced with [::2] has stride 2 and is refused, as is an array of 16-bit elements (itemsize
    // 2).
    if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1)
        throw py::type_error("read_memory needs a contiguous bytes-like object");
    flent_tree* tree = nullptr;
    flent_status status;
    {
        py::gil_scoped_release release;
        status = flent_tree_read_memory(info.ptr, static_cast<size_t>(info.size), &tree);
    }
    return Status(status, tree);
}

py::tuple Info(const Tree& t) {
    uint32_t words[6] = {};
    flent_tree_header(t.get(), words);
    py::tuple header(6);
    for (int i = 0; i < 6; ++i)
        header[i] = py::int_(words[i]);
    return py::make_tuple(flent_tree_variant(t.get()), flent_tree_failed(t.get()) != 0, header,
                          TreeDiagnostics(t.get()));
}

// ---- walking: nested tuples, arrays as read-only views kept alive by `owner` ----

template <class T>
py::object ArrayView(const FLENT* e, const py::handle& owner, bool copy) {
    // The cast is unchecked: T must be the element type of the entry's kind, which the switch in
    // Walk sees to.
    const auto& a = static_cast<const ArrayEntry<T>&>(*e);
    // An entry without data counts as empty, whatever its count says.
    const auto n = static_cast<py::ssize_t>(a.data == nullptr ? 0 : a.count);
    // An empty result is a fresh array even when no copy was asked for, so it needs no pointer
    // into the tree and does not keep the owner alive.
    if (copy || n == 0) {
        py::array_t<T> out(n);
        if (n != 0) std::memcpy(out.mutable_data(), a.data, static_cast<size_t>(n) * sizeof(T));
        return out;
    }
    // Passing owner as the base makes pybind11 wrap the storage instead of copying it, and the
    // array's reference to owner keeps the tree from being freed while the view is in use.
    py::array_t<T> view({n}, {static_cast<py::ssize_t>(sizeof(T))}, a.data, owner);
    // pybind11 marks an array with a non-array base as writable. Clearing the flag stops
    // assignments through the view from changing the tree.
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return view;
}

py::bytes Bytes(const char* data, size_t n) {
    return py::bytes(data == nullptr ? "" : data, data == nullptr ? 0 : n);
}

// Declared ahead because WalkBlock and Walk call each other, once per level of nesting.
py::object Walk(const FLENT* e, const py::handle& owner, bool copy);

// The tuple is (kind, tag, name, number, user bytes, children), with the children in the order of
// their links. The Python side takes it apart by position, so the order is part of the interface.
py::tuple WalkBlock(const FLENT_BLK& b, const py::handle& owner, bool copy) {
    py::list children;
    for (const FLENT* c = b.first; c != nullptr; c = c->next)
        children.append(Walk(c, owner, copy));
    // None means the block has no name, while an empty name gives empty bytes; FillBlock keeps the
    // same distinction when building.
    py::object name = b.name == nullptr ? py::object(py::none()) : Bytes(b.name, b.nameLength);
    return py::make_tuple(int(KIND_BLK), b.tag, name, b.blockNumber,
                          Bytes(reinterpret_cast<const char*>(b.userBytes), 8), children);
}

// The tuples start with kind and tag; what follows depends on the kind. A list adds its members, a
// numeric entry its array, and a string or blob its bytes and length.
py::object Walk(const FLENT* e, const py::handle& owner, bool copy) {
    switch (e->kind) {
        case KIND_BLK:
            return WalkBlock(static_cast<const FLENT_BLK&>(*e), owner, copy);
        case KIND_BLK_LST: {
            py::list members;
            // Members go straight to WalkBlock, so a list must hold nothing but blocks.
            for (const FLENT* m = e->FirstMember(); m != nullptr; m = m->next)
                members.append(WalkBlock(static_cast<const FLENT_BLK&>(*m), owner, copy));
            return py::make_tuple(int(KIND_BLK_LST), e->tag, members);
        }
        case KIND_INT:
            return py::make_tuple(int(KIND_INT), e->tag, ArrayView<int16_t>(e, owner, copy));
        case KIND_LNG:
            return py::make_tuple(int(KIND_LNG), e->tag, ArrayView<int32_t>(e, owner, copy));
        case KIND_FLT:
            return py::make_tuple(int(KIND_FLT), e->tag, ArrayView<float>(e, owner, copy));
        case KIND_DBL:
            return py::make_tuple(int(KIND_DBL), e->tag, ArrayView<double>(e, owner, copy));
        case KIND_STR:
        case KIND_BSTR: {
            const auto& s = static_cast<const FLENT_STR&>(*e);
            // Missing data with a length is a blob that only reserves its space: length 64 gives
            // None and 64, which AppendBytes accepts back. Missing data with length 0 gives empty
            // bytes.
            py::object data = s.data == nullptr && s.length != 0 ? py::object(py::none())
                                                                 : Bytes(s.data, s.length);
            return py::make_tuple(int(e->kind), e->tag, data, s.length);
        }
        default:
            throw py::value_error("entry of unknown kind " + std::to_string(e->kind));
    }
}

// Takes the Python object and not a Tree&, because the array views need that object as their base.
py::object Root(py::object self, bool copy) {
    const Tree& t = self.cast<const Tree&>();
    const FLENT_BLK* root = t.get()->root;
    if (root == nullptr) return py::none();
    return WalkBlock(*root, self, copy);
}

// ---- building from the package's entry objects, through the C interface ----

// Raises the Python error for a refused build step at `where`.
void Check(flent_status status, const std::string& where, const char* what) {
    // Running out of memory is kept apart from the other refusals: pybind11 turns bad_alloc into
    // MemoryError and value_error into ValueError.
    if (status == FLENT_OK) return;
    if (status == FLENT_E_NO_MEMORY) throw std::bad_alloc();
    throw py::value_error(where + ": " + what + " refused (" + flent_status_text(status) + ")");
}

uint32_t TagOf(const py::handle& obj, const std::string& where) {
    // Read as a wide signed number so that a bad tag is reported as given; cast to uint32_t first,
    // -1 would show as 4294967295. The range check also protects FillBlock, which uses the tag as
    // an index into 1024 flags.
    const long long tag = obj.attr("tag").cast<long long>();
    if (tag < 0 || tag > 1023)
        throw py::value_error(where + ": tag " + std::to_string(tag) + " is not in 0..1023");
    return static_cast<uint32_t>(tag);
}

// Copies Python entry objects into a tree by recursion: FillBlock sets a block's own fields and
// passes its children to Append, which returns to FillBlock for nested blocks and list members. A
// refusal is thrown as an exception and leaves a part-filled tree, which the caller must own and
// free.
class Builder {
  public:
    explicit Builder(flent_tree* tree) : tree_(tree) {}

    // The name, number, user bytes and children of `obj` into `block`, at
    // block level `level` (the root is 1).
    void FillBlock(const flent_entry* block, const py::handle& obj, const std::string& where,
                   int level) {
        // The limit also ends the recursion for a Python object that contains itself. Append makes
        // the same test before it adds a block, so one that is too deep is refused before it
        // enters the tree.
        if (level > 256) throw py::value_error(where + ": blocks nested deeper than 256 levels");
        py::object name = obj.attr("name");
        // None leaves the name unset; an empty string sets a name of length zero.
        if (!name.is_none()) {
            const std::string text = name.cast<std::string>();  // bytes, or str as UTF-8
            if (text.size() > 1023 || text.find('\0') != std::string::npos)
                throw py::value_error(where + ": a name is up to 1023 bytes, none of them zero");
            Check(flent_block_set_name(tree_, block, text.data(), text.size()), where, "name");
        }
        const long long number = obj.attr("number").cast<long long>();
        if (number < 0 || number > 65535)
            throw py::value_error(where + ": number " + std::to_string(number) +
                                  " is not in 0..65535");
        // Numbers above 1023 are never written: a reader works them out for
        // some blocks of tag 3 from where they stand, so a read tree may hold
        // one, and reading the written tree works it out again.
        if (number <= 1023)
            Check(flent_block_set_number(tree_, block, static_cast<uint32_t>(number)), where,
                  "number");
        const std::string user = obj.attr("user_bytes").cast<std::string>();
        if (user.size() != 8) throw py::value_error(where + ": user_bytes must be 8 bytes");
        // Zero bytes are not set, which relies on a new block starting with zero user bytes.
        for (uint32_t slot = 0; slot < 8; ++slot)
            if (user[slot] != 0)
                Check(
                    flent_block_set_user_byte(tree_, block, slot, static_cast<uint8_t>(user[slot])),
                    where, "user byte");
        // Fresh for this block, so a tag may recur in other blocks. The array stays on the stack
        // during the recursion: at 256 levels that is about 256 KiB where a bool is one byte.
        bool seen[1024] = {};
        size_t i = 0;
        for (const py::handle child : obj.attr("children")) {
            // Errors carry the way to the entry, such as root.children[2].members[0], with
            // positions counted from 0.
            const std::string at = where + ".children[" + std::to_string(i++) + "]";
            const uint32_t tag = TagOf(child, at);
            if (seen[tag])
                throw py::value_error(at + ": tag " + std::to_string(tag) +
                                      " is already held by the block (a reader keeps only the "
                                      "first child of a tag)");
            // Set before Append, so an empty array holds its tag here even though AppendArray
            // leaves it out of the tree.
            seen[tag] = true;
            Append(block, child, tag, at, level);
        }
    }

  private:
    void Append(const flent_entry* block, const py::handle& obj, uint32_t tag,
                const std::string& where, int level) {
        const int kind = obj.attr("kind").cast<int>();
        const flent_entry* added = nullptr;
        switch (kind) {
            case FLENT_KIND_BLK:
                // A block at level 255 may hold one at 256, but a block at 256 may hold none,
                // since 257 is over the limit.
                if (level + 1 > 256)
                    throw py::value_error(where + ": blocks nested deeper than 256 levels");
                Check(flent_block_append_block(tree_, block, tag, &added), where, "block");
                FillBlock(added, obj, where, level + 1);
                return;
            case FLENT_KIND_BLK_LST: {
                // The tag belongs to the list. Members are added without one, and a tag on a
                // member object is not looked at.
                Check(flent_block_append_list(tree_, block, tag, &added), where, "list");
                size_t i = 0;
                for (const py::handle member : obj.attr("members")) {
                    const std::string at = where + ".members[" + std::to_string(i++) + "]";
                    if (level + 1 > 256)
                        throw py::value_error(at + ": blocks nested deeper than 256 levels");
                    const flent_entry* m = nullptr;
                    Check(flent_list_append_block(tree_, added, &m), at, "member");
                    // The list itself takes up no level: its members stand one below the enclosing
                    // block, as a direct child block would.
                    FillBlock(m, member, at, level + 1);
                }
                return;
            }
            case FLENT_KIND_INT:
                return AppendArray<int16_t>(block, obj, tag, kind, where);
            case FLENT_KIND_LNG:
                return AppendArray<int32_t>(block, obj, tag, kind, where);
            case FLENT_KIND_FLT:
                return AppendArray<float>(block, obj, tag, kind, where);
            case FLENT_KIND_DBL:
                return AppendArray<double>(block, obj, tag, kind, where);
            case FLENT_KIND_STR:
            case FLENT_KIND_BSTR:
                return AppendBytes(block, obj, tag, kind, where);
            default:
                throw py::value_error(where + ": unknown kind " + std::to_string(kind));
        }
    }

    template <class T>
    void AppendArray(const flent_entry* block, const py::handle& obj, uint32_t tag, int kind,
                     const std::string& where) {
        using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;
        // Converts whatever numpy can turn into an array of T. forcecast permits lossy casts, so a
        // float array holding 1.7 becomes 1 in an integer entry. c_style lays the elements out in
        // row order without gaps, so a 2 by 3 array is written as 6 elements. A failed conversion
        // gives a null array, not a Python error.
        Array data = Array::ensure(obj.attr("data"));
        if (!data) throw py::type_error(where + ": the elements are not an array of numbers");
        const auto n = static_cast<size_t>(data.size());
        // An array without elements is not written; leaving it out of the
        // built tree also keeps the encoded size (which counts its header
        // word) equal to the bytes written.
        if (n == 0) return;
        const flent_status status =
            flent_block_append_array(tree_, block, tag, kind, data.data(), n, nullptr);
        // Handled ahead of Check so that the message can name the element count.
        if (status == FLENT_E_ARGUMENT)
            throw py::value_error(where + ": " + std::to_string(n) +
                                  " elements are more than the stream holds");
        Check(status, where, "array");
    }

    void AppendBytes(const flent_entry* block, const py::handle& obj, uint32_t tag, int kind,
                     const std::string& where) {
        py::object data = obj.attr("data");
        const void* bytes = nullptr;
        size_t n = 0;
        // Declared outside the branch because it holds the buffer that bytes points into; inside,
        // the buffer would be released before the append reads it.
        py::buffer_info info;
        // Here bytes stays null and only the length is passed on.
        if (data.is_none()) {  // a blob that reserves its length only
            const long long length = obj.attr("length").cast<long long>();
            if (length < 0) throw py::value_error(where + ": a length is not negative");
            n = static_cast<size_t>(length);
        } else {
            info = py::buffer(data).request();
            bytes = info.ptr;
            // Counted in bytes, not elements: three 32-bit items make 12.
            n = static_cast<size_t>(info.size * info.itemsize);
        }
        const flent_status status =
            kind == FLENT_KIND_STR ? flent_block_append_string(tree_, block, tag, bytes, n, nullptr)
                                   : flent_block_append_blob(tree_, block, tag, bytes, n, nullptr);
        if (status == FLENT_E_ARGUMENT)
            throw py::value_error(where + ": " + std::to_string(n) +
                                  " bytes are more than the stream holds");
        Check(status, where, "string");
    }

    flent_tree* tree_;
};

// Runs with the GIL held throughout, since it reads Python attributes at each step. The result
// belongs to the caller; the module's binding gives it to the new Python object.
Tree* Build(const py::handle& root, const std::vector<uint32_t>& header, uint16_t variant) {
    // The words are passed on as a bare pointer, without their count, so the length must be
    // settled here.
    if (header.size() != 6) throw py::value_error("header_words must be six 32-bit words");
    if (root.attr("kind").cast<int>() != FLENT_KIND_BLK)
        throw py::type_error("the root is not a Block");
    flent_tree* tree = nullptr;
    // A variant above 2 is not refused but built as 0: 7 becomes 0, while 2 stays 2.
    Check(flent_tree_new(TagOf(root, "root"), header.data(), variant > 2 ? 0 : variant, &tree),
          "root", "tree");
    // From here an exception thrown while filling frees the part-built tree; release gives it up
    // only once it is complete.
    auto owner = std::make_unique<Tree>(tree);
    Builder(tree).FillBlock(flent_tree_root(tree), root, "root", 1);
    return owner.release();
}

// ---- writing ----

// Replaces the array key (the third header word) when `key` is not negative.
void SetKey(flent_tree* tree, int64_t key) {
    if (key < 0) return;
    uint32_t words[6] = {};
    // The header is set as a whole, so all six words are fetched first and the other five go back
    // as they were.
    flent_tree_header(tree, words);
    // The wider signed parameter leaves room for the negative no-change value beside the full
    // range of 32-bit keys; higher bits are dropped.
    words[2] = static_cast<uint32_t>(key);
    flent_tree_set_header(tree, words);
}

py::tuple WriteFile(Tree& t, const std::string& path, uint16_t variant, int64_t key) {
    flent_status status;
    {
        py::gil_scoped_release release;
        // The new key stays in the tree after the write, so a later write with a negative key uses
        // it again.
        SetKey(t.get(), key);
        status = flent_tree_write_file(t.get(), path.c_str(), variant);
    }
    return py::make_tuple(status, TreeDiagnostics(t.get()));
}

py::tuple ToBytes(Tree& t, uint16_t variant, int64_t key) {
    flent_tree* tree = t.get();
    // Comes before the size query and the encoding, so both see the header that is to be written.
    SetKey(tree, key);
    uint64_t size = 0;
    flent_status status = flent_tree_encoded_size(tree, variant, &size);
    if (status != FLENT_OK) return py::make_tuple(status, py::bytes(), py::list());
    // Refused before any allocation when the size passes 4294967295 bytes.
    if (size > UINT32_MAX) return py::make_tuple(int(FLENT_E_WRITE), py::bytes(), py::list());
    // A null source makes a bytes object with its contents not yet set, so the tree can be encoded
    // straight into Python's memory.
    PyObject* out = PyBytes_FromStringAndSize(nullptr, static_cast<py::ssize_t>(size));
    if (out == nullptr) throw py::error_already_set();
    // Takes over the one reference, so the object is released if anything below throws; out
    // remains usable as a plain pointer while bytes holds it.
    auto bytes = py::reinterpret_steal<py::object>(out);
    size_t needed = 0;
    {
        // The bytes object is not yet seen by any other thread.
        py::gil_scoped_release release;
        status = flent_tree_write_memory(tree, variant, PyBytes_AS_STRING(out),
                                         static_cast<size_t>(size), &needed);
    }
    // Keeps the smaller of the two lengths: with size 100, needed 96 gives 96 bytes and needed 120
    // gives 100. A cut write still returns the part that fitted. The new object is made before the
    // assignment drops the old one, so out is valid while it is copied.
    if (status == FLENT_OK || status == FLENT_E_CUT)
        bytes = py::bytes(PyBytes_AS_STRING(out), needed < size ? needed : size);
    else
        bytes = py::bytes();
    return py::make_tuple(status, bytes, TreeDiagnostics(tree));
}

py::tuple EncodedSize(Tree& t, uint16_t variant) {
    uint64_t size = 0;
    flent_status status;
    {
        py::gil_scoped_release release;
        status = flent_tree_encoded_size(t.get(), variant, &size);
    }
    return py::make_tuple(status, size);
}

// ---- many files: one call per file ----

// The sizes table and data of a file with one read as the exports read it
// (root mode, the tag-580 blob deferred), together with the
// read's failure flag and highest severity.
py::tuple Sizes(const std::string& path) {
    flent_status status;
    // These starting values are what Python receives when the read fails and no lookup is made.
    int32_t table = sizes::TABLE_NOT_FOUND;
    int32_t dataAnswer = sizes::DATA_NOT_FOUND;
    std::string text, data;
    // Stays true when the read yields no tree at all.
    bool failed = true;
    int severity = 0;
    {
        py::gil_scoped_release release;
        flent_tree* tree = nullptr;
        status = capi::ReadTreeFile(path.c_str(), FLENT_READ_AS_EXPORTS, &tree);
        if (status == FLENT_OK) {
            const sizes::SizesFound t = sizes::LookUpSizesTable(*tree->root);
            const sizes::SizesFound d = sizes::LookUpSizesData(*tree->root);
            table = t.answer;
            dataAnswer = d.answer;
            // The lookup returns a pointer and a length, so the text is copied before the tree is
            // freed below. Without a pointer the text stays empty, and the answer code tells why.
            if (t.text != nullptr) text.assign(t.text, t.length);
            if (d.text != nullptr) data.assign(d.text, d.length);
        }
        // Tested apart from the status, because a failed read may still leave a tree with
        // diagnostics.
        if (tree != nullptr) {
            failed = flent_tree_failed(tree) != 0;
            severity = MaxSeverity(tree);
        }
        capi::FreeTree(tree);
    }
    return py::make_tuple(status, table, py::bytes(text), dataAnswer, py::bytes(data), failed,
                          severity);
}

// Reads `source` and writes it to `target` in `variant` (-1: the source's,
// 0 for one that is none of 0, 1, 2) with array key `key` (-1: the source's).
py::tuple Convert(const std::string& source, const std::string& target, int variant, int64_t key) {
    // FLENT_E_ARGUMENT is also what the caller sees as the write status when the read failed and
    // no write was tried; the read status tells the two cases apart.
    flent_status readStatus, writeStatus = FLENT_E_ARGUMENT;
    bool failed = true;
    int severity = 0;
    std::vector<DiagTuple> readDiags, writeDiags;
    {
        py::gil_scoped_release release;
        flent_tree* tree = nullptr;
        readStatus = flent_tree_read_file(source.c_str(), &tree);
        if (tree != nullptr) {
            failed = flent_tree_failed(tree) != 0;
            severity = MaxSeverity(tree);
            // Taken before the write, because writeDiags is later read from the same tree.
            readDiags = TreeDiagnostics(tree);
        }
        if (readStatus == FLENT_OK) {
            uint16_t v = variant >= 0 ? static_cast<uint16_t>(variant) : flent_tree_variant(tree);
            // Applied after the choice above, so it covers the source's own variant as well: 5
            // becomes 0 whether it was asked for or found in the file.
            if (v > 2) v = 0;
            SetKey(tree, key);
            writeStatus = flent_tree_write_file(tree, target.c_str(), v);
            writeDiags = TreeDiagnostics(tree);
        }
        // Runs after both lists have been copied out; the tuple below needs the GIL back but no
        // longer needs the tree.
        flent_tree_free(tree);
    }
    return py::make_tuple(readStatus, failed, severity, readDiags, writeStatus, writeDiags);
}

}  // namespace

// The name given here forms the module's init function, PyInit__flent, so it must match the name
// the built extension is imported by.
PYBIND11_MODULE(_flent, m) {
    m.doc() = "The C interface of flent for the flent package (use the package, not this).";
    // No constructor is bound, so Python code obtains a Tree from read_file, read_memory or build
    // and never holds one without a tree inside.
    py::class_<Tree>(m, "Tree")
        .def("info", &Info, "(variant, failed, header words, diagnostics)")
        .def(
            "root", [](py::object self, bool copy) { return Root(std::move(self), copy); },
            py::arg("copy") = false, "the root block as nested tuples")
        .def("write_file", &WriteFile, py::arg("path"), py::arg("variant"), py::arg("key"))
        .def("to_bytes", &ToBytes, py::arg("variant"), py::arg("key"))
        .def("encoded_size", &EncodedSize, py::arg("variant"));
    m.def("read_file", &ReadFile, py::arg("path"));
    m.def("read_memory", &ReadMemory, py::arg("bytes"));
    // The policy makes the Python object the owner of the pointer Build released, so the tree is
    // freed when that object goes.
    m.def("build", &Build, py::arg("root"), py::arg("header"), py::arg("variant"),
          py::return_value_policy::take_ownership);
    m.def("sizes", &Sizes, py::arg("path"));
    m.def("convert", &Convert, py::arg("source"), py::arg("target"), py::arg("variant"),
          py::arg("key"));
    m.def("status_text", [](int s) { return std::string(flent_status_text(s)); });
    m.def("version", [] { return std::string(flent_version_string()); });
}
