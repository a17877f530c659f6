# SPDX-License-Identifier: Apache-2.0
"""Many entry-stream files on Dask: sizes tables, checks and converts.

    import flent.dask
    tables = flent.dask.sizes_tables("data/")           # a pandas DataFrame
    bad = flent.dask.check(paths)                       # one row per file
    bad = bad[bad.max_severity >= 16]
    flent.dask.convert("data/", "out/", variant=2, key=0)
    lazy = flent.dask.sizes_tables("data/", compute=False)   # a dask DataFrame

Each function takes a directory (every file below it matching `pattern`),
one file, or an iterable of paths. The files go to Dask in batches of
`batch_size` (by default four batches per worker, at most 2,000 files
each) through ``dask.dataframe.from_map``, one task per batch; each
batch is read by a picklable reader object into one pandas partition, one
row per file. A file that cannot be read is a row that says why (`problem`),
never a failed task.

With ``compute=True`` (the default) the work runs on `client` when given,
else on the scheduler set in ``dask.config`` ("scheduler"), else on the
current dask.distributed client, else on a LocalCluster of worker processes
started for the call (`n_workers` of them; by default one per core) and
the result is a pandas DataFrame. ``compute=False`` gives the dask
DataFrame to compute wherever the caller likes.
"""
from __future__ import annotations

import contextlib
import fnmatch
import os
from typing import Any, Iterable, Iterator, List, Optional, Sequence, Union

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd

from . import _flent

__all__ = ["files", "sizes_tables", "check", "convert", "SizesReader", "CheckReader",
           "ConvertReader"]

Source = Union[str, "os.PathLike[str]", Iterable[Union[str, "os.PathLike[str]"]]]

_OK, _E_OPEN, _E_NOT_STREAM = 0, 2, 3
_SEV_ERROR = 16


def files(source: Source, pattern: str = "*") -> List[str]:
    """The paths `source` names: the regular files below a directory whose
    names match `pattern` (sorted), one file, or the paths of an iterable."""
    if isinstance(source, (str, os.PathLike)):
        top = os.fspath(source)
        if not os.path.isdir(top):
            return [top]
        found = []
        for folder, dirs, names in os.walk(top):
            dirs.sort()
            for name in sorted(names):
                if fnmatch.fnmatch(name, pattern):
                    path = os.path.join(folder, name)
                    if os.path.isfile(path):
                        found.append(path)
        return found
    return [os.fspath(p) for p in source]


def _problem(status: int) -> str:
    if status == _E_OPEN:
        return "cannot be opened"
    if status == _E_NOT_STREAM:
        return "not an entry stream"
    return _flent.status_text(status)


def _batches(paths: Sequence[str], batch_size: int) -> List[List[str]]:
    if isinstance(batch_size, bool) or not isinstance(batch_size, int) or batch_size < 1:
        raise ValueError("batch_size is a whole number of at least 1")
    return [list(paths[i:i + batch_size]) for i in range(0, len(paths), batch_size)]


# ---- readers: picklable, one call per batch, one row per file ----

SIZES_COLUMNS = {"path": object, "table_length": np.int64, "text": object,
                 "data_length": np.int64, "data": object, "failed": bool,
                 "max_severity": np.int64, "problem": object}
CHECK_COLUMNS = {"path": object, "readable": bool, "failed": bool, "max_severity": np.int64,
                 "diagnostic_count": np.int64, "diagnostics": object, "problem": object}
CONVERT_COLUMNS = {"path": object, "output": object, "written": bool, "failed": bool,
                   "max_severity": np.int64, "diagnostics": object,
                   "write_diagnostics": object, "problem": object}


def _frame(rows: List[tuple], columns: dict) -> pd.DataFrame:
    frame = pd.DataFrame.from_records(rows, columns=list(columns))
    return frame.astype(columns) if rows else _meta(columns)


def _meta(columns: dict) -> pd.DataFrame:
    return pd.DataFrame({k: pd.Series(dtype=v) for k, v in columns.items()})


