#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The resident memory of the program's main process with a large pack open, after look-ups typed
# into the search box, as a user would: the program runs under Xvfb with a pack of 1,000,000
# generated headwords (the entries of bench/mdx_peers.py, written with `mdxpack write`) in its
# dictionary-pack folder, "查词" on, in a HOME and XDG folders of its own. It is measured twice:
# the first start (no index file: the pack is indexed anew) and a second start (index on disk).
# Printed: VmRSS, RssAnon, RssFile and RssShmem of the main process (the web engine's render
# processes are separate and not counted), and the largest mappings of it.
#
# Run by hand:  bash bench/app_memory.sh [--build build] [--count 1000000] [--words N]
#                                        [--heaptrack] [--keep] [--env NAME=VALUE]...
# --heaptrack runs the program under heaptrack and leaves its files in the kept work folder;
# --env passes a variable to the program (for example QT_QUICK_BACKEND=software, to see the share
# of the software OpenGL that Xvfb gives the web engine). With LUMI_SHOTS=1 a screenshot of the
# screen is kept after each look-up (with --keep).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="build"
count=1000000
nwords=6
heaptrack=0
keep=0
inside=""
extra_env=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --build) build="$2"; shift 2 ;;
    --count) count="$2"; shift 2 ;;
    --words) nwords="$2"; shift 2 ;;
    --heaptrack) heaptrack=1; shift ;;
    --keep) keep=1; shift ;;
    --env) extra_env+=("$2"); shift 2 ;;
    --inside) inside="$2"; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--count N] [--words N] [--heaptrack] [--keep] [--env NAME=VALUE]" >&2; exit 2 ;;
    esac
done

status_line() { # pid field → kB
    awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null || true
}

mib() { awk -v k="${1:-0}" 'BEGIN { printf "%7.1f MiB", k / 1024 }'; }

# The largest mappings of a process: resident kB per file (anonymous memory as [heap]/[anon]).
largest_mappings() {
    awk '
        /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anon]"; for (i = 7; i <= NF; ++i) name = name " " $i; next }
        $1 == "Rss:" { rss[name] += $2 }
        END { for (n in rss) printf "%d\t%s\n", rss[n], n }
    ' "/proc/$1/smaps" | sort -rn | head -"${2:-12}" |
        awk -F'\t' '{ printf "      %8.1f MiB  %s\n", $1 / 1024, $2 }'
}

# ---- inside Xvfb: one start of the program, look-ups, figures ----
if [[ -n "$inside" ]]; then
    work="$inside"
    app="$(cat "$work/app-path")"
    log="$work/app-$(cat "$work/run-name").log"
    words=()
    read -r -a words <"$work/words"
    if [[ "$heaptrack" == 1 ]]; then
        heaptrack -o "$work/heaptrack-$(cat "$work/run-name")" "$app" >"$log" 2>&1 &
    else
        "$app" >"$log" 2>&1 &
    fi
    launcher=$!
    pid=""
    # heaptrack starts the program as its child: the main process is the one named lumivocare.
    for _ in $(seq 1 600); do
        pid="$(pgrep -x -P "$launcher" lumivocare || true)"
        [[ -z "$pid" && "$heaptrack" == 0 ]] && pid="$launcher"
        [[ -n "$pid" ]] && break
        sleep 0.1
    done
    [[ -n "$pid" ]] || { echo "the program did not start" >&2; exit 1; }
    window=""
    for _ in $(seq 1 1200); do
        window="$(xdotool search --onlyvisible --pid "$pid" --name '澜图' 2>/dev/null | head -1 || true)"
        [[ -n "$window" ]] && break
        kill -0 "$pid" 2>/dev/null || { echo "the program ended early:" >&2; tail -30 "$log" >&2; exit 1; }
        sleep 0.1
    done
    [[ -n "$window" ]] || { echo "no main window after 120 s; see $log" >&2; kill "$pid"; exit 1; }
    # The packs of the order open (and a new one is indexed) while the window shows.
    sleep 5
    echo "    after start:     VmRSS $(mib "$(status_line "$pid" VmRSS)")  RssAnon $(mib "$(status_line "$pid" RssAnon)")  RssFile $(mib "$(status_line "$pid" RssFile)")"
    largest_mappings "$pid" 100 | grep -E '\.mdx$|\.idx$|\[heap\]|\[anon\]' || true
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The search box: right of the three buttons of the tool bar.
    xdotool mousemove $((X + 340)) $((Y + 22)) click 1
    sleep 0.5
    done_before=0
    for w in "${words[@]}"; do
        # After a Return the list has the focus; a letter typed goes back into the search box
        # (where the text is cleared).
        xdotool type x
        sleep 0.2
        xdotool key End
        xdotool key --delay 5 --repeat 48 BackSpace
        xdotool type --delay 120 "$w"
        sleep 0.3
        xdotool key Return
        # Each Return shows the entry's page: wait for the main part to be answered.
        for _ in $(seq 1 200); do
            n="$(grep -c "main part results" "$log" || true)"
            [[ "$n" -gt "$done_before" ]] && break
            sleep 0.1
        done
        done_before="$(grep -c "main part results" "$log" || true)"
        sleep 1
        [[ -n "${LUMI_SHOTS:-}" ]] && import -window root "$work/shot-$w.png"
    done
    sleep 2
    found=0
    for w in "${words[@]}"; do
        grep -A4 "text $w\$" "$log" | grep -q "main part results: [1-9]" && found=$((found + 1))
    done
    echo "    look-ups:        ${#words[@]} typed, $found answered with an entry"
    echo "    after look-ups:  VmRSS $(mib "$(status_line "$pid" VmRSS)")  RssAnon $(mib "$(status_line "$pid" RssAnon)")  RssFile $(mib "$(status_line "$pid" RssFile)")  RssShmem $(mib "$(status_line "$pid" RssShmem)")  peak $(mib "$(status_line "$pid" VmHWM)")"
    echo "    largest mappings:"
    largest_mappings "$pid" 14
    kill "$pid"
    wait "$launcher" 2>/dev/null || true
    exit 0
