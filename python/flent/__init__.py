# SPDX-License-Identifier: Apache-2.0
"""Read and write entry-stream files, with arrays as numpy arrays.

    import flent
    tree = flent.read("table.flent")
    for entry in tree:                       # the root block's children
        print(entry.tag, entry.kind.name)
    values = tree.find(5, flent.Kind.FLOAT32).data   # a read-only numpy view

    doc = flent.Tree(flent.Block(1, name="top", children=[
        flent.Array(7, numpy.arange(4, dtype=numpy.float32)),
        (8, "text"), (9, b"\\x00\\xff"),     # (tag, value): a string, a blob
        flent.List(6, members=[flent.Block(6, number=3)]),
    ]))
    doc.write("out.flent", variant=2, key=0x55AA55AA)

Reading, writing and :func:`sizes_table` release the GIL, so Python threads
read files in parallel. A tree pickles to its bytes. ``flent.dask`` works on
many files at once.
"""
from __future__ import annotations

import enum
import os
from typing import Any, Iterable, Iterator, NamedTuple, Optional, Sequence, Union

import numpy as np

from . import _flent

__all__ = [
    "Kind", "Severity", "Diagnostic", "SizesTable", "FlentError", "NotStreamError",
    "FlentOSError", "CutError", "Entry", "Block", "List", "Array", "String", "Blob",
    "Tree", "read", "read_bytes", "encoded_size", "sizes_table", "__version__",
]

__version__ = _flent.version()

# Status codes of the C interface.
_OK, _E_ARGUMENT, _E_OPEN, _E_NOT_STREAM, _E_NO_MEMORY = 0, 1, 2, 3, 4
_E_WRITE, _E_CUT = 8, 9

PathLike = Union[str, "os.PathLike[str]"]


class Kind(enum.IntEnum):
    """The kind of an entry (the numbers of the C interface's FLENT_KIND_*)."""

    INT16 = 1
    FLOAT32 = 2
    STRING = 3
    INT32 = 4
    BLOCK = 5
    LIST = 6
    BLOB = 7
    FLOAT64 = 8


class Severity(enum.IntEnum):
    """Severities of diagnostics."""

    WARNING = 4
    SKIPPED = 8
    ERROR = 16


class Diagnostic(NamedTuple):
    """One diagnostic of a read or write: arg1 is usually the entry's tag."""

    severity: int
    code: int
    arg1: int
    arg2: int
    message: str


class SizesTable(NamedTuple):
    """What the sizes-table exports answer for a file, and how its read went.

    length: -2 without a sizes table, the text's length for a table of kind
    1, the kind otherwise; text: the table's text up to its first zero byte;
    data_length: 0 without sizes-table data, else its stored length; data:
    the data up to its first zero byte; failed: the read stopped early;
    max_severity: the highest severity among the read's diagnostics (0: none).
    """

    length: int
    text: bytes
    data_length: int
    data: bytes
    failed: bool
    max_severity: int


class FlentError(Exception):
    """A file could not be read or written; ``diagnostics`` holds the records."""

    def __init__(self, message: str, status: int = 0,
                 diagnostics: Sequence[Diagnostic] = ()) -> None:
        super().__init__(message)
        self.status = status
        self.diagnostics = list(diagnostics)


class NotStreamError(FlentError):
    """The bytes are shorter than a stream's header, or the root is not a block."""


class FlentOSError(FlentError, OSError):
    """A file could not be opened, created or written in full."""


class CutError(FlentError):
    """Written, but an array or string too long for its field was cut.

    ``data`` holds the bytes written by :meth:`Tree.to_bytes` (None for a file).
    """

    def __init__(self, message: str, status: int, diagnostics: Sequence[Diagnostic],
                 data: Optional[bytes] = None) -> None:
        super().__init__(message, status, diagnostics)
        self.data = data


def _diags(raw: Iterable[tuple]) -> list:
    return [Diagnostic(*d) for d in raw]


def _raise(status: int, what: str, diagnostics: Sequence[Diagnostic] = ()) -> None:
    text = f"{what}: {_flent.status_text(status)}"
    if status in (_E_OPEN, _E_WRITE):
        raise FlentOSError(text, status, diagnostics)
    if status == _E_NOT_STREAM:
        raise NotStreamError(text, status, diagnostics)
    if status == _E_NO_MEMORY:
        raise MemoryError(text)
    raise FlentError(text, status, diagnostics)


