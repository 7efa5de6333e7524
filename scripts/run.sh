#!/usr/bin/env bash
# Sets up, builds and starts the service in the console on a private socket and data
# directory, so nothing of the system's own is touched. Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh dev >/dev/null

demo="$(mktemp -d /tmp/raviknet-demo-XXXXXX)"
export ProgramData="$demo" RAVIK_PIPE="$demo/ravik-vpn.sock" RAVIK_MACHINE_KEY="$demo/machine.key"
unset INVOCATION_ID NOTIFY_SOCKET

cat <<MSG
RAVIKNET VPN service is running in the console (Ctrl+C stops it).
  data directory: $demo/RavikNet   (vpn.log is there)
  socket:         $RAVIK_PIPE
Talk to it from another terminal, for example:
  printf '{"proto":1,"cmd":"STATUS"}\n{"proto":1,"cmd":"LOG","log":{"tail":20}}\n' | nc -q1 -U $RAVIK_PIPE
  printf '{"proto":1,"cmd":"SUBSCRIBE_STATE"}\n' | nc -U $RAVIK_PIPE
MSG
exec build/dev/bin/ravik-vpn-service --debug
