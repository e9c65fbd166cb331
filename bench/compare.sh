#!/usr/bin/env bash
# Whole-process comparisons with hyperfine:
#  - start-up: `skiv --version` against `jq --version` and against a bare C++ program linked
#    with the same libraries, so the cost of our own start-up (building the tree, parsing) shows
#    apart from loading shared libraries;
#  - `skiv api` fetching 1,000 issues (about 1.2 MB) from a local server, and 8,000 (about
#    10 MB), against `curl -s`, with the peak memory of the large one (/usr/bin/time -v);
#  - `--jq '.[].title'`, a general filter and `--jq .`, against `curl -s … | jq …` (for `.`,
#    `jq -cS .`, which prints what skiv prints).
# Every case runs both sides in one hyperfine run and prints the ratio skiv/peer.
# Usage: bench/compare.sh [path/to/skiv]   (default build/skiv, best a Release build)
# Needs hyperfine, curl, jq, python3 and GNU time; builds its local server with g++ and
# cpp-httplib.
set -euo pipefail
cd "$(dirname "$0")/.."
skiv=$(realpath "${1:-build/skiv}")
work=$(mktemp -d)
server=
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

missing=()
for tool in hyperfine curl jq python3 g++ pkg-config readelf /usr/bin/time; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/compare.sh needs: ${missing[*]} (e.g. apt-get install hyperfine curl jq time)" >&2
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

# Prints each command's median and its ratio to the first one's (skiv's), from hyperfine's
# JSON export.
ratios() {
  python3 - "$1" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
first = results[0]["median"]
for x in results:
    print(f"  {x['median']*1000:8.2f} ms  skiv/this {first/x['median']:5.2f}  {x['command'][:90]}")
PY
}

# hyperfine on skiv's command and its peers, side by side in one run.
side_by_side() {
  isolated hyperfine --shell sh --warmup "${WARMUP:-10}" --runs "${RUNS:-100}" \
    --export-json "$work/side.json" "$@" >/dev/null
  ratios "$work/side.json"
}

# Both sides must print the same thing, or the timing would compare different work.
same_output() {
  local ours theirs
  ours=$(isolated sh -c "$1" | sha256sum)
  theirs=$(isolated sh -c "$2" | sha256sum)
  if [ "$ours" != "$theirs" ]; then
    echo "these two disagree: $1 | $2" >&2
    exit 1
  fi
}

api_plain() {
  side_by_side "$skiv api /repos/o/n/issues" "curl -s $url"
}

api_large() {
  local big="${url%/issues}/archive"
  side_by_side "$skiv api /repos/o/n/archive" "curl -s $big"
  isolated /usr/bin/time -v "$skiv" api /repos/o/n/archive 2>"$work/time" >/dev/null
  local bytes
  bytes=$(isolated curl -s "$big" | wc -c)
  python3 - "$work/time" "$bytes" <<'PY'
import re, sys
kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(sys.argv[1]).read()).group(1))
size = int(sys.argv[2])
print(f"  peak memory {kb/1024:.1f} MB for a {size/1e6:.1f} MB answer: {kb*1024/size:.2f}x the answer")
PY
}

api_jq() {
  local filter=$1 peer=$2
  same_output "$skiv api /repos/o/n/issues --jq '$filter'" "curl -s $url | jq -r $peer '$filter'"
  side_by_side "$skiv api /repos/o/n/issues --jq '$filter'" "curl -s $url | jq $peer '$filter'"
}

echo "== start-up"
startup
start_server
echo "== skiv api, 1,000 issues (1.2 MB), against curl"
api_plain
echo "== skiv api, 8,000 issues (10 MB), against curl"
api_large
echo "== skiv api --jq '.[].title', 1,000 issues, against curl | jq"
api_jq '.[].title' ''
echo "== skiv api --jq 'map(select(.number % 2 == 0)) | length', against curl | jq"
api_jq 'map(select(.number % 2 == 0)) | length' ''
echo "== skiv api --jq ., against curl | jq -cS ."
api_jq . -cS
