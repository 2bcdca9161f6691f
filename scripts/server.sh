#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the study-data server in the background unless something already listens on its port.
# Its data lives under "${XDG_DATA_HOME:-$HOME/.local/share}/lumivocare/server".
#   LUMI_BUILD_DIR      build folder (default: build)
#   LUMI_SERVER_PORT    port (default: 8765, the program's default server address)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${LUMI_BUILD_DIR:-build}"
port="${LUMI_SERVER_PORT:-8765}"
data="${XDG_DATA_HOME:-$HOME/.local/share}/lumivocare/server"
bin="$build/server/lumivocare-server"

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

if listening; then
  echo "lumivocare-server: already listening on 127.0.0.1:$port"
  exit 0
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target lumivocare-server >/dev/null
mkdir -p "$data"
nohup "$bin" --listen 127.0.0.1 --port "$port" --data-dir "$data" >>"$data/server.log" 2>&1 </dev/null &
for _ in $(seq 1 100); do
  if listening; then
    echo "lumivocare-server: listening on 127.0.0.1:$port (data in $data)"
    exit 0
  fi
  sleep 0.1
done
echo "lumivocare-server: did not start; see $data/server.log" >&2
exit 1
