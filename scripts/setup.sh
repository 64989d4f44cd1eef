#!/usr/bin/env bash
# Prepares a Debian machine to build and test Gravnor: system packages, then the Lua 5.1.5
# source (pristine tarball from Debian's lua5.1 source package, checked against a pinned hash).
# Safe to run any number of times; each step says what it does and stops with a clear message.
# With --if-needed it returns at once when everything is already in place.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
THIRD_PARTY="$ROOT/third_party"          # ignored by git
LUA_VERSION=5.1.5
LUA_TARBALL="lua5.1_${LUA_VERSION}.orig.tar.gz"
LUA_SHA256=2640fc56a795f29d28ef15e13c34a47e223960b0240e8cb0a82d9b0738695333
LUA_DIR="$THIRD_PARTY/lua-$LUA_VERSION"
SRC_LIST=/etc/apt/sources.list.d/gravnor-src.sources

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config dpkg-dev ca-certificates
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev
  libsdl2-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libvorbis-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libenet-dev libsqlite3-dev libsodium-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  xvfb xdotool
  python3
)

step() { printf '\n==> %s\n' "$*"; }
fail() { printf 'setup: %s\n' "$*" >&2; exit 1; }

# True when every package is installed and the checked Lua source is unpacked.
all_in_place() {
  [ -f "$LUA_DIR/src/lua.h" ] && [ -f "$LUA_DIR/.sha256-ok" ] || return 1
  dpkg-query -W -f='${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null | grep -qv '^installed$' && return 1
  [ "$(dpkg-query -W -f='${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null | wc -l)" -eq "${#PACKAGES[@]}" ]
}

if [ "${1:-}" = "--if-needed" ] && all_in_place; then
  echo "setup: packages and Lua $LUA_VERSION already in place"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "not root and no sudo: run this script as root"
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive

# Prints "URI SUITE [KEYRING]" for the first Debian archive (not the security one) that the
# machine's apt sources name, in either the deb822 or the one-line format.
debian_archive() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function emit() { if (deb && uri != "" && suite != "" && uri !~ /security/) { print uri, suite, key; found = 1; exit } }
      /^[[:space:]]*$/ { emit(); deb = 0; uri = ""; suite = ""; key = ""; next }
      /^Types:/        { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) }
      /^URIs:/         { uri = $2 }
      /^Suites:/       { suite = $2 }
      /^Signed-By:/    { key = $2 }
      END              { if (!found) emit() }
    ' "$f" | grep . && return 0
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" {
        key = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) { if ($i ~ /signed-by=/) { key = $i; sub(/.*signed-by=/, "", key); sub(/\]$/, "", key) } if ($i ~ /\]$/) break }
          i++
        }
        if ($i !~ /security/) { print $i, $(i+1), key; exit }
      }' "$f" | grep . && return 0
  done
  return 1
}

step "Updating the package lists (apt-get update)"
$SUDO apt-get update -q || fail "apt-get update failed: check the machine's apt sources and network"

step "Installing build and test packages"
$SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}" ||
  fail "could not install the packages: ${PACKAGES[*]}"

if [ -f "$LUA_DIR/src/lua.h" ] && [ -f "$LUA_DIR/.sha256-ok" ]; then
  step "Lua $LUA_VERSION source already unpacked in $LUA_DIR"
  exit 0
fi

step "Adding a deb-src entry for the machine's Debian archive"
read -r ARCHIVE SUITE KEYRING < <(debian_archive) || fail "no Debian 'deb' source found in /etc/apt: cannot locate lua5.1 sources"
echo "archive: $ARCHIVE, suite: $SUITE${KEYRING:+, keyring: $KEYRING}"
entry="Types: deb-src
URIs: $ARCHIVE
Suites: $SUITE
Components: main${KEYRING:+
Signed-By: $KEYRING}"
if [ "$(cat "$SRC_LIST" 2>/dev/null)" != "$entry" ]; then
  echo "$entry" | $SUDO tee "$SRC_LIST" >/dev/null || fail "cannot write $SRC_LIST"
  $SUDO apt-get update -q || fail "apt-get update failed after adding $SRC_LIST"
fi

step "Fetching Debian's lua5.1 source package"
mkdir -p "$THIRD_PARTY"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --download-only -q lua5.1) ||
  fail "apt-get source lua5.1 failed: is the deb-src entry in $SRC_LIST reachable?"
[ -f "$work/$LUA_TARBALL" ] || fail "the lua5.1 source package holds no $LUA_TARBALL"

step "Checking $LUA_TARBALL against the pinned SHA-256"
echo "$LUA_SHA256  $work/$LUA_TARBALL" | sha256sum -c --quiet - ||
  fail "$LUA_TARBALL does not match the pinned SHA-256 $LUA_SHA256"

step "Unpacking the pristine tarball into $LUA_DIR"
rm -rf "$LUA_DIR"
tar -xzf "$work/$LUA_TARBALL" -C "$THIRD_PARTY" || fail "cannot unpack $LUA_TARBALL"
[ -f "$LUA_DIR/src/lua.h" ] || fail "$LUA_TARBALL did not unpack to $LUA_DIR"
touch "$LUA_DIR/.sha256-ok"
echo "Lua $LUA_VERSION ready."
