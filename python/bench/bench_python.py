#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Benchmarks of the Python package, in files (or reads) per second:

- the sizes-table scan and the check of N generated files (default 10,000)
  on a LocalCluster of 1, 2 and 4 worker processes, against a serial loop
  in one process and against `xargs -P` over the flent command (check) and
  flent-sizes (scan);
- flent.read of the array-heavy document (300 blocks of large 16-bit,
  32-bit, float and double arrays, about 32 MiB) against numpy.fromfile of
  the same bytes;
- flent.read of 1,000 files in a pool of 1, 2 and 4 Python threads.

usage: bench_python.py [--files N] [--scale S] [--tools DIR] [--work DIR] [--rounds R]
                       [--batch B] [--skip-single]
  --tools: the folder holding `flent` and `flent-sizes` (a release build);
  without it the xargs rows are left out. Times are the median of R rounds;
  the clusters are started (and warmed up) before they are timed.
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import flent


def median_time(fn, rounds):
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def small_tree(i, rng, scale=1):
    """About 40 KB times `scale`: a sizes table, a few arrays and strings."""
    return flent.Tree(flent.Block(1, children=[
        flent.Block(989, children=[(971, f"rows={i % 97} cols={i % 13}"),
                                   (793, np.array([1 + i % 5], dtype=np.int32))]),
        (979, f"data of file {i}"),
        (2, rng.standard_normal(4000 * scale).astype(np.float32)),
        (3, rng.integers(-30000, 30000, 4000 * scale).astype(np.int16)),
        (4, rng.standard_normal(2000 * scale)),
        flent.List(5, members=[flent.Block(5, children=[(1, f"member {m}")]) for m in range(20)]),
    ]), header_words=(0, 0, i, 0, 0, 0))


