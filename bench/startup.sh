#!/usr/bin/env bash
# Start-up benchmark: grade as built in build/ against the programs that bench/README.md lists,
# which also says what each row is, how it is measured and how to read the figures.
#
#   bench/startup.sh [ROUNDS]     (default 3000)
#
# It fails, naming the row, if any row is missing or incomplete, so a table that prints is whole.
set -euo pipefail

rounds=${1:-3000}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build

fail() {
  echo "startup.sh: $*" >&2
  exit 1
}

for tool in cmake cc valgrind fincore; do
  command -v "$tool" >/dev/null || fail "$tool is needed"
done

# A grade older than its source would be measured as if it were current, so bring it up to date;
# when it already is, this costs a fraction of a second.
echo "building $build/grade ..." >&2
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target grade >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "building the comparisons ..." >&2
cmake -S "$root" -B "$work/bench" -DGRADE_BENCHMARK=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/bench" --target floor limit timer grade_linkage >/dev/null
cmake -S "$root" -B "$work/glibc" -DGRADE_LIBC=system -DGRADE_BENCHMARK=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/glibc" --target grade floor >/dev/null
cmake -S "$root" -B "$work/dynamic" -DGRADE_STATIC=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/dynamic" --target grade >/dev/null

# The line every row must print, as the project writes it once; printf is given it as its format,
# as a user would type it, with printf's own escapes escaped.
line=$(cat "$work/bench/bench/line")
[ -n "$line" ] || fail "the build wrote no line for the rows to print"
printf_format=${line//\\/\\\\}
printf_format=${printf_format//%/%%}\\n

# Each row: a name, then the command; "--" separates the rows, as timer reads them.
rows=(
  grade "$build/grade" --
  glibc "$work/glibc/grade" --
  dynamic "$work/dynamic/grade" --
  floor "$work/bench/bench/floor" --
  glibc-floor "$work/glibc/bench/floor" --
  limit "$work/bench/bench/limit" --
  echo /bin/echo "$line" --
  printf /usr/bin/printf "$printf_format" --
  true /bin/true
)

# Calls FUNCTION NAME COMMAND... once for each row.
each_row() {
  local fn=$1 i=0 name
  local -a cmd
  while ((i < ${#rows[@]})); do
    name=${rows[i]}
    cmd=()
    for ((i = i + 1; i < ${#rows[@]}; i++)); do
      [ "${rows[i]}" = -- ] && { i=$((i + 1)); break; }
      cmd+=("${rows[i]}")
    done
    "$fn" "$name" "${cmd[@]}"
  done
}

# A comparison that did not print the line would be timed doing something else.
check_line() {
  local name=$1 out
  shift
  [ "$name" = true ] && return 0
  out=$("$@"; echo .)
  [ "$out" = "$line"$'\n.' ] || fail "row $name: the program did not print the line"
}

instructions() {
  local name=$1
  shift
  echo "$name $(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p')"
}

# How a program is linked, and with which C library, as the tests tell it.
linkage() {
  "$work/bench/tests/grade_linkage" "$1"
}

each_row check_line

# Measured as an installed program is met, read in by exec (bench/README.md says why); dirty pages
# cannot be dropped, hence the sync.
built=("$build/grade" "$work/glibc/grade" "$work/dynamic/grade" "$work/bench/bench/floor"
  "$work/glibc/bench/floor" "$work/bench/bench/limit")
for program in "${built[@]}"; do
  sync "$program"
  dd if="$program" iflag=nocache count=0 status=none
  resident=$(fincore --noheadings --bytes --output PAGES "$program" | tr -d ' ')
  [ "$resident" = 0 ] || fail "$program still has $resident pages in the page cache"
done

echo "timing $rounds rounds ..." >&2
"$work/bench/bench/timer" "$rounds" "${rows[@]}" >"$work/times"
each_row instructions >"$work/instructions"

# A row that timer or callgrind left out, gave twice, or gave without a positive whole number
# (timer's peak RSS is -1 where it could not be read) would still leave a table that looks whole.
check_figures() {
  local name=$1 timed counted
  timed=$(awk -v name="$name" '$1 == name' "$work/times")
  counted=$(awk -v name="$name" '$1 == name' "$work/instructions")
  [ -n "$timed" ] || fail "row $name: timer gave no figures"
  [[ $timed =~ ^"$name"\ [1-9][0-9]*\ [1-9][0-9]*$ ]] ||
    fail "row $name: timer gave '${timed//$'\n'/ | }', not one median and one peak RSS"
  [ "$counted" != "$name " ] || fail "row $name: callgrind gave no instruction count"
  [[ $counted =~ ^"$name"\ [1-9][0-9]*$ ]] ||
    fail "row $name: callgrind gave '${counted//$'\n'/ | }', not one instruction count"
}
each_row check_figures

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
grade_linked=$(linkage "$build/grade")
glibc_linked=$(linkage "$work/glibc/grade")
echo "machine: ${cpu:-unknown cpu}, $(nproc) cores, Linux $(uname -r)"
echo "build/grade: $grade_linked, $(stat -c %s "$build/grade") bytes"
echo "glibc: $glibc_linked, $(stat -c %s "$work/glibc/grade") bytes"
echo
awk '
  NR == FNR { ins[$1] = $2; next }
  { name[++n] = $1; ns[$1] = $2; rss[$1] = $3 }
  END {
    printf "%-11s %12s %9s %9s %14s %14s\n", "program", "median (us)", "x floor", "x limit",
      "instructions", "peak RSS (KiB)"
    for (i = 1; i <= n; i++) {
      p = name[i]
      printf "%-11s %12.1f %9.2f %9.2f %14s %14s\n", p, ns[p] / 1000, ns[p] / ns["floor"],
        ns[p] / ns["limit"], ins[p], rss[p]
    }
    printf "\ngrade starts %.2f times as fast as glibc, %.2f times as fast as dynamic,",
      ns["glibc"] / ns["grade"], ns["dynamic"] / ns["grade"]
    printf " %.2f times as fast as echo\n", ns["echo"] / ns["grade"]
    printf "glibc takes %.2f times as long as glibc-floor, dynamic %.2f times\n",
      ns["glibc"] / ns["glibc-floor"], ns["dynamic"] / ns["glibc-floor"]
  }' "$work/instructions" "$work/times"
