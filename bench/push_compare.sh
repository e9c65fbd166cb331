#!/usr/bin/env bash
# `skiv push` against `skopeo copy docker-archive:… docker://…`: the same 200 MB `docker save`
# archive (layers of random and of compressible bytes, saved uncompressed) pushed to the same
# local registry (Debian's docker-registry, no auth, a fresh store for each tool), each run
# under /usr/bin/time -v. Prints both wall times, their ratio and both peak memories.
# Usage: bench/push_compare.sh [path/to/skiv] [chunk size]   (default build/skiv, best Release)
# Needs docker-registry, skopeo, tar, sha256sum, python3 and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
skiv=$(realpath "${1:-build/skiv}")
chunk=${2:-90MB}
work=$(mktemp -d)
registry=
trap '[ -z "$registry" ] || kill "$registry" 2>/dev/null; rm -rf "$work"' EXIT

missing=()
for tool in docker-registry skopeo tar sha256sum python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/push_compare.sh needs: ${missing[*]} (apt-get install docker-registry skopeo time)" >&2
  exit 1
fi

# The image: 4 layers, 50 MB each: random, text, random, zeros-and-text.
mkdir -p "$work/img" "$work/layers"
diff_ids=() layers=()
for i in 0 1 2 3; do
  mkdir -p "$work/layers/$i"
  case $i in
    0|2) head -c 52428800 /dev/urandom >"$work/layers/$i/data.bin" ;;
    # `yes` ends on a closed pipe, which pipefail would count as a failure.
    1) (set +o pipefail; yes 'a line of compressible text for the layer' | head -c 52428800) \
         >"$work/layers/$i/data.txt" ;;
    3) (set +o pipefail; head -c 26214400 /dev/zero; yes 'more text' | head -c 26214400) \
         >"$work/layers/$i/data.bin" ;;
  esac
  tar -C "$work/layers/$i" -cf "$work/img/layer$i.tar" .
  diff_ids+=("\"sha256:$(sha256sum "$work/img/layer$i.tar" | cut -d' ' -f1)\"")
  layers+=("\"layer$i.tar\"")
done
join() { local IFS=,; echo "$*"; }
printf '{"architecture":"amd64","os":"linux","rootfs":{"type":"layers","diff_ids":[%s]}}' \
  "$(join "${diff_ids[@]}")" >"$work/img/config.json"
printf '[{"Config":"config.json","RepoTags":["bench/app:1"],"Layers":[%s]}]' \
  "$(join "${layers[@]}")" >"$work/img/manifest.json"
tar -C "$work/img" -cf "$work/image.tar" config.json manifest.json layer0.tar layer1.tar layer2.tar layer3.tar
rm -rf "$work/layers" "$work/img"
echo "archive: $(du -m "$work/image.tar" | cut -f1) MB" >&2

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
start_registry() {
  [ -z "$registry" ] || { kill "$registry"; wait "$registry" 2>/dev/null || true; }
  rm -rf "$work/store"
  cat >"$work/registry.yml" <<YML
version: 0.1
log:
  level: error
storage:
  filesystem:
    rootdirectory: $work/store
http:
  addr: 127.0.0.1:$port
YML
  docker-registry serve "$work/registry.yml" >"$work/registry.log" 2>&1 &
  registry=$!
  for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/v2/')" 2>/dev/null && return
    sleep 0.1
  done
  echo "the registry did not start" >&2; cat "$work/registry.log" >&2; exit 1
}

# Runs a command under GNU time; prints "seconds peak_kib".
measure() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
    cat "$work/err.txt" >&2; exit 1; }
  python3 - "$work/time.txt" <<'PY'
import re, sys
t = open(sys.argv[1]).read()
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (.*)", t).group(1).split(":")
seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1))
print(f"{seconds:.2f} {peak}")
PY
}

echo '{"default":[{"type":"insecureAcceptAnything"}]}' >"$work/policy.json"
start_registry
read -r skiv_s skiv_kib < <(HOME="$work" TMPDIR="$work" measure "$skiv" push --archive "$work/image.tar" \
  --as "127.0.0.1:$port/bench/skiv:1" --chunk-size "$chunk")
start_registry
read -r skopeo_s skopeo_kib < <(HOME="$work" TMPDIR="$work" measure skopeo --policy "$work/policy.json" \
  copy --dest-tls-verify=false "docker-archive:$work/image.tar" "docker://127.0.0.1:$port/bench/skopeo:1")

python3 - "$skiv_s" "$skiv_kib" "$skopeo_s" "$skopeo_kib" "$chunk" <<'PY'
import sys
ks, km, ss, sm, chunk = float(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
print(f"skiv push (chunk {chunk}): {ks:.2f} s, peak {km / 1024:.0f} MiB")
print(f"skopeo copy:             {ss:.2f} s, peak {sm / 1024:.0f} MiB")
print(f"time ratio skiv/skopeo:  {ks / ss:.2f}x")
PY