def _check_tag(tag: Any) -> int:
    if isinstance(tag, bool) or not isinstance(tag, (int, np.integer)):
        raise TypeError(f"a tag is an int, not {type(tag).__name__}")
    if not 0 <= tag <= 1023:
        raise ValueError(f"tag {tag} is not in 0..1023")
    return int(tag)


# ---- entries ----

class Entry:
    """Common part of every entry: its ``tag`` (0..1023) and ``kind``."""

    __slots__ = ("tag",)
    kind: Kind

    @property
    def children(self) -> list:
        """A block's children, a list's members; empty for leaves."""
        return []

    name: Optional[bytes] = None
    number: Optional[int] = None
    user_bytes: Optional[bytes] = None

    def __iter__(self) -> Iterator["Entry"]:
        return iter(self.children)

    def __len__(self) -> int:
        return len(self.children)


_DTYPES = {Kind.INT16: np.dtype(np.int16), Kind.INT32: np.dtype(np.int32),
           Kind.FLOAT32: np.dtype(np.float32), Kind.FLOAT64: np.dtype(np.float64)}
_KIND_OF_DTYPE = {np.dtype(v).newbyteorder("=").str: k for k, v in _DTYPES.items()}


def _leaf(tag: int, value: Any) -> Entry:
    """An entry for a (tag, value) pair: numpy arrays, str and bytes."""
    if isinstance(value, Entry):
        raise TypeError("give either an entry or (tag, value), not (tag, entry)")
    if isinstance(value, str):
        return String(tag, value)
    if isinstance(value, (bytes, bytearray, memoryview)):
        return Blob(tag, value)
    if isinstance(value, np.ndarray):
        return Array(tag, value)
    raise TypeError(f"no entry is made of a {type(value).__name__}: "
                    "give a numpy array, str or bytes")


def _entries(items: Iterable[Any], what: str) -> list:
    out = []
    for item in items:
        if isinstance(item, Entry):
            out.append(item)
        elif isinstance(item, tuple) and len(item) == 2:
            out.append(_leaf(_check_tag(item[0]), item[1]))
        else:
            raise TypeError(f"{what} are entries or (tag, value) pairs, "
                            f"not {type(item).__name__}")
    return out


class Block(Entry):
    """A block: children, a name (1 to 1023 bytes, none of them zero; None
    for none), a number (1 to 1023, 0 for none) and eight user bytes (0: the
    slot is unset).

    ``children`` takes entries and (tag, value) pairs, where a value is a
    numpy array (int16, int32, float32 or float64), a str (a string) or bytes
    (a blob). The children of a block carry distinct tags (a reader keeps
    only the first of a tag); writing refuses a repeated one.

    A block read from a file may hold a number above 1023, which a reader
    works out for some blocks of tag 3; such a number is not written.
    """

    __slots__ = ("children", "name", "number", "user_bytes")
    kind = Kind.BLOCK

    def __init__(self, tag: int, children: Iterable[Any] = (), *,
                 name: Union[str, bytes, None] = None, number: int = 0,
                 user_bytes: Union[bytes, Sequence[int]] = bytes(8)) -> None:
        self.tag = _check_tag(tag)
        self.children = _entries(children, "a block's children")
        if isinstance(name, str):
            name = name.encode("utf-8")
        if name is not None:
            if not isinstance(name, (bytes, bytearray)):
                raise TypeError("a name is str or bytes")
            if len(name) > 1023 or 0 in name:
                raise ValueError("a name holds at most 1023 bytes, none of them zero")
            name = bytes(name) or None
        self.name = name
        if isinstance(number, bool) or not isinstance(number, (int, np.integer)):
            raise TypeError("a block number is an int")
        if not 0 <= number <= 1023:
            raise ValueError(f"block number {number} is not in 0..1023")
        self.number = int(number)
        user = bytes(user_bytes)
        if len(user) != 8:
            raise ValueError("user_bytes are eight bytes")
        self.user_bytes = user

    def find(self, tag: int, kind: Optional[int] = None) -> Optional[Entry]:
        """The first child with `tag` (and `kind`; BLOB also finds strings)."""
        for child in self.children:
            if child.tag == tag and (kind is None or child.kind == kind
                                     or (kind == Kind.BLOB and child.kind == Kind.STRING)):
                return child
        return None

    def append(self, entry: Any, value: Any = None) -> Entry:
        """Appends an entry, or `entry` as a tag with its `value`; returns it."""
        made = entry if value is None else _leaf(_check_tag(entry), value)
        if not isinstance(made, Entry):
            raise TypeError("append takes an entry or a tag and a value")
        self.children.append(made)
        return made

    def __repr__(self) -> str:
        return (f"Block({self.tag}, name={self.name!r}, number={self.number}, "
                f"{len(self.children)} children)")


