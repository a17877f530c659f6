#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The C interface driven from Python through ctypes, as a Python host would:
read a hand-written stream from memory and from a file, walk the tree, fetch
data, names and diagnostics, and ask for the sizes table.

usage: capi_ctypes_test.py LIBRARY   (files are made in the current directory)
"""
import ctypes
import struct
import sys
import unittest

LIB = None

OK, E_ARGUMENT, E_OPEN, E_NOT_STREAM, E_KIND, E_BUFFER = 0, 1, 2, 3, 5, 7
KIND_INT, KIND_FLT, KIND_STR, KIND_LNG, KIND_BLK, KIND_BLK_LST, KIND_BSTR = 1, 2, 3, 4, 5, 6, 7
READ_ROOT_MODE, READ_DEFER_BLOB, READ_AS_EXPORTS = 1, 2, 3


class Diag(ctypes.Structure):
    _fields_ = [("severity", ctypes.c_uint16), ("code", ctypes.c_uint16),
                ("arg1", ctypes.c_uint16), ("arg2", ctypes.c_uint16),
                ("message", ctypes.c_char_p)]


def word(wire, count, tag):
    """A variant-0 header word: 3-bit wire type, 3-bit count field, 10-bit tag."""
    return struct.pack("<H", wire << 13 | count << 10 | tag)


def stream(body, key=0):
    """Magic word of variant 0, six header words (the third is the key), body."""
    return struct.pack("<7I", 0x12EF54DC, 11, 22, key, 44, 55, 66) + body


# Root block 7 with a 16-bit-length string (tag 3), three 32-bit integers
# (tag 4), a float array stored XORed with the key (tag 5), a nested block
# named "in" (tag 6) and the sizes-table block of kind 2 with its text.
KEY = 0x01020304
FLOATS = (2.0, -0.5)
TREE = stream(
    word(0, 1, 7)
    + word(0, 2, 3) + struct.pack("<H", 5) + b"hello"
    + word(6, 2, 4) + struct.pack("<3i", -7, 0, 2**31 - 1)
    + word(4, 1, 5) + b"".join(struct.pack("<I", struct.unpack("<I", struct.pack("<f", v))[0] ^ KEY)
                               for v in FLOATS)
    + word(0, 1, 6) + struct.pack("<H", 0x2000 + 2) + b"in" + word(0, 0, 0)
    + word(0, 1, 989) + word(0, 2, 971) + struct.pack("<H", 3) + b"2x2"
    + word(6, 0, 793) + struct.pack("<i", 2) + word(0, 0, 0)
    + word(0, 0, 0),
    key=KEY)


READ_FN = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
REFUSAL_DIRECTORY, REFUSAL_EMPTY = 3, 6


def bind(lib):
    P, U32, U16, SZ, I = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.c_size_t, ctypes.c_int
    sigs = {
        "flent_tree_read_callback": (I, [READ_FN, P, U32, ctypes.POINTER(P)]),
        "flent_tree_refusal": (I, [P]),
        "flent_refusal_text": (ctypes.c_char_p, [I]),
        "flent_tree_max_severity": (U16, [P]),
        "flent_sizes_table_memory": (I, [ctypes.c_char_p, SZ, ctypes.POINTER(ctypes.c_int32), P, SZ,
                                         ctypes.POINTER(SZ)]),
        "flent_sizes_data_memory": (I, [ctypes.c_char_p, SZ, ctypes.POINTER(ctypes.c_int32), P, SZ,
                                        ctypes.POINTER(SZ)]),
        "flent_version": (U32, []),
        "flent_version_string": (ctypes.c_char_p, []),
        "flent_status_text": (ctypes.c_char_p, [I]),
        "flent_sizes_table": (I, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32), P, SZ, ctypes.POINTER(SZ)]),
        "flent_sizes_data": (I, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32), P, SZ, ctypes.POINTER(SZ)]),
        "flent_tree_read_file": (I, [ctypes.c_char_p, ctypes.POINTER(P)]),
        "flent_tree_read_memory": (I, [ctypes.c_char_p, SZ, ctypes.POINTER(P)]),
        "flent_tree_read_file_ex": (I, [ctypes.c_char_p, U32, ctypes.POINTER(P)]),
        "flent_tree_read_memory_ex": (I, [ctypes.c_char_p, SZ, U32, ctypes.POINTER(P)]),
        "flent_tree_free": (None, [P]),
        "flent_tree_root": (P, [P]),
        "flent_tree_failed": (I, [P]),
        "flent_tree_variant": (U16, [P]),
        "flent_tree_header": (I, [P, ctypes.POINTER(U32 * 6)]),
        "flent_tree_diag_count": (SZ, [P]),
        "flent_tree_diag": (I, [P, SZ, ctypes.POINTER(Diag)]),
        "flent_tree_write_file": (I, [P, ctypes.c_char_p, U16]),
        "flent_tree_encoded_size": (I, [P, U16, ctypes.POINTER(ctypes.c_uint64)]),
        "flent_entry_kind": (I, [P]),
        "flent_entry_tag": (U32, [P]),
        "flent_entry_count": (U32, [P]),
        "flent_entry_first_child": (P, [P]),
        "flent_entry_next": (P, [P]),
        "flent_entry_parent": (P, [P]),
        "flent_entry_find": (P, [P, U32, I]),
        "flent_entry_data": (I, [P, P, SZ, ctypes.POINTER(SZ)]),
        "flent_entry_name": (I, [P, P, SZ, ctypes.POINTER(SZ)]),
        "flent_entry_number": (I, [P, ctypes.POINTER(U16)]),
        "flent_entry_user_bytes": (I, [P, ctypes.POINTER(ctypes.c_uint8 * 8)]),
    }
    for name, (res, args) in sigs.items():
        fn = getattr(lib, name)
        fn.restype, fn.argtypes = res, args


def fetch(fn, *head):
    """Asks for the size first, then fetches into a buffer of exactly that size."""
    needed = ctypes.c_size_t(0)
    assert fn(*head, None, 0, ctypes.byref(needed)) == OK
    buf = ctypes.create_string_buffer(needed.value)
    assert fn(*head, buf, needed.value, ctypes.byref(needed)) == OK
    return buf.raw[:needed.value]


class Tree:
    def __init__(self, data=None, path=None, flags=None):
        self.handle = ctypes.c_void_p()
        out = ctypes.byref(self.handle)
        if path is not None and flags is not None:
            self.status = LIB.flent_tree_read_file_ex(path.encode(), flags, out)
        elif path is not None:
            self.status = LIB.flent_tree_read_file(path.encode(), out)
        elif flags is not None:
            self.status = LIB.flent_tree_read_memory_ex(data, len(data), flags, out)
        else:
            self.status = LIB.flent_tree_read_memory(data, len(data), out)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        LIB.flent_tree_free(self.handle)


def children(entry):
    child = LIB.flent_entry_first_child(entry)
    while child:
        yield child
        child = LIB.flent_entry_next(child)


class CInterface(unittest.TestCase):
    def test_version(self):
        v = LIB.flent_version()
        self.assertEqual(LIB.flent_version_string().decode(), f"{v >> 16}.{v >> 8 & 255}.{v & 255}")
        self.assertEqual(LIB.flent_status_text(E_BUFFER), b"buffer too small")

    def test_walk(self):
        with Tree(TREE) as t:
            self.assertEqual(t.status, OK)
            self.assertEqual(LIB.flent_tree_failed(t.handle), 0)
            words = (ctypes.c_uint32 * 6)()
            self.assertEqual(LIB.flent_tree_header(t.handle, ctypes.byref(words)), OK)
            self.assertEqual(list(words), [11, 22, KEY, 44, 55, 66])
            root = LIB.flent_tree_root(t.handle)
            self.assertEqual(LIB.flent_entry_tag(root), 7)
            got = [(LIB.flent_entry_tag(c), LIB.flent_entry_kind(c), LIB.flent_entry_count(c))
                   for c in children(root)]
            self.assertEqual(got, [(3, KIND_STR, 5), (4, KIND_LNG, 3), (5, KIND_FLT, 2),
                                   (6, KIND_BLK, 0), (989, KIND_BLK, 2)])
            self.assertEqual(fetch(LIB.flent_entry_data, LIB.flent_entry_find(root, 3, KIND_STR)),
                             b"hello")
            lng = fetch(LIB.flent_entry_data, LIB.flent_entry_find(root, 4, KIND_LNG))
            self.assertEqual(struct.unpack("=3i", lng), (-7, 0, 2**31 - 1))
            flt = fetch(LIB.flent_entry_data, LIB.flent_entry_find(root, 5, KIND_FLT))
            self.assertEqual(struct.unpack("=2f", flt), FLOATS)
            inner = LIB.flent_entry_find(root, 6, KIND_BLK)
            self.assertEqual(fetch(LIB.flent_entry_name, inner), b"in\0")
            self.assertEqual(LIB.flent_entry_parent(inner), root)
            self.assertEqual(fetch(LIB.flent_entry_name, root), b"\0")
            number = ctypes.c_uint16(9)
            self.assertEqual(LIB.flent_entry_number(inner, ctypes.byref(number)), OK)
            self.assertEqual(number.value, 0)
            user = (ctypes.c_uint8 * 8)()
            self.assertEqual(LIB.flent_entry_user_bytes(inner, ctypes.byref(user)), OK)
            self.assertEqual(bytes(user), bytes(8))
            self.assertEqual(LIB.flent_entry_data(inner, None, 0, None), E_KIND)

    def test_buffer_too_small_is_left_alone(self):
        with Tree(TREE) as t:
            s = LIB.flent_entry_find(LIB.flent_tree_root(t.handle), 3, KIND_STR)
            buf = ctypes.create_string_buffer(b"####", 4)
            needed = ctypes.c_size_t(0)
            self.assertEqual(LIB.flent_entry_data(s, buf, 4, ctypes.byref(needed)), E_BUFFER)
            self.assertEqual((needed.value, buf.raw), (5, b"####"))

    def test_diagnostics_of_a_cut_stream(self):
        # Cut after the first byte of the string's length word. A file hands
        # over that byte and the reader reports the short word; memory hands
        # over all of a word or nothing, and the read just stops.
        with open("ctypes-cut.flent", "wb") as f:
            f.write(TREE[:28 + 2 + 2 + 1])
        with Tree(TREE[:28 + 2 + 2 + 1]) as t:
            self.assertEqual((t.status, LIB.flent_tree_failed(t.handle)), (OK, 1))
            self.assertEqual(LIB.flent_tree_diag_count(t.handle), 0)
        with Tree(path="ctypes-cut.flent") as t:
            self.assertEqual(t.status, OK)
            self.assertEqual(LIB.flent_tree_failed(t.handle), 1)
            self.assertEqual(LIB.flent_tree_diag_count(t.handle), 1)
            d = Diag()
            self.assertEqual(LIB.flent_tree_diag(t.handle, 0, ctypes.byref(d)), OK)
            self.assertEqual((d.severity, d.code, d.arg1, d.arg2, d.message),
                             (16, 11, 3, 2, b"16-bit word or header word cut short"))

    def test_files_and_sizes_table(self):
        with open("ctypes-tree.flent", "wb") as f:
            f.write(TREE)
        with Tree(path="ctypes-tree.flent") as t:
            self.assertEqual(t.status, OK)
            self.assertEqual(LIB.flent_tree_variant(t.handle), 0)
        answer = ctypes.c_int32(0)
        self.assertEqual(fetch(LIB.flent_sizes_table, b"ctypes-tree.flent", ctypes.byref(answer)),
                         b"2x2\0")
        self.assertEqual(answer.value, 2)  # kind 2 is answered with the kind
        self.assertEqual(fetch(LIB.flent_sizes_data, b"ctypes-tree.flent", ctypes.byref(answer)),
                         b"\0")
        self.assertEqual(answer.value, 0)
        with Tree(path="ctypes-absent.flent") as t:
            self.assertEqual((t.status, t.handle.value), (E_OPEN, None))
        with Tree(TREE[:20]) as t:
            self.assertEqual(t.status, E_NOT_STREAM)
            self.assertIsNone(LIB.flent_tree_root(t.handle))


# Root block 1 with what the sizes-table library's way of reading leaves out:
# the root's own string with tag 12 and the first blob with tag 580.
SKIPPED = stream(
    word(0, 1, 1)
    + word(0, 2, 12) + struct.pack("<H", 3) + b"abc"
    + word(0, 6, 580) + struct.pack("<H", 2) + b"\x01\x02"
    + word(0, 0, 0))


class Reading(unittest.TestCase):
    def tags(self, tree):
        return [LIB.flent_entry_tag(c) for c in children(LIB.flent_tree_root(tree.handle))]

    def test_complete_by_default_and_the_exports_view_on_request(self):
        with open("ctypes-skipped.flent", "wb") as f:
            f.write(SKIPPED)
        views = [(None, [12, 580]), (0, [12, 580]), (READ_ROOT_MODE, [580]),
                 (READ_DEFER_BLOB, [12]), (READ_AS_EXPORTS, [])]
        for flags, want in views:
            for source in ({"data": SKIPPED}, {"path": "ctypes-skipped.flent"}):
                with self.subTest(flags=flags, source=list(source)[0]), \
                        Tree(flags=flags, **source) as t:
                    self.assertEqual(t.status, OK)
                    self.assertEqual(self.tags(t), want)
        with Tree(path="ctypes-skipped.flent") as t:
            root = LIB.flent_tree_root(t.handle)
            self.assertEqual(fetch(LIB.flent_entry_data, LIB.flent_entry_find(root, 12, KIND_STR)),
                             b"abc")
            self.assertEqual(LIB.flent_tree_write_file(t.handle, b"ctypes-skipped-0.flent", 0), OK)
            with open("ctypes-skipped-0.flent", "rb") as f:
                self.assertEqual(f.read(), SKIPPED)

    def test_unknown_flags_are_refused(self):
        for flags in (8, 0xFFFFFFFF):
            with Tree(SKIPPED, flags=flags) as t:
                self.assertEqual((t.status, t.handle.value), (E_ARGUMENT, None))
            with Tree(path="ctypes-absent.flent", flags=flags) as t:
                self.assertEqual((t.status, t.handle.value), (E_ARGUMENT, None))


class Sources(unittest.TestCase):
    def test_read_from_a_python_callable(self):
        chunks = [TREE[i:i + 5] for i in range(0, len(TREE), 5)]

        @READ_FN
        def read(user, buffer, size):
            if not chunks:
                return 0
            piece = chunks.pop(0)
            if len(piece) > size:
                piece, rest = piece[:size], piece[size:]
                chunks.insert(0, rest)
            ctypes.memmove(buffer, piece, len(piece))
            return len(piece)

        handle = ctypes.c_void_p()
        self.assertEqual(LIB.flent_tree_read_callback(read, None, 0, ctypes.byref(handle)), OK)
        try:
            root = LIB.flent_tree_root(handle)
            self.assertEqual(fetch(LIB.flent_entry_data, LIB.flent_entry_find(root, 3, KIND_STR)),
                             b"hello")
            self.assertEqual(LIB.flent_tree_max_severity(handle), 0)
        finally:
            LIB.flent_tree_free(handle)

    def test_sizes_of_bytes(self):
        answer = ctypes.c_int32(0)
        self.assertEqual(fetch(LIB.flent_sizes_table_memory, TREE, len(TREE), ctypes.byref(answer)),
                         b"2x2\0")
        self.assertEqual(answer.value, 2)
        self.assertEqual(fetch(LIB.flent_sizes_data_memory, TREE, len(TREE), ctypes.byref(answer)),
                         b"\0")
        self.assertEqual(answer.value, 0)

    def test_refusals(self):
        tree_always = 4
        with Tree(path=".", flags=tree_always) as t:
            self.assertEqual(t.status, E_OPEN)
            self.assertEqual(LIB.flent_tree_refusal(t.handle), REFUSAL_DIRECTORY)
        with Tree(b"") as t:
            self.assertEqual(t.status, E_NOT_STREAM)
            self.assertEqual(LIB.flent_tree_refusal(t.handle), REFUSAL_EMPTY)
            self.assertEqual(LIB.flent_refusal_text(REFUSAL_EMPTY), b"an empty file")


class Writing(unittest.TestCase):
    def test_written_back(self):
        with Tree(TREE) as t:
            size = ctypes.c_uint64(0)
            # Variant 0 is the stream's own: the same bytes, floats scrambled
            # with the key again.
            self.assertEqual(LIB.flent_tree_encoded_size(t.handle, 0, ctypes.byref(size)), OK)
            self.assertEqual(size.value, len(TREE))
            self.assertEqual(LIB.flent_tree_write_file(t.handle, b"ctypes-0.flent", 0), OK)
            with open("ctypes-0.flent", "rb") as f:
                self.assertEqual(f.read(), TREE)
            # Variant 2: 4-byte words, the same floats when read back.
            self.assertEqual(LIB.flent_tree_encoded_size(t.handle, 2, ctypes.byref(size)), OK)
            self.assertEqual(LIB.flent_tree_write_file(t.handle, b"ctypes-2.flent", 2), OK)
            with open("ctypes-2.flent", "rb") as f:
                self.assertEqual(len(f.read()), size.value)
        with Tree(path="ctypes-2.flent") as back:
            self.assertEqual(LIB.flent_tree_variant(back.handle), 2)
            root = LIB.flent_tree_root(back.handle)
            flt = fetch(LIB.flent_entry_data, LIB.flent_entry_find(root, 5, KIND_FLT))
            self.assertEqual(struct.unpack("=2f", flt), FLOATS)
            self.assertEqual(fetch(LIB.flent_entry_name, LIB.flent_entry_find(root, 6, KIND_BLK)),
                             b"in\0")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    LIB = ctypes.CDLL(sys.argv.pop(1))
    bind(LIB)
    unittest.main(verbosity=1)
