# SPDX-License-Identifier: Apache-2.0
"""flent.dask on a LocalCluster of two worker processes over 1,200 generated
files, bad ones among them, against a plain serial loop over the same files."""
import os

import numpy as np
import pytest

import flent

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
import flent.dask as fd  # noqa: E402

FILES = 1200


def good_tree(i):
    children = [(2, np.arange(i % 50, dtype=np.float32)), (3, f"file {i}")]
    if i % 3 != 2:
        table = flent.Block(989, children=[(971, f"rows={i}"), (793, np.array([1 + i % 4],
                                                                             dtype=np.int32))])
        children.append(table)
    if i % 5 == 0:
        children.append((979, f"data {i}"))
    return flent.Tree(flent.Block(1, children=children), header_words=(0, 0, i, 0, 0, 0))


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """FILES files in two folders: every 10th is cut short inside its body,
    every 37th is no stream at all, every 101st is empty; and one path
    names a file that is not there."""
    top = tmp_path_factory.mktemp("corpus")
    paths = []
    for i in range(FILES):
        folder = top / ("a" if i % 2 else "b")
        folder.mkdir(exist_ok=True)
        path = folder / f"{i:05}.flent"
        data = good_tree(i).to_bytes(variant=i % 3)
        if i % 10 == 9:
            data = data[:len(data) - 7]
        elif i % 37 == 36:
            data = b"not an entry stream, only text"
        elif i % 101 == 100:
            data = b""
        path.write_bytes(data)
        paths.append(str(path))
    return str(top), sorted(paths)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def serial_sizes(path):
    try:
        s = flent.sizes_table(path)
        return (s.length, s.text, s.data_length, s.data, s.failed, s.max_severity)
    except flent.FlentError:
        return (-2, b"", 0, b"", True, None)


def serial_check(path):
    try:
        t = flent.read(path)
        return (True, t.failed, t.max_severity, [tuple(d) for d in t.diagnostics])
    except flent.FlentError as e:
        return (False, True, max((d.severity for d in e.diagnostics), default=0),
                [tuple(d) for d in e.diagnostics])


def test_sizes_tables_match_a_serial_loop(corpus, client):
    top, paths = corpus
    missing = os.path.join(top, "absent.flent")
    frame = fd.sizes_tables(paths + [missing], client=client, batch_size=64)
    assert list(frame.path) == paths + [missing]
    bad = 0
    for row in frame.itertuples():
        want = serial_sizes(row.path)
        got = (row.table_length, row.text, row.data_length, row.data, row.failed)
        assert got == want[:5], row.path
        if want[5] is not None:
            assert row.max_severity == want[5]
        assert (row.problem is None) == (not want[4])
        bad += row.problem is not None
    assert bad == sum(1 for p in paths if int(os.path.basename(p)[:5]) % 10 == 9
                      or int(os.path.basename(p)[:5]) % 37 == 36
                      or int(os.path.basename(p)[:5]) % 101 == 100) + 1
    row = frame[frame.path == missing].iloc[0]
    assert (row.problem, row.table_length, row.data_length) == ("cannot be opened", -2, 0)


def test_check_matches_a_serial_loop(corpus, client):
    top, paths = corpus
    frame = fd.check(top, pattern="*.flent", client=client, batch_size=100)
    assert sorted(frame.path) == paths
    for row in frame.itertuples():
        want = serial_check(row.path)
        assert (row.readable, row.failed, row.max_severity,
                [tuple(d) for d in row.diagnostics]) == want, row.path
        assert row.diagnostic_count == len(want[3])
    cut = frame[frame.path.str.endswith("00009.flent")].iloc[0]
    assert cut.failed and cut.max_severity == 16 and cut.problem == "the read stopped early"
    assert frame[frame.path.str.endswith("00036.flent")].iloc[0].problem == "not an entry stream"


def test_convert_matches_a_serial_loop(corpus, client, tmp_path):
    top, paths = corpus
    out = tmp_path / "out"
    frame = fd.convert(top, out, variant=2, key=0x1234, client=client, batch_size=80)
    assert sorted(frame.path) == paths
    for row in frame.itertuples():
        rel = os.path.relpath(row.path, top)
        assert row.output == os.path.join(str(out), rel)
        try:
            want = flent.read(row.path).to_bytes(variant=2, key=0x1234)
        except flent.NotStreamError:
            want = None
        if want is None:
            assert not row.written and not os.path.exists(row.output)
            assert row.problem == "not an entry stream"
        else:
            assert row.written
            with open(row.output, "rb") as f:
                assert f.read() == want, row.path
            back = flent.read(row.output)
            assert (back.variant, back.key) == (2, 0x1234)


def test_lazy_frame_and_the_current_client(corpus, client):
    top, paths = corpus
    lazy = fd.sizes_tables(paths, batch_size=300, compute=False)
    assert lazy.npartitions == 4
    assert list(lazy.columns) == list(fd.SIZES_COLUMNS)
    # Without a client argument the current client does the work.
    assert len(fd.check(paths[:50])) == 50
    assert len(lazy.compute()) == FILES


def test_bad_arguments(corpus, tmp_path):
    _, paths = corpus
    with pytest.raises(ValueError):
        fd.sizes_tables(paths, batch_size=0)
    with pytest.raises(ValueError):
        fd.convert(paths, tmp_path, variant=3)
    assert len(fd.check([], client=None)) == 0