class List(Entry):
    """A list of blocks under one tag; the members are Blocks (their own tag
    is not written: they carry the list's). A list without members is not
    written, nor is an array without elements; under tag 40 a reader drops a
    member equal to an earlier one."""

    __slots__ = ("members",)
    kind = Kind.LIST

    def __init__(self, tag: int, members: Iterable[Block] = ()) -> None:
        self.tag = _check_tag(tag)
        self.members = list(members)
        for m in self.members:
            if not isinstance(m, Block):
                raise TypeError("the members of a list are Blocks")
        if len(self.members) > 65535:
            raise ValueError("a list holds at most 65,535 members")

    @property
    def children(self) -> list:
        return self.members

    def __repr__(self) -> str:
        return f"List({self.tag}, {len(self.members)} members)"


class Array(Entry):
    """An array of int16, int32, float32 or float64 numbers.

    ``data`` is a one-dimensional numpy array; for a tree read from a file it
    is a read-only view of the tree's storage (the tree stays alive while the
    view does). Other numbers are converted when `kind` says to what.
    """

    __slots__ = ("data", "kind")

    def __init__(self, tag: int, data: Any, kind: Optional[int] = None) -> None:
        self.tag = _check_tag(tag)
        if kind is None:
            arr = np.asarray(data)
            key = arr.dtype.newbyteorder("=").str if arr.dtype.kind in "if" else None
            if key not in _KIND_OF_DTYPE:
                raise TypeError(f"an array of {arr.dtype} has no kind: use int16, int32, "
                                "float32 or float64, or give kind=")
            self.kind = _KIND_OF_DTYPE[key]
        else:
            self.kind = Kind(kind)
            if self.kind not in _DTYPES:
                raise ValueError(f"{self.kind.name} is not an array kind")
            arr = np.asarray(data, dtype=_DTYPES[self.kind])
        if arr.ndim != 1:
            arr = arr.reshape(-1)
        if arr.dtype.byteorder not in "=|":
            arr = arr.astype(arr.dtype.newbyteorder("="))
        self.data = arr

    def numpy(self, copy: bool = False, out: Optional[np.ndarray] = None) -> np.ndarray:
        """The elements: the array itself, a writable copy, or put into `out`
        (an array of the same dtype and number of elements), which is returned."""
        if out is not None:
            if not isinstance(out, np.ndarray):
                raise TypeError("out must be a numpy array")
            if out.dtype != self.data.dtype:
                raise TypeError(f"out has dtype {out.dtype}, the array {self.data.dtype}")
            if out.size != self.data.size:
                raise ValueError(f"out holds {out.size} elements, the array {self.data.size}")
            if not out.flags.writeable:
                raise ValueError("out is read-only")
            np.copyto(out, self.data.reshape(out.shape))
            return out
        return self.data.copy() if copy else self.data

    def __array__(self, dtype: Any = None) -> np.ndarray:
        return self.data if dtype is None else self.data.astype(dtype)

    def __len__(self) -> int:
        return len(self.data)

    def __iter__(self) -> Iterator[Any]:
        return iter(self.data)

    def __repr__(self) -> str:
        return f"Array({self.tag}, {self.kind.name}, {len(self.data)} elements)"


class _Bytes(Entry):
    __slots__ = ("data", "_length")

    def __init__(self, tag: int, data: Union[str, bytes, bytearray, memoryview, None],
                 length: Optional[int] = None) -> None:
        self.tag = _check_tag(tag)
        if isinstance(data, str):
            data = data.encode("utf-8")
        if data is not None:
            if not isinstance(data, (bytes, bytearray, memoryview)):
                raise TypeError(f"the content is str or bytes, not {type(data).__name__}")
            data = bytes(data)
            if length is not None and length != len(data):
                raise ValueError("length differs from the content's")
        self.data = data
        self._length = len(data) if data is not None else int(length or 0)

    @property
    def length(self) -> int:
        """The number of bytes."""
        return len(self.data) if self.data is not None else self._length

    def __len__(self) -> int:
        return self.length

    def __iter__(self) -> Iterator[Any]:
        return iter(())


