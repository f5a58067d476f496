#!/usr/bin/env bash
# The kivxml tool under a small address-space limit: a document whose tree
# cannot fit gives "kivxml: FILE: out of memory" and status 4, from standard
# input and from a file,
# and nothing on standard output. A second, small document is still printed.
#   out_of_memory.sh TOOL WORKDIR
set -u
tool=$1
work=$2
mkdir -p "$work"
big="$work/oom-big.xml"
small="$work/oom-small.xml"
# Three million elements: some 50 MB of text, several hundred MB of tree.
{ printf '<r>\n'; yes '<i a="1">abc</i>' | head -n 3000000; printf '</r>\n'; } >"$big"
printf '<s>ok</s>\n' >"$small"
limit=200000  # KiB of address space
failures=0

check() {  # name, expected status, expected stderr, expected stdout, status, stderr, stdout
  if [[ "$5" != "$2" || "$6" != "$3" || "$7" != "$4" ]]; then
    printf '%s: expected status %s, stderr [%s], stdout [%s]\n' "$1" "$2" "$3" "$4"
    printf '%s: got      status %s, stderr [%s], stdout [%.200s]\n' "$1" "$5" "$6" "$7"
    failures=$((failures + 1))
  fi
}

run() {  # stdin file, tool arguments...
  local input=$1
  shift
  (ulimit -v "$limit" && exec "$tool" "$@" <"$input" 2>"$work/oom.err" >"$work/oom.out")
  status=$?
  err=$(cat "$work/oom.err")
  out=$(cat "$work/oom.out")
}

cd "$work"
run "$big" -
check stdin 4 "kivxml: <stdin>: out of memory" "" "$status" "$err" "$out"
run /dev/null oom-big.xml oom-small.xml
check "file, then a small one" 4 "kivxml: oom-big.xml: out of memory" \
  "<s>ok</s>" "$status" "$err" "$out"
rm -f "$big" "$small" "$work/oom.err" "$work/oom.out"
exit $((failures > 0))
