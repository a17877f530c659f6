# SPDX-License-Identifier: Apache-2.0
"""flent.dask without a client: the scheduler of dask.config, or a
LocalCluster started for the call and closed after it."""
import pytest

import flent

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
import flent.dask as fd  # noqa: E402
from test_dask import good_tree, serial_sizes  # noqa: E402


@pytest.fixture(scope="module")
def paths(tmp_path_factory):
    top = tmp_path_factory.mktemp("few")
    out = []
    for i in range(30):
        p = top / f"{i}.flent"
        p.write_bytes(good_tree(i).to_bytes() if i % 4 else b"short")
        out.append(str(p))
    return out


def test_configured_scheduler(paths, monkeypatch):
    started = []
    monkeypatch.setattr(distributed, "LocalCluster", lambda *a, **k: started.append(1))
    with dask.config.set(scheduler="sync"):
        frame = fd.sizes_tables(paths, batch_size=7)
    assert not started
    assert [tuple(r)[1:6] for r in frame.itertuples(index=False)] == [
        serial_sizes(p)[:5] for p in paths]


def test_local_cluster_when_none_is_given(paths, monkeypatch):
    made = []
    real = distributed.LocalCluster

    def counting(*args, **kwargs):
        made.append(kwargs)
        return real(*args, **kwargs)
    monkeypatch.setattr(distributed, "LocalCluster", counting)
    with pytest.raises(ValueError):
        distributed.get_client()
    frame = fd.check(paths, n_workers=1, batch_size=5)
    assert [k["n_workers"] for k in made] == [1] and made[0]["processes"]
    assert list(frame.path) == paths
    assert list(frame.readable) == [i % 4 != 0 for i in range(30)]
    # The cluster is gone again.
    with pytest.raises(ValueError):
        distributed.get_client()
