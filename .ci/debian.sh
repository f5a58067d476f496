#!/usr/bin/env bash
# CI: builds the Debian packages libkivxml1, libkivxmlfault1, libkivxml-dev
# and kivxml from a copy of the tree (the tree itself stays clean), checks
# them with lintian, installs them with apt-get, builds the consumers of
# tests/consumers/run.sh (find_package and pkg-config, the fault library's C
# and C++ interfaces among them) against the installed files, runs them and
# `kivxml --version`, then purges the packages again. Prints the package sizes and how long each step took. Needs root (or sudo) for
# apt-get. Exits non-zero when any check fails.
#
#   .ci/debian.sh [--keep]     --keep leaves the work folder (and says where)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
keep=0
[[ ${1:-} == --keep ]] && keep=1
jobs=${KIVXML_JOBS:-$(nproc 2>/dev/null || echo 4)}
packages=(libkivxml1 libkivxml-dev kivxml libkivxmlfault1)
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

times=()
step_start=$SECONDS
step_name=""
step() {
  if [[ -n $step_name ]]; then times+=("$step_name: $((SECONDS - step_start)) s"); fi
  step_name=$1
  step_start=$SECONDS
  printf '\n== %s\n' "$1"
}
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed$'
}

step "build dependencies"
# fakeroot is not needed: debian/control says Rules-Requires-Root: no.
"$repo/scripts/install-deps" build-essential debhelper dpkg-dev lintian cmake \
  libexpat1-dev libgtest-dev groff-base pkg-config

