#!/usr/bin/env bash
# Prepares a Debian machine to build and test Gravnor: system packages, then the Lua 5.1.5
# source (pristine tarball from Debian's lua5.1 source package, checked against a pinned hash).
# Safe to run any number of times; each step says what it does and stops with a clear message.
# Only missing packages are installed, so a machine already set up needs neither root nor the
# package tool. The checked tarball is kept in the user's cache folder, so a further clone on the
# same machine unpacks it from there without the network.
# With --if-needed it returns at once when everything is already in place. With --for play it
# sets up only what building and playing the game needs (scripts/run.sh); the default, --for tests,
# adds what the test suite and the developers' checks need (scripts/test.sh).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
THIRD_PARTY="$ROOT/third_party"          # ignored by git
CACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/gravnor"
LUA_VERSION=5.1.5
LUA_TARBALL="lua5.1_${LUA_VERSION}.orig.tar.gz"
LUA_SHA256=2640fc56a795f29d28ef15e13c34a47e223960b0240e8cb0a82d9b0738695333
LUA_DIR="$THIRD_PARTY/lua-$LUA_VERSION"
LUA_CACHED="$CACHE_DIR/$LUA_TARBALL"
SRC_LIST=/etc/apt/sources.list.d/gravnor-src.sources

# How long to wait for another apt/dpkg run to let go of the package locks, and how often to look.
PACKAGE_LOCK_TIMEOUT=600
PACKAGE_LOCK_POLL=2
PACKAGE_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# What building and playing the game needs.
PLAY_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config dpkg-dev ca-certificates
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev
  libsdl2-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libvorbis-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libenet-dev libsqlite3-dev libsodium-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-ipafont-gothic
  python3
)
# What the suite adds: clang with its libFuzzer runtime (the suite configures the fuzz build), and
# a virtual display with a key sender for playing the game by script.
TEST_PACKAGES=(
  clang libclang-rt-dev
  xvfb xdotool
)

if_needed=0
purpose=tests
while [ $# -gt 0 ]; do
  case "$1" in
    --if-needed) if_needed=1 ;;
    --for)
      [ $# -ge 2 ] || { echo "setup: --for needs play or tests" >&2; exit 2; }
      purpose=$2
      shift ;;
    *) echo "setup: unknown option '$1' (use --if-needed, --for play|tests)" >&2; exit 2 ;;
  esac
  shift
done
case "$purpose" in
  play) PACKAGES=("${PLAY_PACKAGES[@]}"); purpose_text="the game" ;;
  tests) PACKAGES=("${PLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}"); purpose_text="the game and its tests" ;;
  *) echo "setup: --for takes play or tests, not '$purpose'" >&2; exit 2 ;;
esac

SUDO=""
export DEBIAN_FRONTEND=noninteractive
work=""
trap '[ -z "$work" ] || rm -rf "$work"' EXIT

step() { printf '\n==> %s\n' "$*"; }
fail() { printf 'setup: %s\n' "$*" >&2; exit 1; }

# Prints the packages of PACKAGES that dpkg does not list as installed, one a line.
missing_packages() {
  { dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null || true; } |
    awk -v wanted="${PACKAGES[*]}" '
      $1 == "installed" { have[$2] = 1 }
      END { n = split(wanted, w, " "); for (i = 1; i <= n; i++) if (!(w[i] in have)) print w[i] }'
}

# True when the checked Lua source is unpacked in the clone.
lua_unpacked() { [ -f "$LUA_DIR/src/lua.h" ] && [ -f "$LUA_DIR/.sha256-ok" ]; }

# True when every package is installed and the checked Lua source is unpacked.
all_in_place() { lua_unpacked && [ -z "$(missing_packages)" ]; }

# True when the file FILE has the pinned SHA-256 of the Lua tarball.
tarball_matches() { echo "$LUA_SHA256  $1" | sha256sum -c --quiet - >/dev/null 2>&1; }

if [ "$if_needed" -eq 1 ] && all_in_place; then
  echo "setup: packages and Lua $LUA_VERSION already in place"
  exit 0
fi

# Makes the commands run through $SUDO run as root: as they are when root already, else by sudo.
become_root() {
  [ "$(id -u)" -ne 0 ] || return 0
  command -v sudo >/dev/null || fail "not root and no sudo: run this script as root"
  SUDO=sudo
}

