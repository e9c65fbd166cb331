#!/usr/bin/env bash
# Whole-process comparisons with hyperfine:
#  - start-up: `skiv --version` against `jq --version` and against a bare C++ program linked
#    with the same libraries, so the cost of our own start-up (building the tree, parsing) shows
#    apart from loading shared libraries;
#  - `skiv api` fetching 1,000 issues (about 1 MB) from a local server, against `curl -s`;
#  - the same with `--jq '.[].title'`, against `curl -s … | jq '.[].title'`.
# Usage: bench/compare.sh [path/to/skiv]   (default build/skiv, best a Release build)
# Needs hyperfine, curl, jq and python3; builds its local server with g++ and cpp-httplib.
set -euo pipefail
cd "$(dirname "$0")/.."
skiv=$(realpath "${1:-build/skiv}")
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

missing=()
for tool in hyperfine curl jq python3 g++ pkg-config readelf; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/compare.sh needs: ${missing[*]} (e.g. apt-get install hyperfine curl jq)" >&2
  exit 1
fi

startup() {
  # The same dynamic libraries as skiv, nothing else.
  local libs
  libs=$(readelf -d "$skiv" | sed -n 's/.*NEEDED.*\[lib\(.*\)\.so.*/-l\1/p' | grep -v -e '-lc$' -e '-lgcc_s$' -e '-lstdc++$')
  printf '#include <cstdio>\nint main() { std::puts("bare 0.0.0"); }\n' >"$work/bare.cpp"
  g++ -O2 "$work/bare.cpp" -o "$work/bare-libs" -Wl,--no-as-needed $libs
  g++ -O2 "$work/bare.cpp" -o "$work/bare"

  hyperfine -N --warmup 20 --runs "${RUNS:-300}" --export-json "$work/out.json" \
    "$skiv --version" "jq --version" "$work/bare-libs" "$work/bare" >/dev/null
  python3 - "$work/out.json" <<'PY'
import json, sys
r = {x["command"].split("/")[-1]: x for x in json.load(open(sys.argv[1]))["results"]}
skiv = next(v for k, v in r.items() if k.startswith("skiv"))
for name, x in r.items():
    print(f"{name:20} median {x['median']*1000:7.2f} ms   skiv/this {skiv['median']/x['median']:5.2f}")
PY
}

# Starts bench/issues_server on a free port of 127.0.0.1 and sets `url` to its issue list.
start_server() {
  # shellcheck disable=SC2046  # pkg-config prints several words on purpose
  g++ -std=c++23 -O2 bench/issues_server.cpp -o "$work/issues_server" \
    $(pkg-config --cflags --libs cpp-httplib) -pthread
  "$work/issues_server" >"$work/port" &
  server=$!
  until [ -s "$work/port" ]; do
    kill -0 "$server" 2>/dev/null || { echo "the issue server did not start" >&2; exit 1; }
    sleep 0.05
  done
  url="http://127.0.0.1:$(head -n1 "$work/port")/repos/o/n/issues"
  mkdir -p "$work/home/.config"
}

# Runs a command in a clean environment: a throwaway home (no stored token, configuration or
# ~/.curlrc), the token in SKIV_TOKEN, no keychain, and the API address of the local server.
# From $work, outside any git repository, so skiv finds no remote to resolve a host from.
isolated() {
  (cd "$work" && env -i PATH="$PATH" LANG="${LANG:-C.UTF-8}" HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/.config" SKIV_TOKEN=bench-token SKIV_KEYRING=off \
    SKIV_API_URL="${url%/repos/o/n/issues}" "$@")
}

api_plain() {
  isolated hyperfine -N --warmup 10 --runs "${RUNS:-100}" \
    "$skiv api /repos/o/n/issues" "curl -s $url"
}

api_jq() {
  # Both sides must print the same 1,000 titles, or the timing would compare different work.
  local ours theirs
  ours=$(isolated "$skiv" api /repos/o/n/issues --jq '.[].title')
  theirs=$(isolated sh -c "curl -s $url | jq -r '.[].title'")
  if [ "$ours" != "$theirs" ] || [ "$(wc -l <<<"$ours")" -ne 1000 ]; then
    echo "skiv api --jq and curl | jq disagree on the titles" >&2
    exit 1
  fi
  isolated hyperfine --shell sh --warmup 10 --runs "${RUNS:-100}" \
    "$skiv api /repos/o/n/issues --jq '.[].title'" "curl -s $url | jq '.[].title'"
}

echo "== start-up"
startup
start_server
echo "== skiv api, 1,000 issues, against curl"
api_plain
echo "== skiv api --jq '.[].title', 1,000 issues, against curl | jq"
api_jq
