#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The house rules that a tool can check: every source file carries its SPDX line and every
# C++ file is laid out by .clang-format. "house.sh --fix" formats the tree instead of checking it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t cxx < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${cxx[@]}"
  exit 0
fi
status=0
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.sh' '*.cmake' '*CMakeLists.txt' '*.js' '*.html' '*.css' '*.py' '.ci/run' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
for f in "${sources[@]}"; do
  if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
    echo "house: $f has no SPDX line"
    status=1
  fi
done
if ! clang-format --dry-run -Werror "${cxx[@]}" 2>/tmp/house-format.$$; then
  grep -o '^[^:]*:[0-9]*' /tmp/house-format.$$ | sort -u | head -n 40 | sed 's/^/house: not formatted: /'
  echo "house: run 'bash scripts/house.sh --fix'"
  status=1
fi
rm -f /tmp/house-format.$$
exit $status
