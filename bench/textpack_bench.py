#!/usr/bin/env python3
"""TextPack packing and unpacking against zip and unzip, side by side.

textpack_bench.py [--build DIR] [--out DIR] [--runs N] [--only images|small]

Two corpora, each one TextBundle folder (made once, deterministic):
  images: 200 incompressible 2 MB "images" under assets/ plus a 200 kB
          text.markdown and info.json (about 400 MB);
  small:  5,000 small files (200 B to 4 kB) in 50 folders.
For each corpus and each run, in turn:
  pack    nibrel_textpack_bench pack (write_textpack)  vs  zip -0 -q -r
  unpack  nibrel_textpack_bench unpack (unzip_textpack) vs  unzip -q -o
Both tools read the same folder and unpack the same archive (ours). Every
command is timed as a whole process (wall clock) and its peak resident memory
is taken from GNU time; the caches are warm and the disk is synced before each
timed run. Prints a Markdown table of medians.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_corpus(path, kind):
    if os.path.isdir(path):
        return
    tmp = path + ".part"
    shutil.rmtree(tmp, ignore_errors=True)
    bundle = os.path.join(tmp, "doc.textbundle")
    rng = random.Random(4242)
    if kind == "images":
        os.makedirs(os.path.join(bundle, "assets"))
        for i in range(200):
            with open(os.path.join(bundle, "assets", f"img-{i:03}.png"), "wb") as f:
                f.write(rng.randbytes(2 * 1024 * 1024))
        lines = [f"![图 {i}](assets/img-{i:03}.png)\n\n正文 {i} " + "文字 text " * 20 + "\n\n" for i in range(200)]
        with open(os.path.join(bundle, "text.markdown"), "w", encoding="utf-8") as f:
            f.write("".join(lines) * 3)
    else:
        for d in range(50):
            folder = os.path.join(bundle, "assets", f"part-{d:02}")
            os.makedirs(folder)
            for i in range(100):
                with open(os.path.join(folder, f"note-{i:03}.md"), "wb") as f:
                    f.write(rng.randbytes(rng.randint(200, 4096)))
        with open(os.path.join(bundle, "text.markdown"), "w", encoding="utf-8") as f:
            f.write("# 笔记\n")
    with open(os.path.join(bundle, "info.json"), "w") as f:
        f.write('{"version":2,"type":"net.daringfireball.markdown"}')
    os.rename(tmp, path)


def measure(argv, cwd=None):
    """Wall seconds and peak RSS (MiB) of one process.

    The peak comes from GNU time, which starts the command from its own small
    process (a child forked from this script would carry Python's own
    resident size into its peak)."""
    os.sync()
    t0 = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    wall = time.perf_counter() - t0
    err = p.stderr.decode(errors="replace").strip().splitlines()
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed ({p.returncode}): {err}")
    return wall, int(err[-1]) / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--out", default=os.path.join(ROOT, "bench", "out", "textpack"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", choices=["images", "small"])
    args = ap.parse_args()
    driver = os.path.join(args.build, "nibrel_textpack_bench")
    if not os.access(driver, os.X_OK):
        sys.exit(f"{driver} missing: build the target nibrel_textpack_bench first")
    os.makedirs(args.out, exist_ok=True)

    rows = []
    for kind in ["images", "small"]:
        if args.only and kind != args.only:
            continue
        corpus = os.path.join(args.out, f"corpus-{kind}")
        make_corpus(corpus, kind)
        src = os.path.join(corpus, "doc.textbundle")
        ours_zip = os.path.join(args.out, f"{kind}-ours.textpack")
        their_zip = os.path.join(args.out, f"{kind}-zip.zip")
        dest = os.path.join(args.out, f"{kind}-dest")

        def pack_ours():
            return measure([driver, "pack", src, ours_zip])

        def pack_zip():
            if os.path.exists(their_zip):
                os.remove(their_zip)  # zip would update an existing archive
            return measure(["zip", "-0", "-q", "-r", their_zip, "doc.textbundle"], cwd=corpus)

        def unpack_ours():
            shutil.rmtree(dest, ignore_errors=True)
            return measure([driver, "unpack", ours_zip, dest])

        def unpack_unzip():
            shutil.rmtree(dest, ignore_errors=True)
            return measure(["unzip", "-q", "-o", ours_zip, "-d", dest])

        tasks = {"pack": [pack_ours, pack_zip], "unpack": [unpack_ours, unpack_unzip]}
        for op, (ours, theirs) in tasks.items():
            ours(), theirs()  # warm-up, not counted
            a, b = [], []
            for _ in range(args.runs):
                a.append(ours())
                b.append(theirs())
            ta = statistics.median(x[0] for x in a)
            tb = statistics.median(x[0] for x in b)
            ma = max(x[1] for x in a)
            mb = max(x[1] for x in b)
            tool = "zip -0 -q -r" if op == "pack" else "unzip -q -o"
            body = "write_textpack" if op == "pack" else "unzip_textpack"
            rows.append((kind, op, body, ta, ma, tool, tb, mb, ta / tb))
        shutil.rmtree(dest, ignore_errors=True)

    size = {k: sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(os.path.join(args.out, f"corpus-{k}")) for f in fs)
            for k in {r[0] for r in rows}}
    print(f"runs={args.runs} (medians; peak RSS is the largest of the runs)\n")
    print("| corpus | step | nibrel | time | peak RSS | tool | time | peak RSS | ratio |")
    print("|---|---|---|---:|---:|---|---:|---:|---:|")
    for kind, op, body, ta, ma, tool, tb, mb, ratio in rows:
        label = f"{kind} ({size[kind] / 1e6:.0f} MB)"
        print(f"| {label} | {op} | {body} | {ta * 1000:.0f} ms | {ma:.0f} MiB | {tool} | {tb * 1000:.0f} ms | {mb:.0f} MiB | {ratio:.2f}x |")


if __name__ == "__main__":
    main()
