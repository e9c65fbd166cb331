#!/usr/bin/env bash
# Whole-process comparisons with hyperfine: the start-up of `skiv --version` against
# `jq --version` and against a bare C++ program linked with the same libraries, so the cost of
# our own start-up (building the tree, parsing) shows apart from loading shared libraries.
# Usage: bench/compare.sh [path/to/skiv]   (default build/skiv; needs hyperfine)
set -euo pipefail
cd "$(dirname "$0")/.."
skiv=${1:-build/skiv}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same dynamic libraries as skiv, nothing else.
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
