#!/usr/bin/env bash
# Installs the build tree under /usr into a temporary DESTDIR and checks what lands
# there: the programs behind their links, the front end beside the desktop program, the
# icons, the desktop entry, a unit whose ExecStart exists, and nothing else.
# Usage: install_test.sh <build dir> <1 if the front end is built, else 0>
set -euo pipefail
build="$1"
web="$2"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

pkg=/usr/lib/raviknet
expected=(
  "$pkg/ravik-vpn-service" "$pkg/ravik-vpn-ui"
  /usr/bin/ravik-vpn-ui /usr/sbin/ravik-vpn-service
  /usr/share/applications/ravik-vpn-ui.desktop
  /usr/share/icons/hicolor/scalable/apps/ravik-vpn.svg
)
for n in 16 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${n}x${n}/apps/ravik-vpn.png"); done
if [ "$web" = 1 ]; then expected+=("$pkg/ui.html"); fi

for f in "${expected[@]}"; do [ -e "$root$f" ] || fail "$f not installed"; done
for f in "$pkg/ravik-vpn-service" "$pkg/ravik-vpn-ui"; do
  [ -f "$root$f" ] && [ ! -L "$root$f" ] && [ -x "$root$f" ] || fail "$f is not an executable file"
done

# The links must lead to the real programs, so that /proc/self/exe names the private folder.
for pair in "bin/ravik-vpn-ui:ravik-vpn-ui" "sbin/ravik-vpn-service:ravik-vpn-service"; do
  link="/usr/${pair%%:*}"
  [ -L "$root$link" ] || fail "$link is not a symlink"
  [ "$(readlink -f "$root$link")" = "$(readlink -f "$root$pkg/${pair##*:}")" ] ||
    fail "$link leads to $(readlink "$root$link")"
done

if [ "$web" = 1 ]; then
  ls "$root$pkg/assets/"*.js >/dev/null 2>&1 || fail "no scripts in $pkg/assets"
  # Every asset the page names must be there.
  for ref in $(grep -o '/\?assets/[^"]*' "$root$pkg/ui.html" | sed 's|^/||' | sort -u); do
    [ -f "$root$pkg/$ref" ] || fail "ui.html names $ref, which is not installed"
  done
fi

unit=$(find "$root" -name ravik-vpn-service.service)
[ "$(printf '%s\n' "$unit" | grep -c .)" = 1 ] || fail "expected one unit file, found: $unit"
[ "${unit#"$root"}" = /lib/systemd/system/ravik-vpn-service.service ] ||
  [ "${unit#"$root"}" = /usr/lib/systemd/system/ravik-vpn-service.service ] ||
  fail "unit installed at ${unit#"$root"}"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_start" = "$pkg/ravik-vpn-service" ] || fail "ExecStart=$exec_start"
grep -q '@' "$unit" && fail "unit has an unfilled placeholder: $(grep '@' "$unit")"

# Nothing but the above (and the front end's assets): no test tools, tests or benchmarks.
while IFS= read -r f; do
  f="${f#"$root"}"
  case "$f" in
    "$pkg"/assets/*) [ "$web" = 1 ] || fail "assets installed without the front end: $f" ;;
    */ravik-vpn-service.service) ;;
    *)
      found=0
      for e in "${expected[@]}"; do [ "$f" = "$e" ] && found=1; done
      [ "$found" = 1 ] || fail "unexpected file installed: $f"
      ;;
  esac
done < <(find "$root" ! -type d)

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/ravik-vpn-ui.desktop" ||
    fail "desktop entry does not validate"
fi
if command -v systemd-analyze >/dev/null; then
  # Checked against this machine's units (verify --root would need a whole systemd tree
  # under DESTDIR), with ExecStart moved into DESTDIR so that the program must exist. It
  # exits 0 on settings it ignores, hence any output fails.
  mkdir "$root/verify"
  sed "s|^ExecStart=|ExecStart=$root|" "$unit" >"$root/verify/ravik-vpn-service.service"
  out=$(systemd-analyze verify "$root/verify/ravik-vpn-service.service" 2>&1) ||
    fail "systemd-analyze: $out"
  [ -z "$out" ] || fail "systemd-analyze: $out"
fi

echo "install tree OK"
