# Shared by the build scripts: set-up on demand, ccache outside the clone, configuring a build.
# A script sets SETUP_FOR (play or tests: what scripts/setup.sh installs) before sourcing this.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/gravnor/ccache}"
JOBS=$(nproc)

# configure DIR [CMAKE OPTIONS...]: configures a Ninja build in $ROOT/DIR.
configure() {
  local dir="$ROOT/$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null || { echo "cmake failed to configure $dir" >&2; exit 1; }
}

# say_first_build DIR TEXT: says TEXT (how long the build takes) when DIR has never been built.
say_first_build() {
  [ -f "$ROOT/$1/build.ninja" ] || printf '==> First build in %s/: %s. Later builds rebuild only what changed.\n' "$1" "$2"
}

bash "$ROOT/scripts/setup.sh" --if-needed --for "${SETUP_FOR:-tests}"
