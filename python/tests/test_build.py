# SPDX-License-Identifier: Apache-2.0
"""Trees built from Python values: round trips through every variant and
key, sizes, pickling and the refusals of values that do not fit."""
import pickle

import numpy as np
import pytest

import flent
from flent import Array, Blob, Block, Kind, List, String
from streams import TREE


def sample_tree():
    return flent.Tree(Block(1, name="top", number=4, user_bytes=b"\x00" * 5 + b"\xc8\x00\x00",
                            children=[
        String(979, "café"),
        (2, b"\x00\xff"),
        Array(7, np.array([0.1, np.nan, -0.0, np.inf], dtype=np.float32)),
        (8, np.array([1e300, -2.5], dtype=np.float64)),
        (9, np.array([-32768, 5], dtype=np.int16)),
        (10, np.arange(70000, dtype=np.int32)),   # past the 16-bit count form
        Array(11, [1, 2, 3], kind=Kind.INT16),
        (12, np.array([1, 2], dtype=">i4")),       # big-endian input is taken as numbers
        List(6, members=[Block(6, name=b"m"), Block(6, user_bytes=[1, 0, 0, 0, 0, 0, 0, 0])]),
        Block(20, children=[Block(21, children=[(3, "deep")])]),
        Blob(30, None, length=4),                  # reserves its bytes
    ]), header_words=(1, 2, 0x55AA55AA, 4, 5, 6))


def same(a, b):
    assert (a.tag, a.kind) == (b.tag, b.kind)
    if a.kind == Kind.BLOCK:
        assert (a.name, a.number, a.user_bytes, len(a.children)) == (
            b.name, b.number, b.user_bytes, len(b.children))
    if a.kind in (Kind.BLOCK, Kind.LIST):
        for x, y in zip(a.children, b.children):
            same(x, y)
    elif a.kind in (Kind.STRING, Kind.BLOB):
        assert a.length == b.length
        assert (a.data or bytes(a.length)) == (b.data or bytes(b.length))
    else:
        assert a.data.dtype == b.data.dtype
        assert a.data.tobytes() == b.data.tobytes()  # NaN payloads and -0 too


@pytest.mark.parametrize("variant", [0, 1, 2])
@pytest.mark.parametrize("key", [None, 0, 0xFFFFFFFF])
def test_round_trip(tmp_path, variant, key):
    tree = sample_tree()
    path = tmp_path / "t.flent"
    tree.write(path, variant=variant, key=key)
    data = path.read_bytes()
    assert tree.to_bytes(variant, key) == data
    assert flent.encoded_size(tree, variant) == len(data)
    back = flent.read(path)
    assert (back.failed, back.diagnostics, back.variant) == (False, [], variant)
    want = tree.header_words if key is None else (1, 2, key, 4, 5, 6)
    assert back.header_words == want
    same(tree.root, back.root)
    assert back.find(979).text == "café"
    assert back.find(30).data == bytes(4)
    assert back.find(12).data.tolist() == [1, 2]
    # The float bits are stored XORed with the key: another key, other bytes.
    if key == 0xFFFFFFFF:
        assert data != tree.to_bytes(variant, 0)


def test_written_tree_reads_the_same_as_the_hand_built_stream():
    t = flent.read_bytes(TREE)
    rebuilt = flent.Tree(t.root, t.header_words)
    assert rebuilt.to_bytes() == TREE


def test_a_built_tree_is_written_as_it_stands_when_written():
    root = Block(1, children=[(5, np.array([1, 2], dtype=np.int32))])
    tree = flent.Tree(root)
    first = tree.to_bytes()
    root.children.append(String(6, "later"))
    root.number = 9
    back = flent.read_bytes(tree.to_bytes())
    assert back.root.number == 9 and back.find(6).text == "later"
    assert first != tree.to_bytes()


def test_pickle_round_trip():
    tree = sample_tree()
    back = pickle.loads(pickle.dumps(tree))
    same(tree.root, back.root)
    assert back.header_words == tree.header_words
    read = flent.read_bytes(TREE)
    again = pickle.loads(pickle.dumps(read, protocol=pickle.HIGHEST_PROTOCOL))
    assert again.to_bytes() == TREE and again.diagnostics == read.diagnostics