def make_files(folder, n, scale):
    rng = np.random.default_rng(1)
    templates = [small_tree(i, rng, scale).to_bytes(variant=i % 3) for i in range(50)]
    paths = []
    for i in range(n):
        path = os.path.join(folder, f"{i // 1000:03}", f"{i:06}.flent")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = templates[i % 50]
        if i % 100 == 99:
            data = data[:len(data) // 2]  # cut short: a failed read
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    return paths


def array_heavy(path):
    rng = np.random.default_rng(2)
    blocks = []
    for b in range(300):
        blocks.append(flent.Block(b % 1000, children=[
            (1, rng.integers(-30000, 30000, 8192).astype(np.int16)),
            (2, rng.integers(-2**31, 2**31 - 1, 8192).astype(np.int32)),
            (3, rng.standard_normal(8192).astype(np.float32)),
            (4, rng.standard_normal(4096)),
        ]))
    # 300 blocks under distinct tags in three groups of 100.
    groups = [flent.Block(10 + g, children=blocks[g * 100:(g + 1) * 100]) for g in range(3)]
    for g in groups:
        for k, child in enumerate(g.children):
            child.tag = k
    flent.Tree(flent.Block(1, children=groups), header_words=(0, 0, 0x3C3C3C3C, 0, 0, 0)).write(
        path)


def xargs(tool, args, paths, jobs, listing):
    with open(listing, "w") as f:
        f.write("\0".join(paths))
    cmd = ["xargs", "-0", "-P", str(jobs), "-n", "100", tool] + args
    with open(listing, "rb") as f:
        subprocess.run(cmd, stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--files", type=int, default=10000)
    ap.add_argument("--tools")
    ap.add_argument("--work")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--scale", type=int, default=1,
                    help="arrays of the many files this many times longer (1: about 40 KiB)")
    ap.add_argument("--skip-many", action="store_true",
                    help="no many files: only the array-heavy document and the thread pool")
    ap.add_argument("--skip-single", action="store_true",
                    help="only the many files: no array-heavy document, no thread pool")
    ap.add_argument("--batch", type=int, default=None, help="files per task (default: automatic)")
    opts = ap.parse_args()
    import distributed
    import flent.dask as fd

    work = opts.work or tempfile.mkdtemp(prefix="flent-bench-")
    os.makedirs(work, exist_ok=True)
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"cores available: {cores}; load average {os.getloadavg()[0]:.1f}; "
          f"flent {flent.__version__}, python {sys.version.split()[0]}")
    try:
        paths = [] if opts.skip_many else make_files(os.path.join(work, "many"), opts.files,
                                                     opts.scale)
        if paths:
            n = len(paths)
            size = sum(os.path.getsize(p) for p in paths[:100]) / 100
            print(f"\n{n} files of about {size / 1024:.0f} KiB (1 in 100 cut short)")
            print(f"{'what':44} {'files/s':>10} {'vs serial':>10}")

            def row(what, seconds, base=None):
                rate = n / seconds
                ratio = "" if base is None else f"{base / seconds:9.2f}x"
                print(f"{what:44} {rate:10.0f} {ratio:>10}", flush=True)

            serial = {
                "scan": median_time(lambda: [flent.sizes_table(p) if i % 100 != 99 else None
                                             for i, p in enumerate(paths)], opts.rounds),
                "check": median_time(lambda: fd.CheckReader()(paths), opts.rounds),
            }
            row("serial loop, sizes_table per file", serial["scan"])
            scan_reader = median_time(lambda: fd.SizesReader()(paths), opts.rounds)
            row("serial loop, SizesReader over all files", scan_reader, serial["scan"])
            row("serial loop, CheckReader over all files", serial["check"])
            dask_rates = {}
            for workers in (1, 2, 4):
                with distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                              processes=True, dashboard_address=None) as cluster, \
                        distributed.Client(cluster) as client:
                    fd.sizes_tables(paths[:200], client=client, batch_size=10)  # warm up
                    for what, call in (("scan", fd.sizes_tables), ("check", fd.check)):
                        t = median_time(lambda: call(paths, client=client, batch_size=opts.batch),
                                        opts.rounds)
                        dask_rates[(what, workers)] = t
                        row(f"dask {what}, {workers} worker(s)", t, serial[what])
            for what in ("scan", "check"):
                one = dask_rates[(what, 1)]
                print(f"dask {what} scaling: 2 workers {one / dask_rates[(what, 2)]:.2f}x, "
                      f"4 workers {one / dask_rates[(what, 4)]:.2f}x (against 1 worker)")
            if opts.tools:
                listing = os.path.join(work, "paths")
                for jobs in (1, 2, 4):
                    t = median_time(lambda: xargs(os.path.join(opts.tools, "flent-sizes"), [], paths,
                                                  jobs, listing), opts.rounds)
                    row(f"xargs -P {jobs} -n 100 flent-sizes", t, serial["scan"])
                    t = median_time(lambda: xargs(os.path.join(opts.tools, "flent"), ["check"],
                                                  paths, jobs, listing), opts.rounds)
                    row(f"xargs -P {jobs} -n 100 flent check", t, serial["check"])

        if opts.skip_single:
            return
        heavy = os.path.join(work, "array-heavy.flent")
        array_heavy(heavy)
        mib = os.path.getsize(heavy) / 2**20
        flent.read(heavy)
        np.fromfile(heavy, dtype=np.uint8)
        # The three one after the other in every round, so that drift of a
        # shared machine touches them alike.
        times = {"read": [], "copy": [], "from": []}
        calls = {"from": lambda: np.fromfile(heavy, dtype=np.uint8),
                 "read": lambda: flent.read(heavy), "copy": lambda: flent.read(heavy, copy=True)}
        for _ in range(max(9, opts.rounds)):
            for what, call in calls.items():
                times[what].append(median_time(call, 1))
        t_read, t_copy, t_from = (statistics.median(times[k]) for k in ("read", "copy", "from"))
        print(f"\narray-heavy document, {mib:.1f} MiB (page cache warm)")
        print(f"numpy.fromfile            {t_from * 1e3:8.1f} ms  {mib / t_from:7.0f} MiB/s")
        print(f"flent.read (views)        {t_read * 1e3:8.1f} ms  {mib / t_read:7.0f} MiB/s"
              f"  {t_read / t_from:.2f}x fromfile")
        print(f"flent.read(copy=True)     {t_copy * 1e3:8.1f} ms  {mib / t_copy:7.0f} MiB/s"
              f"  {t_copy / t_from:.2f}x fromfile")

        rng = np.random.default_rng(3)
        thread_files = []
        folder = os.path.join(work, "threads")
        os.makedirs(folder, exist_ok=True)
        data = flent.Tree(flent.Block(1, children=[
            # Arrays below glibc's mmap threshold (128 KiB), as most are.
            (1, rng.standard_normal(30000).astype(np.float32)),
            (2, rng.standard_normal(15000)),
            (3, rng.integers(0, 1000, 30000).astype(np.int32))])).to_bytes()
        for i in range(1000):
            p = os.path.join(folder, f"{i:04}.flent")
            with open(p, "wb") as f:
                f.write(data)
            thread_files.append(p)
        print(f"\n1000 files of {len(data) / 1024:.0f} KiB read with flent.read in a thread pool")
        print("(pool.map of flent.read per file; and each thread reading its share of the")
        print(" files in a loop, without the pool's cost per file)")
        base = chunked_base = None

        # Each read's tree is dropped as soon as one value is taken from it,
        # as a program working through files does (keeping a thousand trees
        # of 352 KiB would measure the allocator instead).
        def read_one(path):
            return float(flent.read(path).find(1).data[0])

        def share(chunk):
            return [read_one(p) for p in chunk]
        for threads in (1, 2, 4):
            with concurrent.futures.ThreadPoolExecutor(threads) as pool:
                list(pool.map(read_one, thread_files[:50]))
                t = median_time(lambda: list(pool.map(read_one, thread_files)),
                                max(5, opts.rounds))
                chunks = [thread_files[i::threads] for i in range(threads)]
                c = median_time(lambda: list(pool.map(share, chunks)), max(5, opts.rounds))
            base, chunked_base = base or t, chunked_base or c
            print(f"{threads} thread(s)  per file {1000 / t:8.0f} files/s {base / t:5.2f}x   "
                  f"shares {1000 / c:8.0f} files/s {chunked_base / c:5.2f}x", flush=True)
    finally:
        if not opts.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