class SizesReader:
    """Reads the sizes table of every file of a batch (one full read each)."""

    columns = SIZES_COLUMNS

    def __call__(self, batch: Sequence[str]) -> pd.DataFrame:
        rows = []
        for path in batch:
            try:
                status, table, text, dlen, data, failed, sev = _flent.sizes(path)
                problem = None if status == _OK else _problem(status)
                if problem is None and failed:
                    problem = "the read stopped early"
                rows.append((path, table, text, dlen, data, failed, sev, problem))
            except Exception as e:  # a row with its problem, never a lost task
                rows.append((path, -2, b"", 0, b"", True, 0, f"{type(e).__name__}: {e}"))
        return _frame(rows, self.columns)


class CheckReader:
    """Reads every file of a batch in full and keeps its diagnostics as
    (severity, code, arg1, arg2, message) tuples."""

    columns = CHECK_COLUMNS

    def __call__(self, batch: Sequence[str]) -> pd.DataFrame:
        rows = []
        for path in batch:
            try:
                status, handle = _flent.read_file(path)
                diags: list = []
                failed = True
                if handle is not None:
                    _, failed, _, diags = handle.info()
                    del handle
                sev = max((d[0] for d in diags), default=0)
                problem = None if status == _OK else _problem(status)
                if problem is None and failed:
                    problem = "the read stopped early"
                rows.append((path, status == _OK, failed, sev, len(diags), diags, problem))
            except Exception as e:
                rows.append((path, False, True, 0, 0, [], f"{type(e).__name__}: {e}"))
        return _frame(rows, self.columns)


class ConvertReader:
    """Reads every file of a batch and writes it under `out_dir` at its path
    relative to `root`, in layout `variant` and with array `key` (None: the
    file's own). A file whose header cannot be read is not written; one whose
    read stopped early is written with what was read, and says so."""

    columns = CONVERT_COLUMNS

    def __init__(self, out_dir: str, root: str, variant: Optional[int] = None,
                 key: Optional[int] = None) -> None:
        self.out_dir, self.root, self.variant, self.key = out_dir, root, variant, key

    def target(self, path: str) -> str:
        rel = os.path.relpath(os.path.abspath(path), self.root)
        if rel.startswith(os.pardir):
            rel = os.path.basename(path)
        return os.path.join(self.out_dir, rel)

    def __call__(self, batch: Sequence[str]) -> pd.DataFrame:
        rows = []
        v = -1 if self.variant is None else self.variant
        k = -1 if self.key is None else self.key
        for path in batch:
            out = None
            try:
                out = self.target(path)
                if os.path.abspath(out) == os.path.abspath(path):
                    raise ValueError("the output would overwrite the input")
                os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
                rstatus, failed, sev, diags, wstatus, wdiags = _flent.convert(path, out, v, k)
                written = rstatus == _OK and wstatus in (_OK, 9)
                if rstatus != _OK:
                    problem = _problem(rstatus)
                elif wstatus != _OK:
                    problem = "writing: " + _flent.status_text(wstatus)
                elif failed:
                    problem = "the read stopped early; written what was read"
                else:
                    problem = None
                rows.append((path, out, written, failed, sev, diags, wdiags, problem))
            except Exception as e:
                rows.append((path, out, False, True, 0, [], [], f"{type(e).__name__}: {e}"))
        return _frame(rows, self.columns)


# ---- running ----

