#!/usr/bin/env bash
# The kivxml tool reads every input once: a named FIFO, a process
# substitution and a pipe on standard input give what the same bytes give as
# a file, and a long stream on standard input is never held whole (with
# --limit, under an address-space limit far below the stream's size).
#   one_pass.sh TOOL DATA_DIR WORKDIR [--limit]
set -u
tool=$1
data=$2
work=$3
limit=${4:-}
mkdir -p "$work"
cd "$work" || exit 1
failures=0

# name, expected status, expected stderr, status, stderr (stdout compared apart)
check() {
  if [[ "$4" != "$2" || "$5" != "$3" ]]; then
    printf '%s: expected status %s, stderr [%s]\n' "$1" "$2" "$3"
    printf '%s: got      status %s, stderr [%s]\n' "$1" "$4" "$5"
    failures=$((failures + 1))
  fi
}
same_output() {
  if ! cmp -s "$2" "$3"; then
    printf '%s: standard output differs from the file'"'"'s\n' "$1"
    failures=$((failures + 1))
  fi
}

# What the file itself gives, with the label as the tool names the input.
as_file() {  # file -> file.out, file.err, file_status
  file_status=0
  "$tool" "$1" >file.out 2>file.err || file_status=$?
}

for name in small.xml mismatched.xml external-dtd.xml external-entity.xml unclosed.xml; do
  as_file "$data/$name"
  # A named FIFO: the tool may open it once only, or it waits for ever.
  rm -f doc.fifo
  mkfifo doc.fifo
  cat "$data/$name" >doc.fifo &
  writer=$!
  status=0
  timeout 60 "$tool" doc.fifo >fifo.out 2>fifo.err || status=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  check "FIFO $name" "$file_status" "$(sed "s|$data/$name|doc.fifo|" file.err)" \
    "$status" "$(cat fifo.err)"
  same_output "FIFO $name" file.out fifo.out
  # A pipe on standard input.
  status=0
  cat "$data/$name" | timeout 60 "$tool" >pipe.out 2>pipe.err || status=$?
  check "pipe $name" "$file_status" "$(sed "s|$data/$name|<stdin>|" file.err)" \
    "$status" "$(cat pipe.err)"
  same_output "pipe $name" file.out pipe.out
done
rm -f doc.fifo

# A process substitution: a reference lost to an external DTD is reported
# as such, not as the empty document a second read would find.
status=0
err=$(timeout 60 "$tool" <(printf '<!DOCTYPE a SYSTEM "a.dtd"><a b="&nbsp;"/>') 2>&1 >/dev/null) ||
  status=$?
expected="kivxml: /dev/fd/N:1:28: reference to entity 'nbsp' would be dropped: no declaration of it is read"
check "process substitution" 1 "$expected" "$status" "$(sed 's|/dev/fd/[0-9]*|/dev/fd/N|' <<<"$err")"

if [[ $limit == --limit ]]; then
  # 240 MB of comments, which the tree does not keep, then a wrong end tag,
  # through a pipe, within some 200 MB of address space.
  status=0
  err=$({ printf '<r>\n'; yes '<!-- not kept in the tree -->' | head -n 8000000
    printf '</x>\n'; } | (ulimit -v 200000 && exec "$tool") 2>&1 >/dev/null) || status=$?
  check "long stream on standard input" 1 "kivxml: <stdin>:8000002:3: mismatched tag" \
    "$status" "$err"
fi
rm -f file.out file.err fifo.out fifo.err pipe.out pipe.err
exit $((failures > 0))
