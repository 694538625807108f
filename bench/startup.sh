#!/usr/bin/env bash
# Start-up benchmark: grade as built in build/ against the same source linked dynamically, the
# floor (a static program that makes one write of the line) and /bin/true, which writes nothing.
#
#   bench/startup.sh [ROUNDS]     (default 3000)
#
# Wall time is the median of ROUNDS runs of each, all in one loop that alternates the programs so
# that drift on a noisy machine cancels; instructions come from valgrind's callgrind, which counts
# the same on a busy machine as on an idle one; peak RSS is each process's own high-water mark.
set -euo pipefail

rounds=${1:-3000}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build

for tool in cmake cc valgrind readelf; do
  command -v "$tool" >/dev/null || { echo "startup.sh: $tool is needed" >&2; exit 1; }
done

# A grade older than its source would be measured as if it were current, so bring it up to date;
# when it already is, this costs a fraction of a second.
echo "building $build/grade ..." >&2
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target grade >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "building the comparisons ..." >&2
cmake -S "$root" -B "$work/dynamic" -DGRADE_STATIC=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/dynamic" --target grade >/dev/null
cc -std=c11 -O2 -static -o "$work/floor" "$root/bench/floor.c"
cc -std=c11 -O2 -o "$work/spawn" "$root/bench/spawn.c"

programs=(grade="$build/grade" dynamic="$work/dynamic/grade" floor="$work/floor" true=/bin/true)

linkage() {
  if readelf -lW "$1" | grep -q 'interpreter'; then echo dynamic; else echo static; fi
}

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

echo "timing $rounds rounds ..." >&2
"$work/spawn" "$rounds" "${programs[@]}" >"$work/times"

for entry in "${programs[@]}"; do
  echo "${entry%%=*} $(instructions "${entry#*=}")"
done >"$work/instructions"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "machine: ${cpu:-unknown cpu}, $(nproc) cores, Linux $(uname -r)"
echo "build/grade: $(linkage "$build/grade")ally linked, $(stat -c %s "$build/grade") bytes"
echo
awk '
  NR == FNR { ins[$1] = $2; next }
  { name[++n] = $1; ns[$1] = $2; rss[$1] = $3 }
  END {
    printf "%-8s %12s %9s %14s %14s\n", "program", "median (us)", "x floor", "instructions", "peak RSS (KiB)"
    for (i = 1; i <= n; i++) {
      p = name[i]
      printf "%-8s %12.1f %9.2f %14s %14s\n", p, ns[p] / 1000, ns[p] / ns["floor"], ins[p], rss[p]
    }
    printf "\ngrade starts %.2f times as fast as dynamic\n", ns["dynamic"] / ns["grade"]
  }' "$work/instructions" "$work/times"
