#!/usr/bin/env bash
# Starts the main job (scripts/run.sh) on a private Xvfb display and saves a
# screenshot of the desktop program's window once its page has drawn.
#   bash scripts/screenshot-window.sh [out.png]     (default: build/window.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/window.png}")"
probe="$PWD/build/dev/bin/ravik-x11-probe"

display=""
for n in $(seq 150 199); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  if [ -S "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  kill "$xvfb" 2>/dev/null || true
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }

log="$(mktemp)"
DISPLAY="$display" WAYLAND_DISPLAY="" bash scripts/run.sh >"$log" 2>&1 &
job=$!
stop() {
  kill -TERM "$job" 2>/dev/null || true
  wait "$job" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$log"
}
trap stop EXIT

# Setup and build come first; then the window appears and its page needs a moment.
for _ in $(seq 1200); do
  DISPLAY="$display" "$probe" find RAVIKNET 2>/dev/null | grep -q ' 1 ' && break
  kill -0 "$job" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.5
done
sleep "${RAVIK_SHOT_DELAY:-3}"
DISPLAY="$display" "$probe" shot "$out"
echo "$out"