@contextlib.contextmanager
def _scheduler(client: Any, n_workers: Optional[int]) -> Iterator[Any]:
    """The client to compute on, or None for dask.config's scheduler."""
    if client is not None:
        yield client
        return
    # dask's own order: a scheduler set in dask.config (a distributed client
    # made the default sets it too), then the current client.
    if dask.config.get("scheduler", None) is not None:
        yield None
        return
    from distributed import Client, LocalCluster, get_client
    try:
        yield get_client()
        return
    except ValueError:
        pass
    with LocalCluster(n_workers=n_workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as local:
        yield local


def _batch_size(files: int, workers: int) -> int:
    """Four batches per worker, so that the work spreads and each task is
    large against the scheduler's cost of a task; at most 2,000 files."""
    return max(1, min(2000, -(-files // (4 * max(1, workers)))))


def _workers(on: Any) -> int:
    try:
        return len(on.scheduler_info()["workers"])
    except Exception:
        return os.cpu_count() or 1


def _frame_of(reader: Any, paths: Sequence[str], batch_size: int, label: str) -> dd.DataFrame:
    meta = _meta(reader.columns)
    batches = _batches(paths, batch_size)
    if not batches:
        return dd.from_pandas(meta, npartitions=1)
    return dd.from_map(reader, batches, meta=meta, label=label, enforce_metadata=False)


def _run(reader: Any, paths: Sequence[str], batch_size: Optional[int], label: str, client: Any,
         compute: bool, n_workers: Optional[int]) -> Union[pd.DataFrame, dd.DataFrame]:
    if batch_size is not None:
        _batches([], batch_size)  # refuses a bad size before anything starts
    if not compute:
        size = batch_size or _batch_size(len(paths), os.cpu_count() or 1)
        return _frame_of(reader, paths, size, label)
    if not paths:
        return _meta(reader.columns)
    with _scheduler(client, n_workers) as on:
        workers = _workers(on) if on is not None else (os.cpu_count() or 1)
        frame = _frame_of(reader, paths, batch_size or _batch_size(len(paths), workers), label)
        # The partitions come to the caller as they are and are joined here:
        # faster than letting a worker join them into one frame first.
        parts = frame.to_delayed()
        if on is None:
            results = dask.compute(*parts)
        else:
            results = on.gather(on.compute(parts))
    return pd.concat(results, ignore_index=True)


def sizes_tables(source: Source, *, pattern: str = "*", batch_size: Optional[int] = None,
                 client: Any = None, compute: bool = True,
                 n_workers: Optional[int] = None) -> Union[pd.DataFrame, dd.DataFrame]:
    """The sizes table of every file, one row each: path, table_length,
    text, data_length, data (what the four exports answer; -2, b"", 0, b""
    for a file that cannot be read), failed, max_severity and problem (None
    for a file read without failure)."""
    return _run(SizesReader(), files(source, pattern), batch_size, "flent-sizes", client,
                compute, n_workers)


def check(source: Source, *, pattern: str = "*", batch_size: Optional[int] = None, client: Any = None,
          compute: bool = True,
          n_workers: Optional[int] = None) -> Union[pd.DataFrame, dd.DataFrame]:
    """A full read of every file, one row each: path, readable (the header and
    root were read), failed, max_severity, diagnostic_count, diagnostics (a
    list of (severity, code, arg1, arg2, message)) and problem."""
    return _run(CheckReader(), files(source, pattern), batch_size, "flent-check", client,
                compute, n_workers)


def convert(source: Source, out_dir: Union[str, "os.PathLike[str]"], *,
            variant: Optional[int] = None, key: Optional[int] = None,
            root: Union[str, "os.PathLike[str]", None] = None, pattern: str = "*",
            batch_size: Optional[int] = None, client: Any = None, compute: bool = True,
            n_workers: Optional[int] = None) -> Union[pd.DataFrame, dd.DataFrame]:
    """Writes every file again under `out_dir` (at its path relative to
    `root`: by default the source directory, or the common folder of the
    paths), in layout `variant` (None: the file's own) with array `key`
    (None: the file's own). One row per file: path, output, written, failed,
    max_severity, diagnostics (of the read), write_diagnostics and problem."""
    if variant is not None and variant not in (0, 1, 2):
        raise ValueError(f"variant {variant} is not 0, 1 or 2")
    if key is not None and not 0 <= key <= 0xFFFFFFFF:
        raise ValueError("an array key is a 32-bit unsigned number")
    paths = files(source, pattern)
    if root is None:
        if isinstance(source, (str, os.PathLike)) and os.path.isdir(source):
            root = source
        elif paths:
            root = os.path.commonpath([os.path.dirname(os.path.abspath(p)) for p in paths])
        else:
            root = "."
    reader = ConvertReader(os.path.abspath(os.fspath(out_dir)), os.path.abspath(os.fspath(root)),
                           variant, key)
    return _run(reader, paths, batch_size, "flent-convert", client, compute, n_workers)