def test_pickle_keeps_failure_and_diagnostics(examples):
    import os
    t = flent.read(os.path.join(examples, "truncated.flent"))
    back = pickle.loads(pickle.dumps(t))
    assert back.failed and back.diagnostics == t.diagnostics
    assert back.find(979).data == b"full data"


@pytest.mark.parametrize("make,error", [
    (lambda: Block(1024), ValueError),
    (lambda: Block(-1), ValueError),
    (lambda: Block("1"), TypeError),
    (lambda: Block(1, number=1024), ValueError),
    (lambda: Block(1, name=b"a\0b"), ValueError),
    (lambda: Block(1, name="x" * 1024), ValueError),
    (lambda: Block(1, name=5), TypeError),
    (lambda: Block(1, user_bytes=b"\x01"), ValueError),
    (lambda: Block(1, children=[5]), TypeError),
    (lambda: Block(1, children=[(2, 3.5)]), TypeError),
    (lambda: Block(1, children=[(2000, "x")]), ValueError),
    (lambda: Array(1, np.array([1, 2], dtype=np.int64)), TypeError),
    (lambda: Array(1, np.array(["a"])), TypeError),
    (lambda: Array(1, [1], kind=Kind.STRING), ValueError),
    (lambda: String(1, 5), TypeError),
    (lambda: List(1, members=[String(1, "x")]), TypeError),
    (lambda: flent.Tree(String(1, "x")), TypeError),
    (lambda: flent.Tree(Block(1), header_words=(0,) * 5), ValueError),
    (lambda: flent.Tree(Block(1)).to_bytes(variant=3), ValueError),
    (lambda: flent.Tree(Block(1)).to_bytes(key=-1), ValueError),
    (lambda: flent.Tree(Block(1)).to_bytes(key="1"), TypeError),
    (lambda: flent.encoded_size(Block(1), 0), TypeError),
])
def test_refusals(make, error):
    with pytest.raises(error):
        make()


def test_values_changed_after_construction_are_checked_when_written():
    root = Block(1, children=[Block(2)])
    root.children[0].tag = 5000
    with pytest.raises(ValueError, match=r"root.children\[0\]: tag 5000"):
        flent.Tree(root).to_bytes()
    root.children[0].tag, root.children[0].number = 2, -1
    with pytest.raises(ValueError, match="number -1"):
        flent.Tree(root).to_bytes()
    root.children[0].number = 0
    root.children.append(String(2, "again"))
    with pytest.raises(ValueError, match=r"root.children\[1\]: tag 2 is already held"):
        flent.Tree(root).to_bytes()


def test_list_members_share_the_lists_tag():
    members = [Block(6, children=[(1, f"m{i}")]) for i in range(3)]
    back = flent.read_bytes(flent.Tree(Block(1, children=[List(6, members)])).to_bytes())
    assert [m.find(1).text for m in back.find(6).members] == ["m0", "m1", "m2"]


def test_too_long_for_the_stream():
    with pytest.raises(ValueError, match="more than the stream holds"):
        flent.Tree(Block(1, children=[(2, np.zeros(2**24, dtype=np.float64))])).to_bytes()


def chain(levels):
    root = leaf = Block(1)
    for _ in range(levels - 1):
        nxt = Block(1)
        leaf.children.append(nxt)
        leaf = nxt
    return flent.Tree(root)


def test_depth_limit():
    # 256 levels (the root is level 1) are the most a reader accepts.
    back = flent.read_bytes(chain(256).to_bytes())
    assert not back.failed
    with pytest.raises(ValueError, match="deeper than 256"):
        chain(257).to_bytes()


def test_write_to_a_folder_that_does_not_exist(tmp_path):
    with pytest.raises(flent.FlentOSError) as e:
        flent.Tree(Block(1)).write(tmp_path / "no" / "such.flent")
    assert e.value.status == 2


def test_empty_array_is_not_written():
    tree = flent.Tree(Block(1, children=[(5, np.zeros(0, dtype=np.int32)), (6, "kept")]))
    data = tree.to_bytes()
    assert flent.encoded_size(tree) == len(data)
    assert [c.tag for c in flent.read_bytes(data)] == [6]