class String(_Bytes):
    """A string: ``data`` holds its bytes, ``text`` them as UTF-8 text."""

    __slots__ = ()
    kind = Kind.STRING

    def __init__(self, tag: int, data: Union[str, bytes]) -> None:
        if data is None:
            raise TypeError("a string needs its text")
        super().__init__(tag, data)

    @property
    def text(self) -> str:
        """The bytes as UTF-8 (undecodable bytes as surrogate escapes)."""
        return self.data.decode("utf-8", "surrogateescape")

    def __repr__(self) -> str:
        return f"String({self.tag}, {self.data!r})"


class Blob(_Bytes):
    """A blob (byte string). ``Blob(tag, None, length=n)`` holds no bytes and
    reserves `n` bytes when written."""

    __slots__ = ()
    kind = Kind.BLOB

    def __repr__(self) -> str:
        return f"Blob({self.tag}, {self.length} bytes)"


# ---- trees ----

def _make(raw: tuple) -> Entry:
    """An entry object of the nested tuples the extension walks a tree into."""
    kind = raw[0]
    if kind == Kind.BLOCK:
        b = Block.__new__(Block)
        b.tag, b.name, b.number, b.user_bytes = raw[1], raw[2], raw[3], raw[4]
        b.children = [_make(c) for c in raw[5]]
        return b
    if kind == Kind.LIST:
        l = List.__new__(List)
        l.tag = raw[1]
        l.members = [_make(m) for m in raw[2]]
        return l
    if kind == Kind.STRING or kind == Kind.BLOB:
        s = (String if kind == Kind.STRING else Blob).__new__(
            String if kind == Kind.STRING else Blob)
        s.tag, s.data, s._length = raw[1], raw[2], raw[3]
        return s
    a = Array.__new__(Array)
    a.tag, a.kind, a.data = raw[1], Kind(kind), raw[2]
    return a


def _variant_of(variant: Optional[int], default: int) -> int:
    if variant is None:
        return default if default in (0, 1, 2) else 0
    if isinstance(variant, bool) or not isinstance(variant, (int, np.integer)):
        raise TypeError("a variant is an int")
    if variant not in (0, 1, 2):
        raise ValueError(f"variant {variant} is not 0, 1 or 2")
    return int(variant)


def _key_of(key: Optional[int]) -> int:
    if key is None:
        return -1
    if isinstance(key, bool) or not isinstance(key, (int, np.integer)):
        raise TypeError("an array key is an int")
    if not 0 <= key <= 0xFFFFFFFF:
        raise ValueError("an array key is a 32-bit unsigned number")
    return int(key)


class Tree:
    """An entry stream: a root Block, six header words (the third is the
    array key) and the layout variant; for a tree read from a file also the
    read's ``diagnostics`` and whether it ``failed`` (stopped early: the tree
    then holds what came before the failure)."""

    def __init__(self, root: Block, header_words: Sequence[int] = (0,) * 6,
                 variant: int = 0) -> None:
        if not isinstance(root, Block):
            raise TypeError("the root of a tree is a Block")
        words = tuple(int(w) for w in header_words)
        if len(words) != 6 or not all(0 <= w <= 0xFFFFFFFF for w in words):
            raise ValueError("header_words are six 32-bit unsigned numbers")
        self.root = root
        self.header_words = words
        self.variant = int(variant)
        self.diagnostics: list = []
        self.failed = False

    @property
    def key(self) -> int:
        """The array key, the third header word."""
        return self.header_words[2]

    @property
    def max_severity(self) -> int:
        """The highest severity among the diagnostics, 0 when there are none."""
        return max((d.severity for d in self.diagnostics), default=0)

    def find(self, tag: int, kind: Optional[int] = None) -> Optional[Entry]:
        """The root's first child with `tag` (and `kind`)."""
        return self.root.find(tag, kind)

    def __iter__(self) -> Iterator[Entry]:
        return iter(self.root.children)

    def __len__(self) -> int:
        return len(self.root.children)

    def _built(self) -> "_flent.Tree":
        return _flent.build(self.root, list(self.header_words), self.variant & 0xFFFF)

    def write(self, path: PathLike, variant: Optional[int] = None,
              key: Optional[int] = None) -> None:
        """Writes the tree to `path` in layout `variant` (default: the tree's,
        0 for one that is none of 0, 1, 2) with array `key` (default: the
        tree's third header word). Raises CutError, after writing, when an
        entry too long for its field was cut."""
        v, k = _variant_of(variant, self.variant), _key_of(key)
        p = _path(path)
        status, diags = self._built().write_file(p, v, k)
        self._check_write(status, _diags(diags), f"writing {p}", None)

    def to_bytes(self, variant: Optional[int] = None, key: Optional[int] = None) -> bytes:
        """The stream :meth:`write` would write, as bytes."""
        v, k = _variant_of(variant, self.variant), _key_of(key)
        status, data, diags = self._built().to_bytes(v, k)
        self._check_write(status, _diags(diags), "writing to bytes", data)
        return data

    @staticmethod
    def _check_write(status: int, diags: list, what: str, data: Optional[bytes]) -> None:
        if status == _E_CUT:
            raise CutError(f"{what}: {_flent.status_text(status)}", status, diags, data)
        if status != _OK:
            _raise(status, what, diags)

    def encoded_size(self, variant: Optional[int] = None) -> int:
        """The number of bytes the tree takes in layout `variant`."""
        status, size = self._built().encoded_size(_variant_of(variant, self.variant))
        if status != _OK:
            _raise(status, "encoded size")
        return size

    def __reduce__(self) -> Any:
        v = _variant_of(None, self.variant)
        return (_unpickle, (self.to_bytes(v), self.variant, self.failed,
                            [tuple(d) for d in self.diagnostics]))

    def __repr__(self) -> str:
        return (f"<flent.Tree root={self.root.tag} variant={self.variant} "
                f"{len(self.root.children)} children, {len(self.diagnostics)} diagnostics>")


