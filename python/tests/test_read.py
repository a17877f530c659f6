# SPDX-License-Identifier: Apache-2.0
"""Reading: hand-built streams, the samples, views and their lifetime,
copies, out=, diagnostics and errors."""
import gc
import os

import numpy as np
import pytest

import flent
from flent import Diagnostic, Kind
from streams import FLOATS, KEY, STRING_LENGTH_AT, TREE, stream, word, END


def test_hand_built_tree():
    t = flent.read_bytes(TREE)
    assert (t.failed, t.diagnostics, t.variant) == (False, [], 0)
    assert t.header_words == (11, 22, KEY, 44, 55, 66) and t.key == KEY
    assert t.root.tag == 7 and len(t) == 7
    assert [(e.tag, e.kind) for e in t] == [
        (3, Kind.STRING), (4, Kind.INT32), (5, Kind.FLOAT32), (8, Kind.INT16),
        (9, Kind.BLOB), (6, Kind.BLOCK), (989, Kind.BLOCK)]
    assert t.find(3).data == b"hello" and t.find(3).text == "hello"
    ints = t.find(4, Kind.INT32).data
    assert ints.dtype == np.int32 and ints.tolist() == [-7, 0, 2**31 - 1]
    assert t.find(5).data.dtype == np.float32 and tuple(t.find(5).data) == FLOATS
    assert t.find(8).data.dtype == np.int16 and t.find(8).data.tolist() == [-32768, 12]
    assert t.find(9).data == b"\x00\xff\x01" and t.find(9).length == 3
    inner = t.find(6, Kind.BLOCK)
    assert (inner.name, inner.number, inner.user_bytes, inner.children) == (
        b"in", 5, bytes(8), [])
    assert t.find(6, Kind.STRING) is None and t.find(1000) is None
    # Asking for a blob also finds a string, as the C interface's find does.
    assert t.find(3, Kind.BLOB) is t.find(3)
    sizes = t.find(989)
    assert [(c.tag, c.kind) for c in sizes] == [(971, Kind.STRING), (793, Kind.INT32)]


def test_read_from_a_file_is_the_read_from_memory(tmp_path):
    path = tmp_path / "tree.flent"
    path.write_bytes(TREE)
    a, b = flent.read(path), flent.read_bytes(TREE)
    assert a.to_bytes() == b.to_bytes() == TREE
    assert flent.read(str(path)).header_words == b.header_words


@pytest.mark.parametrize("name,variant,table,text,data_length,data,failed", [
    ("kind1.flent", 0, 13, b"rows=3 cols=4", 0, b"", False),
    ("kind7.flent", 0, 7, b"grid 7x2", 9, b"cell=8x16", False),
    ("data-only.flent", 0, -2, b"", 15, b"size\tA4", False),
    ("truncated.flent", 0, 6, b"rows=3", 9, b"full data", True),
    ("variant1.flent", 1, 15, b"variant 1 table", 16, b"three-byte words", False),
    ("variant2.flent", 2, 3, b"kind three", 0, b"", False),
])
def test_samples(examples, name, variant, table, text, data_length, data, failed):
    path = os.path.join(examples, name)
    got = flent.sizes_table(path)
    assert got[:5] == (table, text, data_length, data, failed)
    assert got.max_severity == (16 if failed else 0)
    t = flent.read(path)
    assert (t.variant, t.failed) == (variant, failed)
    # Written back in its own variant, a sample that read in full gives its bytes.
    if not failed:
        with open(path, "rb") as f:
            assert t.to_bytes() == f.read()


def test_truncated_sample_keeps_what_came_before(examples):
    t = flent.read(os.path.join(examples, "truncated.flent"))
    assert t.failed and t.max_severity == 16
    assert t.diagnostics == [Diagnostic(16, 14, 971, 2, "text cut short in its last partial chunk")]
    assert t.find(979).data == b"full data"


def test_cut_stream_diagnostics(tmp_path):
    # Cut after the first byte of the string's length word: the file hands
    # over that byte and the reader reports the short word.
    path = tmp_path / "cut.flent"
    path.write_bytes(TREE[:STRING_LENGTH_AT + 1])
    t = flent.read(path)
    assert t.failed
    assert t.diagnostics == [Diagnostic(16, 11, 3, 2, "16-bit word or header word cut short")]


