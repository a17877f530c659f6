# SPDX-License-Identifier: Apache-2.0
"""Reading, writing and the sizes table let other Python threads run: while
one thread is inside such a call, a busy loop of the main thread keeps
going. A call that held the GIL would stop the loop for the whole call."""
import concurrent.futures
import sys
import threading
import time

import numpy as np
import pytest

import flent
from flent import _flent


@pytest.fixture(scope="module")
def big(tmp_path_factory):
    """An entry-heavy stream (400 blocks of 1000 small arrays): small on disk,
    but a read of tens of milliseconds."""
    blocks = [flent.Block(b % 1000, children=[(t, np.array([t, b], dtype=np.int32))
                                             for t in range(1000)])
              for b in range(400)]
    path = str(tmp_path_factory.mktemp("threads") / "big.flent")
    tree = flent.Tree(flent.Block(1, children=[flent.List(5, members=blocks)]))
    tree.write(path)
    return path, tree._built()


def covered(call):
    """The share of `call`'s time (run in a pool thread) in which the main
    thread's loop took a step at least every millisecond, and that time."""
    stamps = []
    # A short switch interval keeps the windows small in which the main
    # thread runs because the pool thread is between two Python steps.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        started = threading.Event()

        def timed():
            started.set()
            t0 = time.perf_counter()
            call()
            return t0, time.perf_counter()
        future = pool.submit(timed)
        started.wait()
        while not future.done():
            stamps.append(time.perf_counter())
        t0, t1 = future.result()
    sys.setswitchinterval(interval)
    inside = [s for s in stamps if t0 <= s <= t1]
    if not inside:
        return 0.0, t1 - t0
    steps = np.diff(np.array([t0] + inside + [t1]))
    return float(steps[steps < 1e-3].sum() / (t1 - t0)), t1 - t0


@pytest.mark.parametrize("what", ["read_file", "sizes", "write_file", "to_bytes", "convert"])
def test_calls_release_the_gil(big, tmp_path, what):
    big, built = big
    calls = {
        "read_file": lambda: _flent.read_file(big),
        "sizes": lambda: _flent.sizes(big),
        "write_file": lambda: built.write_file(str(tmp_path / "w.flent"), 2, -1),
        "to_bytes": lambda: built.to_bytes(1, -1),
        "convert": lambda: _flent.convert(big, str(tmp_path / "c.flent"), 1, 7),
    }
    # Three tries, so that a moment of load on the machine does not fail
    # the test; a call holding the GIL never gets near half.
    tries = [covered(calls[what]) for _ in range(3)]
    assert any(span > 0.01 for _, span in tries), f"the call was too quick to tell: {tries}"
    assert max(share for share, _ in tries) > 0.5, tries


def test_threads_read_different_files_alike(tmp_path):
    paths = []
    for i in range(16):
        p = tmp_path / f"{i}.flent"
        flent.Tree(flent.Block(1, children=[(2, np.arange(i, i + 5000, dtype=np.float64)),
                                            (3, f"file {i}")])).write(p, variant=i % 3, key=i)
        paths.append(p)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        trees = list(pool.map(flent.read, paths * 4))
    for i, t in enumerate(trees):
        n = i % 16
        assert t.find(3).text == f"file {n}" and t.find(2).data[0] == n
        assert t.variant == n % 3 and t.key == n
