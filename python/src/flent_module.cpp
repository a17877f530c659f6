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
#include "entries/stream_writer.h"
#include "flent/flent_c.h"
#include "interface/sizes_lookup.h"
#include "stream/backends.h"
#include "stream/diag_codes.h"
#include "stream/flent_io.h"

namespace py = pybind11;
using namespace flent;

namespace {

using DiagTuple = std::tuple<int, int, int, int, std::string>;

std::vector<DiagTuple> TreeDiagnostics(const flent_tree* tree) {
    std::vector<DiagTuple> out;
    const size_t n = flent_tree_diag_count(tree);
    for (size_t i = 0; i < n; ++i) {
        flent_diag d{};
        if (flent_tree_diag(tree, i, &d) != FLENT_OK) continue;
        out.emplace_back(d.severity, d.code, d.arg1, d.arg2, d.message ? d.message : "");
    }
    return out;
}

std::vector<DiagTuple> IoDiagnostics(const FLENT_IO& io) {
    std::vector<DiagTuple> out;
    for (const FLENT_ERR* e = io.errFirst; e != nullptr; e = e->next)
        out.emplace_back(e->severity, e->code, e->arg1, e->arg2, DiagMessage(e->severity, e->code));
    return out;
}

int MaxSeverity(const flent_tree* tree) {
    int top = 0;
    const size_t n = flent_tree_diag_count(tree);
    for (size_t i = 0; i < n; ++i) {
        flent_diag d{};
        if (flent_tree_diag(tree, i, &d) == FLENT_OK && d.severity > top) top = d.severity;
    }
    return top;
}

// A growing byte buffer as the writer's back-end; refuses (false) when
// storage runs out instead of throwing through the engine.
class ByteSink final : public FLENT_USTRM {
  public:
    ~ByteSink() { std::free(bytes_); }
    bool Reserve(size_t want) {
        if (want <= capacity_) return true;
        size_t grown = capacity_ < 4096 ? 4096 : capacity_;
        while (grown < want)
            grown *= 2;
        auto* p = static_cast<uint8_t*>(std::realloc(bytes_, grown));
        if (p == nullptr) return false;
        bytes_ = p;
        capacity_ = grown;
        return true;
    }
    uint32_t Tell() override { return static_cast<uint32_t>(pos_); }
    int Seek(int32_t offset, int origin) override {
        int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? pos_ : size_;
        int64_t to = base + offset;
        if (to < 0 || to > UINT32_MAX) return 1;
        pos_ = static_cast<size_t>(to);
        return 0;
    }
    bool Read(void*, uint32_t) override { return false; }
    bool Write(const void* src, uint32_t n) override {
        if (!Reserve(pos_ + n)) return false;
        if (pos_ > size_) std::memset(bytes_ + size_, 0, pos_ - size_);
        std::memcpy(bytes_ + pos_, src, n);
        pos_ += n;
        if (pos_ > size_) size_ = pos_;
        return true;
    }
    // A seek past the end followed by no write still makes the stream that long.
    size_t Size() const { return pos_ > size_ ? pos_ : size_; }
    const uint8_t* Bytes() {
        if (pos_ > size_ && Reserve(pos_)) {
            std::memset(bytes_ + size_, 0, pos_ - size_);
            size_ = pos_;
        }
        return bytes_;
    }