@pytest.mark.parametrize("size", [0, 3, 27, 28, 29])
def test_not_a_stream(size):
    with pytest.raises(flent.NotStreamError) as e:
        flent.read_bytes(TREE[:size])
    assert e.value.status == 3 and isinstance(e.value, flent.FlentError)


def test_root_that_is_not_a_block():
    with pytest.raises(flent.NotStreamError):
        flent.read_bytes(stream(word(1, 0, 0) + END))


def test_missing_file(tmp_path):
    with pytest.raises(flent.FlentOSError) as e:
        flent.read(tmp_path / "absent.flent")
    assert isinstance(e.value, OSError) and e.value.status == 2
    with pytest.raises(flent.FlentOSError):
        flent.sizes_table(tmp_path / "absent.flent")
    with pytest.raises(flent.NotStreamError):
        (tmp_path / "short").write_bytes(b"\x00" * 10)
        flent.sizes_table(tmp_path / "short")


@pytest.mark.parametrize("call,arg,error", [
    (flent.read, 5, TypeError),
    (flent.read, "a\0b", ValueError),
    (flent.read_bytes, "text", TypeError),
    (flent.read_bytes, None, TypeError),
    (flent.sizes_table, None, TypeError),
])
def test_bad_arguments(call, arg, error):
    with pytest.raises(error):
        call(arg)


def test_views_are_read_only_and_share_the_tree_storage():
    t = flent.read_bytes(TREE)
    v = t.find(4).data
    assert not v.flags.writeable and not v.flags.owndata
    with pytest.raises(ValueError):
        v[0] = 1
    # Two views of one entry are views of the same storage, not copies.
    assert np.shares_memory(v, t.find(4).numpy())


def test_view_outlives_its_tree():
    # A large array has storage of its own, which goes back to the system
    # when its tree is freed: a view that did not keep the tree alive would
    # read freed storage (and crash).
    big = np.arange(1 << 18, dtype=np.float64)
    large = flent.read_bytes(flent.Tree(flent.Block(1, children=[(2, big)])).to_bytes())
    view = large.find(2).data
    del large
    gc.collect()
    for _ in range(3):
        flent.read_bytes(flent.Tree(flent.Block(1, children=[(2, -big)])).to_bytes())
    assert np.array_equal(view, big)

    t = flent.read_bytes(TREE)
    floats, ints = t.find(5).data, t.find(8).data
    del t
    gc.collect()
    # Storage of other trees would take the freed place if the tree were gone.
    others = [flent.read_bytes(stream(word(0, 1, 1) + word(4, 1, 5) + b"\xff" * 8 + END))
              for _ in range(50)]
    assert tuple(floats) == FLOATS and ints.tolist() == [-32768, 12]
    assert floats.sum() == 1.5
    del others


def test_copies():
    t = flent.read_bytes(TREE, copy=True)
    v = t.find(4).data
    assert v.flags.writeable and v.flags.owndata
    v[0] = 99
    assert flent.read_bytes(TREE).find(4).data[0] == -7
    c = flent.read_bytes(TREE).find(5).numpy(copy=True)
    assert c.flags.writeable and tuple(c) == FLOATS


def test_out_fills_the_callers_buffer():
    t = flent.read_bytes(TREE)
    out = np.zeros(3, dtype=np.int32)
    assert t.find(4).numpy(out=out) is out and out.tolist() == [-7, 0, 2**31 - 1]
    grid = np.zeros((1, 3), dtype=np.int32)
    t.find(4).numpy(out=grid)
    assert grid.tolist() == [[-7, 0, 2**31 - 1]]
    with pytest.raises(TypeError):
        t.find(4).numpy(out=np.zeros(3, dtype=np.int64))
    with pytest.raises(ValueError):
        t.find(4).numpy(out=np.zeros(4, dtype=np.int32))
    with pytest.raises(TypeError):
        t.find(4).numpy(out=[0, 0, 0])
    frozen = np.zeros(3, dtype=np.int32)
    frozen.flags.writeable = False
    with pytest.raises(ValueError):
        t.find(4).numpy(out=frozen)


def test_numpy_sees_an_array_entry():
    t = flent.read_bytes(TREE)
    assert np.asarray(t.find(8)).tolist() == [-32768, 12]
    assert np.asarray(t.find(8), dtype=np.float64).dtype == np.float64