# Purging at the end must not take away packages someone installed before.
for p in "${packages[@]}"; do
  if installed "$p"; then
    fail "$p is installed already; purge it first (apt-get purge ${packages[*]})"
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kivxml-debian.XXXXXX")
# apt reads the local .deb files as its own unprivileged user.
chmod 755 "$work"
purge() {
  local present=() p
  for p in "${packages[@]}"; do installed "$p" && present+=("$p"); done
  if ((${#present[@]})); then
    $sudo apt-get -o DPkg::Lock::Timeout=600 purge -y -qq "${present[@]}" >/dev/null
  fi
}
cleanup() {
  purge
  if [[ $keep == 1 ]]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

step "copy of the tree"
# What a clean checkout holds, with the working copy's changes: the tracked
# files and the untracked ones git does not ignore, and no build folders.
mkdir "$work/kivxml"
if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
      # A tracked file deleted in the working copy is left out.
      if [[ -e $f || -L $f ]]; then printf '%s\0' "$f"; fi
    done | tar --null -T - -cf -) | tar -xf - -C "$work/kivxml"
else
  (cd "$repo" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$work/kivxml"
fi
version=$(sed -n 's/^project(kivXML VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[[ -n $version ]] || fail "no version in CMakeLists.txt"

step "dpkg-buildpackage -us -uc -b (the test suite runs in dh_auto_test)"
if ! (cd "$work/kivxml" && DEB_BUILD_OPTIONS="parallel=$jobs" \
  dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
  tail -n 60 "$work/build.log" >&2
  keep=1
  fail "dpkg-buildpackage failed; the log is $work/build.log"
fi
grep -E '^(100% tests passed|[0-9]+% tests passed)' "$work/build.log" || true
debs=()
for p in "${packages[@]}"; do
  deb=$work/${p}_${version}_$(dpkg --print-architecture).deb
  [[ -f $deb ]] || fail "no $(basename "$deb")"
  debs+=("$deb")
done

step "package contents"
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
expect_in() {
  local deb=$1 path=$2
  contents "$deb" | grep -xF "$path" >/dev/null || fail "$(basename "$deb") lacks $path"
}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expect_in "${debs[0]}" "/usr/lib/$multiarch/libkivXML.so.$version"
expect_in "${debs[0]}" "/usr/lib/$multiarch/libkivXML.so.${version%%.*}"
expect_in "${debs[3]}" "/usr/lib/$multiarch/libkivXMLfault.so.$version"
expect_in "${debs[3]}" "/usr/lib/$multiarch/libkivXMLfault.so.${version%%.*}"
for f in /usr/include/kivxml.h /usr/include/kivxml.hpp /usr/include/kivxml_fault.hpp \
  /usr/include/kivxml_fault.h "/usr/lib/$multiarch/libkivXMLfault.so" \
  "/usr/lib/$multiarch/libkivXML.so" "/usr/lib/$multiarch/libkivXMLfaultcxx.a" \
  "/usr/lib/$multiarch/pkgconfig/kivxml-fault.pc" \
  "/usr/lib/$multiarch/pkgconfig/kivxml-fault-cxx.pc" \
  /usr/share/doc/libkivxml-dev/examples/example.c \
  /usr/share/doc/libkivxml-dev/examples/library.xml \
  "/usr/lib/$multiarch/cmake/kivXML/kivXMLConfig.cmake" \
  "/usr/lib/$multiarch/pkgconfig/kivxml.pc"; do
  expect_in "${debs[1]}" "$f"
done
# README and CHANGELOG where Debian users look (compressed when large).
for doc in README.md CHANGELOG.md; do
  contents "${debs[1]}" | grep -xE "/usr/share/doc/libkivxml-dev/$doc(\.gz)?" >/dev/null ||
    fail "$(basename "${debs[1]}") lacks /usr/share/doc/libkivxml-dev/$doc"
done
# Every relative link of the installed README leads to a file of the package
# (the README's own folder is where its links start).
grep -oE '\]\([^)#:]+\)' "$repo/README.md" | sed 's/^](//; s/)$//' | sort -u |
  while read -r link; do
    expect_in "${debs[1]}" "/usr/share/doc/libkivxml-dev/$link"
  done
# Every header the build installs is in the -dev package.
for h in "$work/kivxml/debian/tmp/usr/include/"*; do
  expect_in "${debs[1]}" "/usr/include/$(basename "$h")"
done
expect_in "${debs[2]}" /usr/bin/kivxml
expect_in "${debs[2]}" /usr/share/man/man1/kivxml.1.gz
# The symbols file lists exactly the functions the header declares.
dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xOf - ./symbols |
  sed -n 's/^ \(kiv[A-Za-z0-9_]*\)@Base .*/\1/p' | LC_ALL=C sort >"$work/symbols.txt"
sed -n 's/.*KIVXML_CALL[[:space:]]*\(kiv[A-Za-z0-9_]*\)[[:space:]]*(.*/\1/p' "$repo/include/kivxml.h" |
  LC_ALL=C sort >"$work/declared.txt"
[[ -s $work/declared.txt ]] || fail "no function found in include/kivxml.h"
diff -u "$work/declared.txt" "$work/symbols.txt" || fail "the symbols file differs from include/kivxml.h"
# And the fault library's, exactly the functions its header declares.
dpkg-deb --ctrl-tarfile "${debs[3]}" | tar -xOf - ./symbols |
  sed -n 's/^ \(kiv[A-Za-z0-9_]*\)@Base .*/\1/p' | LC_ALL=C sort >"$work/fault-symbols.txt"
sed -n 's/.*KIVXML_FAULT_CALL[[:space:]]*\(kiv[A-Za-z0-9_]*\)(.*/\1/p' "$repo/include/kivxml_fault.h" |
  LC_ALL=C sort >"$work/fault-declared.txt"
[[ -s $work/fault-declared.txt ]] || fail "no function found in include/kivxml_fault.h"
diff -u "$work/fault-declared.txt" "$work/fault-symbols.txt" ||
  fail "the fault library's symbols file differs from include/kivxml_fault.h"
echo "ok   contents, symbols files with $(wc -l <"$work/symbols.txt") and $(wc -l <"$work/fault-symbols.txt") functions"

step "lintian"
# Clean means no tag at all, the pedantic, informational and experimental
# ones included.
lintian --fail-on error --display-info --display-experimental --pedantic \
  "$work/kivxml_${version}_$(dpkg --print-architecture).changes" | tee "$work/lintian.txt"
tags=$(grep -cE '^[EWIPX]:' "$work/lintian.txt" || true)
echo "lintian: $tags tags"
[[ $tags == 0 ]] || fail "lintian has $tags tags"

step "apt-get install ./*.deb"
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${debs[@]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install failed"; }
for p in "${packages[@]}"; do installed "$p" || fail "$p is not installed"; done

step "kivxml --version"
kivxml --version | tee "$work/version.txt"
head -n1 "$work/version.txt" | grep -qxF "kivxml $version" || fail "kivxml --version does not say $version"
out=$(printf '<a>\n  <b> x </b>\n</a>\n' | kivxml)
[[ $out == "<a><b>x</b></a>" ]] || fail "kivxml printed '$out'"

step "consumers of the installed packages (tests/consumers/run.sh --installed /usr)"
JOBS=$jobs bash "$repo/tests/consumers/run.sh" --installed /usr --work "$work/consumers" ||
  fail "a consumer of the installed packages failed"

step "apt-get purge"
purge
for p in "${packages[@]}"; do installed "$p" && fail "$p is still installed"; done
for f in /usr/bin/kivxml /usr/include/kivxml.h /usr/share/man/man1/kivxml.1.gz \
  "/usr/lib/$multiarch/libkivXMLfaultcxx.a" "/usr/lib/$multiarch/libkivXMLfault.so.${version%%.*}" \
  /usr/share/doc/libkivxml-dev \
  "/usr/lib/$multiarch/libkivXML.so.${version%%.*}" "/usr/lib/$multiarch/pkgconfig/kivxml.pc" \
  "/usr/lib/$multiarch/cmake/kivXML"; do
  [[ -e $f ]] && fail "$f is left after the purge"
done
echo "ok   nothing of ${packages[*]} is left"

step "done"
echo
echo "== debian: packages"
for deb in "${debs[@]}"; do
  printf '   %-34s %7d bytes, installed %s KiB\n' "$(basename "$deb")" \
    "$(stat -c %s "$deb")" "$(dpkg-deb -f "$deb" Installed-Size)"
done
echo "== debian: time per step"
for t in "${times[@]}"; do echo "   $t"; done
