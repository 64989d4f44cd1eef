# Shared by the build scripts: set-up on demand, ccache outside the clone, configuring a build.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/gravnor/ccache}"
JOBS=$(nproc)

# configure DIR [CMAKE OPTIONS...]: configures a Ninja build in $ROOT/DIR.
configure() {
  local dir="$ROOT/$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null || { echo "cmake failed to configure $dir" >&2; exit 1; }
}

bash "$ROOT/scripts/setup.sh" --if-needed