# Prints the id of a process holding one of the package tool's locks, or nothing when none is
# held (or the kernel's lock table cannot be read; apt-get then waits by itself).
package_lock_holder() {
  local f dev ids=""
  [ -r /proc/locks ] || return 0
  for f in "${PACKAGE_LOCKS[@]}"; do
    [ -e "$f" ] || continue
    # /proc/locks names a file as MAJOR:MINOR:INODE, the device numbers in hex.
    dev=$(stat -c '%d' "$f")
    ids+=$(printf '%02x:%02x:%s ' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$(stat -c '%i' "$f")")
  done
  awk -v ids="$ids" '
    BEGIN { n = split(ids, a, " "); for (i = 1; i <= n; i++) lock[a[i]] = 1 }
    $2 != "->" && ($6 in lock) { print $5; exit }' /proc/locks
}

# Waits until no other apt/dpkg run holds the package locks; fails after PACKAGE_LOCK_TIMEOUT s.
wait_for_package_lock() {
  local holder deadline=$((SECONDS + PACKAGE_LOCK_TIMEOUT))
  holder=$(package_lock_holder)
  [ -n "$holder" ] || return 0
  echo "setup: waiting for another package install to finish (up to $PACKAGE_LOCK_TIMEOUT s)"
  while [ -n "$holder" ]; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "another package install (process $holder) still holds the package lock after $PACKAGE_LOCK_TIMEOUT s: let it finish, then run this script again"
    sleep "$PACKAGE_LOCK_POLL"
    holder=$(package_lock_holder)
  done
}

# Runs apt-get as root once no other install holds the locks; apt-get itself waits out the
# dpkg lock should another install take it in between.
apt_get() {
  become_root
  wait_for_package_lock
  $SUDO apt-get -o DPkg::Lock::Timeout="$PACKAGE_LOCK_TIMEOUT" "$@"
}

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

# Fetches the tarball from Debian's lua5.1 source package, checks it and keeps it at LUA_CACHED.
fetch_lua_tarball() {
  local archive suite keyring entry
  step "Adding Debian's source archive to the machine's apt sources, in $SRC_LIST (once, to fetch the Lua $LUA_VERSION source)"
  read -r archive suite keyring < <(debian_archive) || fail "no Debian 'deb' source found in /etc/apt: cannot locate lua5.1 sources"
  echo "archive: $archive, suite: $suite${keyring:+, keyring: $keyring}"
  entry="Types: deb-src
URIs: $archive
Suites: $suite
Components: main${keyring:+
Signed-By: $keyring}"
  if [ "$(cat "$SRC_LIST" 2>/dev/null)" != "$entry" ]; then
    become_root
    echo "$entry" | $SUDO tee "$SRC_LIST" >/dev/null || fail "cannot write $SRC_LIST"
    apt_get update -q || fail "apt-get update failed after adding $SRC_LIST"
  fi

  step "Fetching Debian's lua5.1 source package"
  work=$(mktemp -d)
  (cd "$work" && apt-get source --download-only -q lua5.1) ||
    fail "apt-get source lua5.1 failed: is the deb-src entry in $SRC_LIST reachable?"
  [ -f "$work/$LUA_TARBALL" ] || fail "the lua5.1 source package holds no $LUA_TARBALL"

  step "Checking $LUA_TARBALL against the pinned SHA-256"
  tarball_matches "$work/$LUA_TARBALL" || fail "$LUA_TARBALL does not match the pinned SHA-256 $LUA_SHA256"

  step "Keeping $LUA_TARBALL in $CACHE_DIR"
  mkdir -p "$CACHE_DIR" || fail "cannot create $CACHE_DIR"
  cp "$work/$LUA_TARBALL" "$LUA_CACHED.part" || fail "cannot write $LUA_CACHED.part"
  mv -f "$LUA_CACHED.part" "$LUA_CACHED" || fail "cannot write $LUA_CACHED"
}

mapfile -t missing < <(missing_packages)
if [ "${#missing[@]}" -eq 0 ]; then
  step "All ${#PACKAGES[@]} packages for $purpose_text are installed"
else
  step "Updating the package lists (apt-get update)"
  apt_get update -q || fail "apt-get update failed: check the machine's apt sources and network"

  step "Installing the missing packages for $purpose_text: ${missing[*]}"
  apt_get install -y -q --no-install-recommends "${missing[@]}" ||
    fail "could not install the packages: ${missing[*]}"
fi

if lua_unpacked; then
  step "Lua $LUA_VERSION source already unpacked in $LUA_DIR"
  exit 0
fi

if [ -f "$LUA_CACHED" ]; then
  step "Checking the cached $LUA_CACHED against the pinned SHA-256"
  tarball_matches "$LUA_CACHED" || {
    echo "setup: the cached $LUA_TARBALL does not match the pinned SHA-256: fetching it again"
    rm -f "$LUA_CACHED"
  }
fi
[ -f "$LUA_CACHED" ] || fetch_lua_tarball

step "Unpacking the pristine tarball into $LUA_DIR"
mkdir -p "$THIRD_PARTY"
rm -rf "$LUA_DIR"
tar -xzf "$LUA_CACHED" -C "$THIRD_PARTY" || fail "cannot unpack $LUA_TARBALL"
[ -f "$LUA_DIR/src/lua.h" ] || fail "$LUA_TARBALL did not unpack to $LUA_DIR"
touch "$LUA_DIR/.sha256-ok"
echo "Lua $LUA_VERSION ready."