fi

# ---- outside: the pack, the folders, two starts ----
missing=()
command -v xvfb-run >/dev/null || missing+=("xvfb-run (Debian package xvfb)")
command -v Xvfb >/dev/null || missing+=("Xvfb (Debian package xvfb)")
command -v xdotool >/dev/null || missing+=("xdotool (Debian package xdotool)")
if [[ "$heaptrack" == 1 ]]; then command -v heaptrack >/dev/null || missing+=("heaptrack (Debian package heaptrack)"); fi
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "cannot measure: missing ${missing[*]}" >&2
    exit 1
fi
cd "$here/.."
mdxpack="$build/devtools/mdxpack/mdxpack"
app="$build/src/lumivocare"
for f in "$mdxpack" "$app"; do
    [[ -x "$f" ]] || { echo "no $f: build the program first (cmake --build $build)" >&2; exit 1; }
done

work="$(mktemp -d /tmp/lumi-app-memory-XXXXXX)"
if [[ "$keep" == 0 ]]; then trap 'rm -rf "$work"' EXIT; fi
home="$work/home"
packs="$home/Documents/澜图/词典包"
mkdir -p "$packs" "$home/.config/lumivocare" "$work/runtime"
chmod 700 "$work/runtime"
realpath "$app" >"$work/app-path"

echo "writing a pack of $count headwords..."
python3 - "$here" "$count" "$work/entries.jsonl" "$nwords" "$work/words" <<'EOF'
import importlib.util, sys
here, count, out, nwords, words = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]
spec = importlib.util.spec_from_file_location("mdx_peers", here + "/mdx_peers.py")
peers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peers)
peers.COUNT = count
peers.write_entries(out)
with open(words, "w") as f:
    f.write(" ".join(peers.syllables(i * 104729 % count) for i in range(1, nwords + 1)) + "\n")
EOF
"$mdxpack" write --title Generated "$work/entries.jsonl" "$packs/Generated.mdx" >/dev/null
rm -f "$work/entries.jsonl"
echo "pack: $(stat -c %s "$packs/Generated.mdx") bytes; words: $(cat "$work/words")"

# The order: the bundled Italian pack, then the generated one, both searched ("查词" on).
cat >"$home/.config/lumivocare/defaults.json" <<'EOF'
{"format": 1, "values": {"ORDER-DICT": {"type": "text", "value":
"{\"it\":[{\"title\":\"FreeDict-Italiano-English.mdx\",\"for-index\":true,\"for-mainpart\":true},{\"title\":\"Generated.mdx\",\"for-index\":true,\"for-mainpart\":true}],\"hidden\":[]}"}}}
EOF

run() { # name, caption
    echo "$1" >"$work/run-name"
    echo "$2:"
    env -i PATH="$PATH" HOME="$home" LANG=C.UTF-8 XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime" \
        LUMIVOCARE_SERVER="http://127.0.0.1:9" LUMI_SHOTS="${LUMI_SHOTS:-}" "${extra_env[@]}" \
        xvfb-run -a -s '-screen 0 1400x900x24' bash "$here/app_memory.sh" --inside "$work" \
        $([[ "$heaptrack" == 1 ]] && echo --heaptrack)
}
run first "first start (no index file)"
run second "second start (index on disk)"
[[ "$keep" == 1 ]] && echo "kept: $work"
exit 0