def _unpickle(data: bytes, variant: int, failed: bool, diagnostics: list) -> Tree:
    tree = read_bytes(data)
    tree.variant, tree.failed, tree.diagnostics = variant, failed, _diags(diagnostics)
    return tree


def _tree_of(status: int, handle: Any, what: str, copy: bool) -> Tree:
    if handle is None:
        _raise(status, what)
    variant, failed, header, diags = handle.info()
    if status != _OK:
        _raise(status, what, _diags(diags))
    tree = Tree.__new__(Tree)
    tree.root = _make(handle.root(copy))
    tree.header_words, tree.variant = tuple(header), variant
    tree.failed, tree.diagnostics = failed, _diags(diags)
    return tree


def _path(path: PathLike) -> str:
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"a path is a str or os.PathLike, not {type(path).__name__}")
    p = os.fspath(path)
    if isinstance(p, bytes):
        p = os.fsdecode(p)
    if "\0" in p:
        raise ValueError("a path holds no zero character")
    return p


def read(path: PathLike, copy: bool = False) -> Tree:
    """Reads the file at `path` into a Tree.

    Arrays are read-only numpy views of the tree's storage unless `copy`,
    which makes them writable copies. A read that stopped early is no error:
    see ``tree.failed`` and ``tree.diagnostics``. Raises FlentOSError when the
    file cannot be opened and NotStreamError when it is not an entry stream.
    """
    p = _path(path)
    status, handle = _flent.read_file(p)
    return _tree_of(status, handle, f"reading {p}", copy)


def read_bytes(data: Union[bytes, bytearray, memoryview], copy: bool = False) -> Tree:
    """Reads a stream held in `data` (which is copied) into a Tree, as :func:`read`."""
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"read_bytes takes bytes, not {type(data).__name__}")
    status, handle = _flent.read_memory(memoryview(data).cast("B"))
    return _tree_of(status, handle, "reading bytes", copy)


def encoded_size(tree: Tree, variant: Optional[int] = None) -> int:
    """The number of bytes `tree` takes written in layout `variant`."""
    if not isinstance(tree, Tree):
        raise TypeError("encoded_size takes a Tree")
    return tree.encoded_size(variant)


def sizes_table(path: PathLike) -> SizesTable:
    """The sizes table of the file at `path`, as the four exports answer it.

    A stream damaged after its header gives what was read before the damage
    (with ``failed`` set). Raises FlentOSError when the file cannot be
    opened and NotStreamError when it is not an entry stream (the exports
    then answer -2 and 0 with empty texts).
    """
    p = _path(path)
    status, table, text, data_length, data, failed, severity = _flent.sizes(p)
    if status != _OK:
        _raise(status, f"sizes table of {p}")
    return SizesTable(table, text, data_length, data, failed, severity)
