#!/usr/bin/env bash
# `skiv push` against `skopeo copy` on one local registry (Debian's docker-registry, no auth),
# for two images of 4 x 50 MB layers (two of random bytes, two of text):
#   docker  a `docker save` archive, layers stored uncompressed (both tools gzip them);
#   oci     an OCI archive with gzipped layers (both tools send them as stored).
# One run at a time swings widely on a loaded machine, so the tools alternate, run after run
# (which one goes first alternates too), each run pushing to a repository of its own. Skopeo
# remembers which compressed blob each layer became and would mount it instead of compressing,
# so its blob cache is emptied before each of its runs: both tools start a run knowing nothing.
# Skopeo sends several blobs at once while skiv sends them one after another, so on a loaded
# machine skopeo's share of the cores, and its lead, grow. Every run is under GNU time; the summary gives the median of the per-run time ratios
# (skiv/skopeo), the median times and the highest peak memory of each tool.
#
# Usage: bench/push_compare.sh [-n RUNS] [-c CHUNK] [-i docker|oci|both] [path/to/skiv]
#   (defaults: 5 runs, 90MB, both, build/skiv; use a Release build, pinned: taskset -c 2-7 ...)
# Needs docker-registry, skopeo, tar, gzip, sha256sum, python3 and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5 chunk=90MB images=both
while getopts n:c:i: opt; do
  case $opt in
    n) runs=$OPTARG ;;
    c) chunk=$OPTARG ;;
    i) images=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
skiv=$(realpath "${1:-build/skiv}")
case $images in
  docker) images=(docker) ;;
  oci) images=(oci) ;;
  both) images=(docker oci) ;;
  *) echo "-i takes docker, oci or both" >&2; exit 2 ;;
esac

missing=()
for tool in docker-registry skopeo tar gzip sha256sum python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/push_compare.sh needs: ${missing[*]} (apt-get install docker-registry skopeo time)" >&2
  exit 1
fi

work=$(mktemp -d)
registry=
trap '[ -z "$registry" ] || kill "$registry" 2>/dev/null; rm -rf "$work"' EXIT

# Skopeo's blob cache: the system one when run as root, else the user's.
if [ "$(id -u)" = 0 ]; then
  skopeo_cache=/var/lib/containers/cache/blob-info-cache-v1.boltdb
else
  skopeo_cache=$work/.local/share/containers/cache/blob-info-cache-v1.boltdb
fi

# The docker archive: 4 layers of 50 MB each: random, text, random, text.
mkdir -p "$work/img" "$work/layers"
diff_ids=() layers=()
for i in 0 1 2 3; do
  mkdir -p "$work/layers/$i"
  # `yes` and `seq` end on a closed pipe, which pipefail would count as a failure.
  case $i in
    0|2) head -c 52428800 /dev/urandom >"$work/layers/$i/data.bin" ;;
    1) (set +o pipefail; seq 1 100000000 | head -c 52428800) >"$work/layers/$i/numbers.txt" ;;
    3) (set +o pipefail; yes 'a line of compressible text for the layer' | head -c 52428800) \
         >"$work/layers/$i/lines.txt" ;;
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
tar -C "$work/img" -cf "$work/docker.tar" config.json manifest.json layer0.tar layer1.tar layer2.tar layer3.tar
rm -rf "$work/layers" "$work/img"
echo '{"default":[{"type":"insecureAcceptAnything"}]}' >"$work/policy.json"
# The OCI archive: the same image, its layers gzipped by skopeo.
HOME="$work" skopeo --policy "$work/policy.json" copy -q "docker-archive:$work/docker.tar" \
  "oci-archive:$work/oci.tar:bench/app:1"
rm -f "$skopeo_cache"
echo "archives: docker $(du -m "$work/docker.tar" | cut -f1) MB, oci $(du -m "$work/oci.tar" | cut -f1) MB" >&2

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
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
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/v2/')" 2>/dev/null && break
  sleep 0.1
done
python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/v2/')" 2>/dev/null || {
  echo "the registry did not start" >&2; cat "$work/registry.log" >&2; exit 1; }

# Runs a command under GNU time; appends "tool image seconds peak_kib" to the results.
measure() {
  local tool=$1 image=$2
  shift 2
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
    echo "$tool failed:" >&2; cat "$work/err.txt" >&2; exit 1; }
  python3 - "$work/time.txt" "$tool" "$image" >>"$work/results.txt" <<'PY'
import re, sys
t = open(sys.argv[1]).read()
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (.*)", t).group(1).split(":")
seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1))
print(f"{sys.argv[2]} {sys.argv[3]} {seconds:.2f} {peak}")
PY
}

run_skiv() {
  mkdir -p "$work/tmp"
  HOME="$work" TMPDIR="$work/tmp" SKIV_TOKEN=bench measure skiv "$1" "$skiv" push \
    --archive "$work/$1.tar" --as "127.0.0.1:$port/bench/skiv-$1-$2:1" --chunk-size "$chunk"
}
run_skopeo() {
  rm -f "$skopeo_cache"
  local source=docker-archive
  [ "$1" = docker ] || source=oci-archive
  HOME="$work" TMPDIR="$work/tmp" measure skopeo "$1" skopeo --policy "$work/policy.json" copy \
    --dest-tls-verify=false "$source:$work/$1.tar" "docker://127.0.0.1:$port/bench/skopeo-$1-$2:1"
}

: >"$work/results.txt"
for run in $(seq "$runs"); do
  for image in "${images[@]}"; do
    if [ $((run % 2)) = 1 ]; then
      run_skiv "$image" "$run"; run_skopeo "$image" "$run"
    else
      run_skopeo "$image" "$run"; run_skiv "$image" "$run"
    fi
    tail -n 2 "$work/results.txt" | tr '\n' ' ' >&2
    echo >&2
  done
done

python3 - "$work/results.txt" "$chunk" "$(nproc)" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
print(f"chunk {sys.argv[2]}, {sys.argv[3]} cores available")
for image in dict.fromkeys(r[1] for r in rows):
    skiv = [r for r in rows if r[0] == "skiv" and r[1] == image]
    skopeo = [r for r in rows if r[0] == "skopeo" and r[1] == image]
    ratios = [float(a[2]) / float(b[2]) for a, b in zip(skiv, skopeo)]
    def med(rs): return statistics.median(float(r[2]) for r in rs)
    def peak(rs): return max(int(r[3]) for r in rs) / 1024
    print(f"{image:6}: skiv {med(skiv):.2f} s (peak {peak(skiv):.0f} MiB), "
          f"skopeo {med(skopeo):.2f} s (peak {peak(skopeo):.0f} MiB); "
          f"ratio median {statistics.median(ratios):.2f}x "
          f"(runs: {' '.join(f'{x:.2f}' for x in ratios)})")
PY
