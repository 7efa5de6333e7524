#!/usr/bin/env bash
# Sets up, builds and starts the system on a private socket and data directory, so
# nothing of the machine's own is touched: the backend stand-in (HTTPS), the service
# with the engine stand-in as its engine, and the desktop program (its window and tray
# when there is a display, otherwise its bridge alone, to open in a browser).
# Ctrl+C stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh dev >/dev/null
bin="$PWD/build/dev/bin"

demo="$(mktemp -d /tmp/raviknet-demo-XXXXXX)"
pids=()
cleanup() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup INT TERM EXIT

# The backend stand-in prints the overrides that make the service trust it.
mkdir -p "$demo/backend"
"$bin/ravik-dev-backend" --dir "$demo/backend" >"$demo/backend.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^RAVIK_API_PINS=' "$demo/backend.log" && break; sleep 0.1; done
while IFS= read -r line; do export "${line?}"; done < <(grep '^RAVIK_' "$demo/backend.log")

cp "$bin/ravik-engine-sim" "$demo/rn-core"
export ProgramData="$demo" RAVIK_PIPE="$demo/ravik-vpn.sock" RAVIK_MACHINE_KEY="$demo/machine.key"
export RAVIK_ENGINE="$demo/rn-core"
# No internet is needed: the engine stand-in answers the tunnel check itself.
export RAVIK_URL_TUNNEL_PROBE="http://127.0.0.1:9091/generate_204"
unset INVOCATION_ID NOTIFY_SOCKET
"$bin/ravik-vpn-service" --debug &
pids+=($!)
for _ in $(seq 100); do [ -S "$RAVIK_PIPE" ] && break; sleep 0.1; done
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/ravik-vpn-ui" >"$demo/ui.log" 2>&1 &
  pids+=($!)
  desktop="the RAVIKNET window and its tray icon   (log: $demo/ui.log)"
else
  "$bin/ravik-vpn-ui" --headless >"$demo/ui.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q 'http://' "$demo/ui.log" && break; sleep 0.1; done
  desktop="no display: open $(grep -o 'http://[^ ]*' "$demo/ui.log" | head -1) in a browser"
fi

cat <<MSG
RAVIKNET VPN is running (Ctrl+C stops it all).
  backend stand-in: $RAVIK_API_BASE   (log: $demo/backend.log)
  data directory:   $demo/RavikNet    (vpn.log is there)
  service socket:   $RAVIK_PIPE
  desktop program:  $desktop
Talk to the service from another terminal, for example:
  printf '{"proto":1,"cmd":"SUBSCRIBE_STATE"}\n' | nc -U $RAVIK_PIPE
  printf '{"proto":1,"cmd":"CONNECT"}\n' | nc -q1 -U $RAVIK_PIPE
  printf '{"proto":1,"cmd":"STATUS"}\n{"proto":1,"cmd":"STATS"}\n' | nc -q1 -U $RAVIK_PIPE
  printf '{"proto":1,"cmd":"DISCONNECT"}\n' | nc -q1 -U $RAVIK_PIPE
MSG
wait -n "${pids[@]}"