  private:
    uint8_t* bytes_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
    size_t pos_ = 0;
};

// A tree of the C interface owned by a Python object.
class Tree {
  public:
    explicit Tree(flent_tree* tree) : tree_(tree) {}
    ~Tree() { flent_tree_free(tree_); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    flent_tree* get() const { return tree_; }

  private:
    flent_tree* tree_;
};

py::object Status(flent_status status, flent_tree* tree) {
    if (tree == nullptr) return py::make_tuple(status, py::none());
    return py::make_tuple(status,
                          py::cast(new Tree(tree), py::return_value_policy::take_ownership));
}

py::tuple ReadFile(const std::string& path) {
    flent_tree* tree = nullptr;
    flent_status status;
    {
        py::gil_scoped_release release;
        status = flent_tree_read_file(path.c_str(), &tree);
    }
    return Status(status, tree);
}

py::tuple ReadMemory(const py::buffer& bytes) {
    py::buffer_info info = bytes.request();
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
    const auto& a = static_cast<const ArrayEntry<T>&>(*e);
    const auto n = static_cast<py::ssize_t>(a.data == nullptr ? 0 : a.count);
    if (copy || n == 0) {
        py::array_t<T> out(n);
        if (n != 0) std::memcpy(out.mutable_data(), a.data, static_cast<size_t>(n) * sizeof(T));
        return std::move(out);
    }
    py::array_t<T> view({n}, {static_cast<py::ssize_t>(sizeof(T))}, a.data, owner);
    py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return std::move(view);
}

py::bytes Bytes(const char* data, size_t n) {
    return py::bytes(data == nullptr ? "" : data, data == nullptr ? 0 : n);
}

py::object Walk(const FLENT* e, const py::handle& owner, bool copy);

py::tuple WalkBlock(const FLENT_BLK& b, const py::handle& owner, bool copy) {
    py::list children;
    for (const FLENT* c = b.first; c != nullptr; c = c->next)
        children.append(Walk(c, owner, copy));
    py::object name = b.name == nullptr ? py::object(py::none()) : Bytes(b.name, b.nameLength);
    return py::make_tuple(int(KIND_BLK), b.tag, name, b.blockNumber,
                          Bytes(reinterpret_cast<const char*>(b.userBytes), 8), children);
}

py::object Walk(const FLENT* e, const py::handle& owner, bool copy) {
    switch (e->kind) {
        case KIND_BLK:
            return WalkBlock(static_cast<const FLENT_BLK&>(*e), owner, copy);
        case KIND_BLK_LST: {
            py::list members;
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
            py::object data = s.data == nullptr && s.length != 0 ? py::object(py::none())
                                                                 : Bytes(s.data, s.length);
            return py::make_tuple(int(e->kind), e->tag, data, s.length);
        }
        default:
            throw py::value_error("entry of unknown kind " + std::to_string(e->kind));
    }
}

py::object Root(py::object self, bool copy) {
    const Tree& t = self.cast<const Tree&>();
    const FLENT_BLK* root = t.get()->root;
    if (root == nullptr) return py::none();
    return WalkBlock(*root, self, copy);
}

// ---- building from the package's entry objects ----

// Owns an entry until it is linked into its container.
template <class T>
struct Owned {
    T* p = nullptr;
    ~Owned() { delete p; }
    T* release() { return std::exchange(p, nullptr); }
};

[[noreturn]] void NoMemory() {
    throw std::bad_alloc();
}

uint32_t TagOf(const py::handle& obj, const std::string& where) {
    const long long tag = obj.attr("tag").cast<long long>();
    if (tag < 0 || tag > 1023)
        throw py::value_error(where + ": tag " + std::to_string(tag) + " is not in 0..1023");
    return static_cast<uint32_t>(tag);
}

void FillBlock(FLENT_BLK* b, const py::handle& obj, const std::string& where, int depth);

FLENT* BuildEntry(const py::handle& obj, FLENT* parent, const std::string& where, int depth);

template <class Array, class T>
FLENT* BuildArray(const py::handle& obj, FLENT* parent, uint32_t tag, const std::string& where) {
    py::array_t<T, py::array::c_style | py::array::forcecast> data =
        py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(obj.attr("data"));
    if (!data) throw py::type_error(where + ": the elements are not an array of numbers");
    const auto n = static_cast<size_t>(data.size());
    if (n > UINT32_MAX) throw py::value_error(where + ": more than 2^32 - 1 elements");
    Owned<Array> e{new Array(tag, parent)};
    if (e.p == nullptr) NoMemory();
    if (n != 0) {
        e.p->data = static_cast<T*>(Alloc(n * sizeof(T)));
        if (e.p->data == nullptr) NoMemory();
        std::memcpy(e.p->data, data.data(), n * sizeof(T));
    }
    e.p->count = static_cast<uint32_t>(n);
    return e.release();
}

template <class S>
FLENT* BuildString(const py::handle& obj, FLENT* parent, uint32_t tag, const std::string& where) {
    Owned<S> e{new S(tag, parent)};
    if (e.p == nullptr) NoMemory();
    py::object data = obj.attr("data");
    if (data.is_none()) {  // a blob that reserves its length only
        const long long length = obj.attr("length").cast<long long>();
        if (length < 0 || length > UINT32_MAX)
            throw py::value_error(where + ": length " + std::to_string(length) + " out of range");
        e.p->length = static_cast<uint32_t>(length);
        return e.release();
    }
    py::buffer_info info = py::buffer(data).request();
    const auto n = static_cast<size_t>(info.size * info.itemsize);
    if (n > UINT32_MAX) throw py::value_error(where + ": longer than 2^32 - 1 bytes");
    if (n != 0) {
        e.p->data = static_cast<char*>(Alloc(n + 1));
        if (e.p->data == nullptr) NoMemory();
        std::memcpy(e.p->data, info.ptr, n);
        e.p->data[n] = 0;
    }
    e.p->length = static_cast<uint32_t>(n);
    return e.release();
}

FLENT* BuildEntry(const py::handle& obj, FLENT* parent, const std::string& where, int depth) {
    const int kind = obj.attr("kind").cast<int>();
    const uint32_t tag = TagOf(obj, where);
    switch (kind) {
        case KIND_BLK: {
            Owned<FLENT_BLK> b{new FLENT_BLK(tag, parent)};
            if (b.p == nullptr) NoMemory();
            FillBlock(b.p, obj, where, depth + 1);
            return b.release();
        }
        case KIND_BLK_LST: {
            Owned<FLENT_BLK_LST> l{new FLENT_BLK_LST(tag, parent)};
            if (l.p == nullptr) NoMemory();
            size_t i = 0;
            for (const py::handle member : obj.attr("members")) {
                const std::string at = where + ".members[" + std::to_string(i++) + "]";
                if (i > 65535) throw py::value_error(where + ": more than 65,535 members");
                Owned<FLENT_BLK> m{new FLENT_BLK(tag, l.p)};
                if (m.p == nullptr) NoMemory();
                FillBlock(m.p, member, at, depth + 1);
                l.p->Append(m.release());
            }
            return l.release();
        }
        case KIND_INT:
            return BuildArray<FLENT_INT, int16_t>(obj, parent, tag, where);
        case KIND_LNG:
            return BuildArray<FLENT_LNG, int32_t>(obj, parent, tag, where);
        case KIND_FLT:
            return BuildArray<FLENT_FLT, float>(obj, parent, tag, where);
        case KIND_DBL:
            return BuildArray<FLENT_DBL, double>(obj, parent, tag, where);
        case KIND_STR:
            return BuildString<FLENT_STR>(obj, parent, tag, where);
        case KIND_BSTR:
            return BuildString<FLENT_BSTR>(obj, parent, tag, where);
        default:
            throw py::value_error(where + ": unknown kind " + std::to_string(kind));
    }
}

void FillBlock(FLENT_BLK* b, const py::handle& obj, const std::string& where, int depth) {
    if (depth > 256) throw py::value_error(where + ": blocks nested deeper than 256 levels");
    py::object name = obj.attr("name");
    if (!name.is_none()) {
        std::string text = name.cast<std::string>();  // bytes or str (UTF-8)
        if (text.size() > 1023) throw py::value_error(where + ": name longer than 1023 bytes");
        if (!text.empty()) {
            b->name = static_cast<char*>(Alloc(text.size() + 1));
            if (b->name == nullptr) NoMemory();
            std::memcpy(b->name, text.c_str(), text.size() + 1);
            b->nameLength = static_cast<uint16_t>(text.size());
        }
    }
    const long long number = obj.attr("number").cast<long long>();
    if (number < 0 || number > 65535)
        throw py::value_error(where + ": number " + std::to_string(number) + " is not in 0..65535");
    b->blockNumber = static_cast<uint16_t>(number);
    std::string user = obj.attr("user_bytes").cast<std::string>();
    if (user.size() != 8) throw py::value_error(where + ": user_bytes must be 8 bytes");
    std::memcpy(b->userBytes, user.data(), 8);
    size_t i = 0;
    for (const py::handle child : obj.attr("children")) {
        const std::string at = where + ".children[" + std::to_string(i++) + "]";
        b->Append(BuildEntry(child, b, at, depth));
    }
}

Tree* Build(const py::handle& root, const std::vector<uint32_t>& header, uint16_t variant) {
    if (header.size() != 6) throw py::value_error("header_words must be six 32-bit words");
    if (root.attr("kind").cast<int>() != KIND_BLK) throw py::type_error("the root is not a Block");
    auto* tree = New<flent_tree>();
    if (tree == nullptr) NoMemory();
    *tree = flent_tree{nullptr, variant, false, {}, nullptr, 0};
    auto owner = std::make_unique<Tree>(tree);
    tree->root = new FLENT_BLK(TagOf(root, "root"), nullptr);
    if (tree->root == nullptr) NoMemory();
    FillBlock(tree->root, root, "root", 1);
    for (int i = 0; i < 6; ++i)
        tree->header[i] = header[static_cast<size_t>(i)];
    return owner.release();
}

// ---- writing ----

py::tuple WriteFile(Tree& t, const std::string& path, uint16_t variant, int64_t key) {
    flent_status status;
    {
        py::gil_scoped_release release;
        if (key >= 0) t.get()->header[2] = static_cast<uint32_t>(key);
        status = flent_tree_write_file(t.get(), path.c_str(), variant);
    }
    return py::make_tuple(status, TreeDiagnostics(t.get()));
}

py::tuple ToBytes(Tree& t, uint16_t variant, int64_t key) {
    flent_tree* tree = t.get();
    if (tree->root == nullptr || variant > 2)
        return py::make_tuple(int(FLENT_E_ARGUMENT), py::bytes(), py::list());
    ByteSink sink;
    bool written = false;
    bool cut = false;
    bool room = true;
    std::vector<DiagTuple> diags;
    {
        py::gil_scoped_release release;
        if (key >= 0) tree->header[2] = static_cast<uint32_t>(key);
        uint64_t size = 0;
        if (flent_tree_encoded_size(tree, variant, &size) == FLENT_OK) room = sink.Reserve(size);
        FLENT_IO io;
        io.InitUser(&sink, tree->header[2], variant);
        written = room && WriteStream(io, tree->header, *tree->root);
        cut = io.maxSeverity >= SEV_ERROR;
        diags = IoDiagnostics(io);
        io.Done();
    }
    if (!room) return py::make_tuple(int(FLENT_E_NO_MEMORY), py::bytes(), diags);
    py::bytes out(reinterpret_cast<const char*>(sink.Bytes()), sink.Size());
    const flent_status status = !written ? FLENT_E_WRITE : cut ? FLENT_E_CUT : FLENT_OK;
    return py::make_tuple(status, out, diags);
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

// The sizes table and data of a file with one full read, together with the
// read's failure flag and highest severity.
py::tuple Sizes(const std::string& path) {
    flent_status status;
    int32_t table = sizes::TABLE_NOT_FOUND;
    int32_t dataAnswer = sizes::DATA_NOT_FOUND;
    std::string text, data;
    bool failed = true;
    int severity = 0;
    {
        py::gil_scoped_release release;
        flent_tree* tree = nullptr;
        status = capi::ReadTreeFile(path.c_str(), &tree);
        if (status == FLENT_OK) {
            const sizes::SizesFound t = sizes::LookUpSizesTable(*tree->root);
            const sizes::SizesFound d = sizes::LookUpSizesData(*tree->root);
            table = t.answer;
            dataAnswer = d.answer;
            if (t.text != nullptr) text.assign(t.text, t.length);
            if (d.text != nullptr) data.assign(d.text, d.length);
        }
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
            readDiags = TreeDiagnostics(tree);
        }
        if (readStatus == FLENT_OK) {
            uint16_t v = variant >= 0 ? static_cast<uint16_t>(variant) : flent_tree_variant(tree);
            if (v > 2) v = 0;
            if (key >= 0) tree->header[2] = static_cast<uint32_t>(key);
            writeStatus = flent_tree_write_file(tree, target.c_str(), v);
            writeDiags = TreeDiagnostics(tree);
        }
        flent_tree_free(tree);
    }
    return py::make_tuple(readStatus, failed, severity, readDiags, writeStatus, writeDiags);
}

}  // namespace

PYBIND11_MODULE(_flent, m) {
    m.doc() = "The C interface of flent for the flent package (use the package, not this).";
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
    m.def("build", &Build, py::arg("root"), py::arg("header"), py::arg("variant"),
          py::return_value_policy::take_ownership);
    m.def("sizes", &Sizes, py::arg("path"));
    m.def("convert", &Convert, py::arg("source"), py::arg("target"), py::arg("variant"),
          py::arg("key"));
    m.def("status_text", [](int s) { return std::string(flent_status_text(s)); });
    m.def("version", [] { return std::string(flent_version_string()); });
}
