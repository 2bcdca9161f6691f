#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole-process figures of the MDX engine, paired with peer readers in the same run.

Writes a pack of 1,000,000 generated headwords (the entries of bench/mdx_bench.cpp) with
`mdxpack write`, the same entries as a StarDict dictionary (.ifo/.idx/.dict, written here), and
measures, as the median of --runs runs of a whole process:

  - open + one look-up: `mdxpack lookup` without an index file (the first open, which builds it)
    and with the index on disk; `sdcv` (Debian package sdcv) on the StarDict copy; js-mdict 7.0.0
    (npm) on the same pack;
  - the resident memory (peak RSS of the process) after 100 look-ups with the pack open.

A peer that is not installed is reported as such and left out. js-mdict is looked for in
$LUMI_JS_MDICT (a node_modules folder), ./node_modules and `npm root -g`.

Run by hand:  python3 bench/mdx_peers.py [--build build] [--runs 7]
"""
import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SYLLABLES = ["ba", "ce", "di", "fo", "gu", "la", "me", "ni", "po", "ru", "sa", "te", "vi", "zo", "ca", "de",
             "fi", "go", "lu", "ma", "ne", "pi", "ro", "su", "ta", "ve", "zi", "co", "du", "fa", "ge", "li"]
COUNT = 1000000


def syllables(n):
    s = ""
    for _ in range(4):
        s += SYLLABLES[n % 32]
        n //= 32
    return s


def body(n):
    k = syllables(n)
    return "<div><b>%s</b> <i>s.f.</i> meaning %d of %s</div>" % (k, n, k)


def write_entries(path):
    with open(path, "w", encoding="utf-8") as f:
        for i in range(COUNT):
            f.write(json.dumps({"key": syllables(i), "body": body(i)}) + "\n")


def write_stardict(folder):
    """The same entries as a StarDict 2.4.2 dictionary: sorted .idx (word, offset, size), raw .dict."""
    os.makedirs(folder, exist_ok=True)
    entries = sorted((syllables(i).encode(), body(i).encode()) for i in range(COUNT))
    idx = bytearray()
    offset = 0
    with open(os.path.join(folder, "generated.dict"), "wb") as d:
        for key, text in entries:
            d.write(text)
            idx += key + b"\0" + struct.pack(">II", offset, len(text))
            offset += len(text)
    with open(os.path.join(folder, "generated.idx"), "wb") as f:
        f.write(idx)
    with open(os.path.join(folder, "generated.ifo"), "w", encoding="utf-8") as f:
        f.write("StarDict's dict ifo file\nversion=2.4.2\nbookname=Generated\n")
        f.write("wordcount=%d\nidxfilesize=%d\nsametypesequence=h\n" % (len(entries), len(idx)))


def run(cmd, env=None):
    """One whole process: wall seconds, peak RSS in MiB, its output. The peak is read by
    /usr/bin/time when it is there: a child forked from this script would count the script's own
    memory as its peak."""
    rss_file = None
    if os.access("/usr/bin/time", os.X_OK):
        rss_file = tempfile.NamedTemporaryFile(prefix="mdx-peers-rss-", delete=False).name
        cmd = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    rss = usage.ru_maxrss / 1024
    if rss_file:
        with open(rss_file) as f:
            rss = int(f.read().split()[-1]) / 1024
        os.unlink(rss_file)
    if status != 0:
        raise RuntimeError("%s failed (%d)" % (" ".join(cmd[:2]), status))
    return wall, rss, out


def measure(cmd, runs, expect, prepare=None, env=None):
    walls, rss = [], []
    for _ in range(runs):
        if prepare:
            prepare()
        wall, mib, out = run(cmd, env)
        if expect.encode() not in out:
            raise RuntimeError("%s did not find the entry" % cmd[0])
        walls.append(wall)
        rss.append(mib)
    return statistics.median(walls), statistics.median(rss)


def find_js_mdict():
    candidates = []
    if os.environ.get("LUMI_JS_MDICT"):
        candidates.append(os.environ["LUMI_JS_MDICT"])
    candidates.append(os.path.join(os.getcwd(), "node_modules"))
    if shutil.which("npm"):
        try:
            candidates.append(subprocess.check_output(["npm", "root", "-g"], text=True,
                                                      stderr=subprocess.DEVNULL).strip())
        except subprocess.CalledProcessError:
            pass
    if not shutil.which("node"):
        return None
    for c in candidates:
        if os.path.isfile(os.path.join(c, "js-mdict", "package.json")):
            return c
    return None


JS_LOOKUP = """
const { MDX } = require('js-mdict');
const dict = new MDX(process.argv[1]);
for (const w of process.argv.slice(2)) process.stdout.write(JSON.stringify(dict.lookup(w)) + '\\n');
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--mdxpack", help="the mdxpack to measure (default: the one in --build)")
    args = ap.parse_args()
    mdxpack = args.mdxpack or os.path.join(args.build, "devtools", "mdxpack", "mdxpack")
    if not os.access(mdxpack, os.X_OK):
        sys.exit("no %s: build the mdxpack target first" % mdxpack)
    work = tempfile.mkdtemp(prefix="mdx-peers-")
    try:
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"), HOME=work)
        index_folder = os.path.join(work, "cache", "lumivocare", "mdx-index")
        print("writing %d entries..." % COUNT, file=sys.stderr)
        entries = os.path.join(work, "entries.jsonl")
        write_entries(entries)
        pack = os.path.join(work, "generated.mdx")
        subprocess.check_call([mdxpack, "write", "--title", "Generated", entries, pack], env=env)
        write_stardict(os.path.join(work, "stardict"))
        word_n = 654321
        word = syllables(word_n)
        expect = "meaning %d of" % word_n
        words = [syllables(i * 9973 % COUNT) for i in range(100)]
        expect_many = "meaning %d of" % (99 * 9973 % COUNT)
        print("pack: %d bytes, %d headwords; looking up \"%s\"" % (os.path.getsize(pack), COUNT, word))

        rows = []
        drop_index = lambda: shutil.rmtree(index_folder, ignore_errors=True)
        rows.append(("engine, first open (builds the index)",
                     measure([mdxpack, "lookup", pack, word], args.runs, expect, drop_index, env)))
        run([mdxpack, "lookup", pack, word], env)
        rows.append(("engine, index on disk",
                     measure([mdxpack, "lookup", pack, word], args.runs, expect, None, env)))
        try:
            many_ours = measure([mdxpack, "lookup", pack] + words, args.runs, expect_many, None, env)
        except RuntimeError:
            many_ours = None  # an mdxpack that looks up one word only

        sdcv = shutil.which("sdcv")
        many_sdcv = None
        if sdcv:
            cmd = [sdcv, "-n", "-e", "-x", "-2", os.path.join(work, "stardict")]
            run(cmd + [word], env)  # sdcv writes its own cache of the index on the first run
            rows.append(("sdcv", measure(cmd + [word], args.runs, expect, None, env)))
            many_sdcv = measure(cmd + words, args.runs, expect_many, None, env)
        else:
            print("sdcv is not installed (Debian package sdcv): left out")

        js = find_js_mdict()
        many_js = None
        if js:
            jenv = dict(env, NODE_PATH=js)
            cmd = ["node", "-e", JS_LOOKUP, pack]
            rows.append(("js-mdict", measure(cmd + [word], args.runs, expect, None, jenv)))
            many_js = measure(cmd + words, args.runs, expect_many, None, jenv)
        else:
            print("js-mdict is not installed (npm install js-mdict@7.0.0; or set LUMI_JS_MDICT): left out")

        base = dict(rows).get("sdcv")
        print("\nopen + one look-up, whole process (median of %d runs)" % args.runs)
        for name, (wall, rss) in rows:
            ratio = " %6.2fx sdcv" % (wall / base[0]) if base else ""
            print("  %-40s %8.1f ms %8.1f MiB peak%s" % (name, wall * 1000, rss, ratio))
        print("\nafter 100 look-ups with the pack open, whole process (peak RSS)")
        for name, m in (("engine, index on disk", many_ours), ("sdcv", many_sdcv), ("js-mdict", many_js)):
            if m:
                print("  %-40s %8.1f ms %8.1f MiB peak" % (name, m[0] * 1000, m[1]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
