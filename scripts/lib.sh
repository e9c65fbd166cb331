# Shared by scripts/build and scripts/test: install what is missing, nothing more.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# libcurl4 is loaded at run time by its soname (libcurl.so.4), so the runtime package is named
# here rather than left to the -dev package's dependencies.
BUILD_PACKAGES=(cmake ninja-build g++ ccache pkg-config ca-certificates
  libcurl4 libcurl4-openssl-dev nlohmann-json3-dev libjq-dev libsecret-1-dev libssl-dev zlib1g-dev
  libutf8proc-dev libsimdjson-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev git dbus
  dbus-x11 gnome-keyring zsh fish elvish docker-registry skopeo)
# The fuzz targets and the linter: clang-19 compiles our C++23 against libstdc++ 12.
FUZZ_PACKAGES=(clang-19 libclang-rt-19-dev clang-tidy-19)

jobs() { nproc 2>/dev/null || echo 2; }
