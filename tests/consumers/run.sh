#!/usr/bin/env bash
# Builds kivXML, installs it into a fresh temporary prefix and builds small
# programs outside the tree against it: with find_package(kivXML), with
# pkg-config, and with add_subdirectory. Each program must print what
# expected/ says. Also checks what the install holds and that the README
# shows the examples as they are.
#
#   tests/consumers/run.sh [--work DIR] [--keep] [--installed PREFIX]
#
# --installed takes kivXML as installed under PREFIX already (the Debian
# packages: /usr) instead of building it; the add_subdirectory build, which
# tests the sources rather than an install, is then left out.
#
# CC and CXX choose the compilers (default cc and c++); JOBS the parallelism.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
work=""
keep=0
installed=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --installed) installed=$2; shift 2 ;;
    *) echo "usage: $0 [--work DIR] [--keep] [--installed PREFIX]" >&2; exit 2 ;;
  esac
done
if [[ -z $work ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/kivxml-consumers.XXXXXX")
  [[ $keep == 1 ]] || trap 'rm -rf "$work"' EXIT
else
  rm -rf "$work"
  mkdir -p "$work"
fi
cc=${CC:-cc}
cxx=${CXX:-c++}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}
prefix=${installed:-$work/prefix}
failures=0

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# The programs built outside the tree, and the one argument some of them take.
programs=(consumer_c consumer_cxx example_c example_cxx example_library fault_consumer
  fault_consumer_c)
declare -A program_arg=([example_library]="$source_dir/examples/library.xml"
  [fault_consumer]="$here/data/bad.xml" [fault_consumer_c]="$here/data/bad.xml")

# Runs a built program and compares what it prints with expected/NAME.txt.
check_output() {
  local label=$1 program=$2 name
  name=$(basename "$program")
  local rc=0
  local args=()
  [[ -n ${program_arg[$name]:-} ]] && args=("${program_arg[$name]}")
  "$program" "${args[@]}" > "$work/$label-$name.out" || rc=$?
  if [[ $rc != 0 ]]; then
    fail "$label: $name exited with $rc"
    return
  fi
  if diff -u "$here/expected/$name.txt" "$work/$label-$name.out"; then
    echo "ok   $label: $name"
  else
    fail "$label: $name printed something else"
  fi
}

version=$(sed -n 's/^project(kivXML VERSION \([0-9.]*\).*/\1/p' \
  "$source_dir/CMakeLists.txt")
major=${version%%.*}
[[ -n $version ]] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

if [[ -z $installed ]]; then
step "build and install kivXML $version into $prefix"
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DKIVXML_WERROR=ON -DKIVXML_BUILD_TESTS=OFF -DKIVXML_BUILD_TOOLS=ON \
  -DCMAKE_INSTALL_PREFIX=/nonexistent > "$work/configure.log"
cmake --build "$work/build" -j "$jobs" > "$work/build.log"
# --prefix differs from the configured prefix on purpose: the installed files
# must follow the prefix given at install time.
cmake --install "$work/build" --prefix "$prefix" > "$work/install.log"
fi

step "what the install holds"
libdir=""
for candidate in "$prefix"/lib*/libkivXML.so "$prefix"/lib/*/libkivXML.so; do
  [[ -e $candidate ]] && libdir=$(dirname "$candidate") && break
done
if [[ -z $libdir ]]; then
  fail "no libkivXML.so under $prefix"
  find "$prefix" >&2
  exit 1
fi
# ok/fail line: passes when the command after the label succeeds.
expect() {
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else fail "$what"; fi
}
expect_file() { expect "${1#"$prefix"/}" test -e "$1"; }
expect_file "$prefix/include/kivxml.h"
expect_file "$prefix/include/kivxml.hpp"
expect_file "$prefix/include/kivxml_fault.h"
expect_file "$prefix/include/kivxml_fault.hpp"
expect_file "$libdir/libkivXMLfault.so.$version"
expect_file "$libdir/libkivXMLfaultcxx.a"
expect_file "$libdir/pkgconfig/kivxml-fault.pc"
expect_file "$libdir/pkgconfig/kivxml-fault-cxx.pc"
# The fault library carries or links libexpat: its header needs none of it.
expect "no installed header includes expat.h" \
  bash -c '! grep -l "include.*expat" "$@"' - "$prefix"/include/kivxml*.h*
expect_file "$libdir/libkivXML.so.$version"
expect_file "$libdir/cmake/kivXML/kivXMLConfig.cmake"
expect_file "$libdir/cmake/kivXML/kivXMLConfigVersion.cmake"
expect_file "$libdir/cmake/kivXML/kivXMLTargets.cmake"
expect_file "$libdir/pkgconfig/kivxml.pc"
expect_file "$prefix/bin/kivxml"
# The README's relative links lead to installed files beside it (the folder
# is the Debian package's name there, CMake's project name otherwise).
docdir=$prefix/share/doc/kivXML
[[ -e $docdir/README.md ]] || docdir=$prefix/share/doc/libkivxml-dev
while read -r link; do
  expect_file "$docdir/$link"
done < <(grep -oE '\]\([^)#:]+\)' "$source_dir/README.md" | sed 's/^](//; s/)$//' | sort -u)
[[ $(readlink "$libdir/libkivXML.so") == "libkivXML.so.$major" ]] ||
  fail "libkivXML.so does not link to libkivXML.so.$major"
[[ $(readlink "$libdir/libkivXML.so.$major") == "libkivXML.so.$version" ]] ||
  fail "libkivXML.so.$major does not link to libkivXML.so.$version"
for lib in libkivXML libkivXMLfault; do
  [[ $(readlink "$libdir/$lib.so") == "$lib.so.$major" ]] ||
    fail "$lib.so does not link to $lib.so.$major"
  soname=$(readelf -d "$libdir/$lib.so.$version" |
    sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  expect "SONAME '$soname' is $lib.so.$major" test "$soname" = "$lib.so.$major"
done
# The fault library's C interface exports its two functions and no other.
fault_exports=$(nm -D --defined-only "$libdir/libkivXMLfault.so.$version" |
  awk '$2 ~ /^[TDBRVWi]$/ { print $3 }' | sort | tr '\n' ' ')
expect "libkivXMLfault exports exactly kivLocateXMLFault, kivLocateXMLFaultInFile ($fault_exports)" \
  test "$fault_exports" = "kivLocateXMLFault kivLocateXMLFaultInFile "
# Nothing installed may point back into the build or source tree.
if grep -rlF -e "$work/build" -e "$source_dir/include" -e "$source_dir/src" \
  "$prefix"/include/kivxml*.h* "$libdir/cmake/kivXML" \
  "$libdir"/pkgconfig/kivxml*.pc; then
  fail "installed files name the build or source tree"
fi
# The installed tool finds the installed library by itself.
if [[ -x $prefix/bin/kivxml ]]; then
  resolved=$(ldd "$prefix/bin/kivxml" |
    sed -n 's/.*libkivXML\.so[^ ]* => \([^ ]*\).*/\1/p')
  [[ -n $resolved ]] && resolved=$(realpath "$resolved")
  expect "bin/kivxml loads the installed library (${resolved:-nothing})" \
    test "${resolved%/*}" = "$(realpath "$libdir")"
  tool_out=$(printf '<a>\n  <b> x </b>\n</a>\n' | "$prefix/bin/kivxml") || true
  expect "bin/kivxml runs (printed '$tool_out')" \
    test "$tool_out" = "<a><b>x</b></a>"
fi

step "find_package(kivXML)"
if cmake -S "$here/project" -B "$work/package" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DKIVXML_CONSUMER_MODE=package -DKIVXML_EXPECTED_VERSION="$version" \
  -DKIVXML_SOURCE_DIR="$source_dir" -DCMAKE_PREFIX_PATH="$prefix" \
  > "$work/package.log" &&
  cmake --build "$work/package" -j "$jobs" >> "$work/package.log"; then
  grep -qF "kivXML $version from $libdir/cmake/kivXML" "$work/package.log" ||
    fail "find_package did not take the package in $libdir/cmake/kivXML"
  for program in "${programs[@]}"; do
    check_output package "$work/package/$program"
  done
  # kivXML::fault asks nothing of C++: CMake links the C consumer with the
  # C compiler.
  link_line=$(cat "$work/package/CMakeFiles/fault_consumer_c.dir/link.txt")
  expect "fault_consumer_c is linked by the C compiler (${link_line%% *})" \
    test "${link_line%% *}" = "$(command -v "$cc")"
else
  cat "$work/package.log" >&2
  fail "find_package consumer does not build"
fi

step "pkg-config kivxml"
export PKG_CONFIG_PATH=$libdir/pkgconfig
pc_version=$(pkg-config --modversion kivxml)
expect "pkg-config version '$pc_version' is $version" \
  test "$pc_version" = "$version"
# A shared kivXML keeps libexpat to itself; only a static link needs it.
pkg-config --libs kivxml | grep -q expat && fail "--libs names expat"
pkg-config --static --libs kivxml | grep -q -- -lexpat ||
  fail "--static --libs does not name expat"
# The fault library's C interface is shared and keeps libexpat and its C++
# runtime to itself: a C program links it alone.
fault_libs=$(pkg-config --libs kivxml-fault)
expect "pkg-config --libs kivxml-fault is -lkivXMLfault alone ('$fault_libs')" \
  bash -c '[[ $1 == *-lkivXMLfault* && $1 != *expat* && $1 != *stdc++* ]]' - "$fault_libs"
# Its C++ layer is static: it passes on kivxml and the system libexpat.
pkg-config --libs kivxml-fault-cxx | grep -q -- '-lkivXMLfaultcxx.*-lkivXML.*-lexpat' ||
  fail "pkg-config --libs kivxml-fault-cxx does not give -lkivXMLfaultcxx -lkivXML -lexpat"
read -r -a pc_flags <<< "$(pkg-config --cflags --libs kivxml)"
rpath=-Wl,-rpath,$(pkg-config --variable=libdir kivxml)
mkdir -p "$work/pkgconfig"
build_pc() {
  local compiler=$1 std=$2 name=$3 source=$4
  "$compiler" "$std" -Wall -Wextra -Wpedantic -Werror "$source" \
    "${pc_flags[@]}" "$rpath" -o "$work/pkgconfig/$name"
}
if build_pc "$cc" -std=c99 consumer_c "$here/src/consumer.c" &&
  build_pc "$cxx" -std=c++17 consumer_cxx "$here/src/consumer.cpp" &&
  build_pc "$cc" -std=c99 example_c "$source_dir/examples/example.c" &&
  build_pc "$cxx" -std=c++17 example_cxx "$source_dir/examples/example.cpp" &&
  build_pc "$cxx" -std=c++17 example_library "$source_dir/examples/library.cpp" &&
  read -r -a pc_flags <<< "$(pkg-config --cflags --libs kivxml-fault-cxx)" &&
  build_pc "$cxx" -std=c++17 fault_consumer "$here/src/fault_consumer.cpp" &&
  read -r -a pc_flags <<< "$(pkg-config --cflags --libs kivxml-fault)" &&
  rpath=-Wl,-rpath,$(pkg-config --variable=libdir kivxml-fault) &&
  build_pc "$cc" -std=c99 fault_consumer_c "$here/src/fault_consumer_c.c"; then
  for program in "${programs[@]}"; do
    check_output pkgconfig "$work/pkgconfig/$program"
  done
else
  fail "pkg-config consumer does not build"
fi
unset PKG_CONFIG_PATH

if [[ -z $installed ]]; then
step "add_subdirectory(kivXML)"
# No build type: the project's CMakeLists checks that kivXML leaves it so.
if cmake -S "$here/project" -B "$work/subdirectory" -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DKIVXML_CONSUMER_MODE=subdirectory -DKIVXML_SOURCE_DIR="$source_dir" \
  > "$work/subdirectory.log" &&
  cmake --build "$work/subdirectory" -j "$jobs" >> "$work/subdirectory.log"; then
  for program in "${programs[@]}"; do
    check_output subdirectory "$work/subdirectory/$program"
  done
else
  cat "$work/subdirectory.log" >&2
  fail "add_subdirectory consumer does not build"
fi
fi

step "README shows the examples as they are"
# A block in README.md marked <!-- file: examples/NAME --> must be that file.
for example in examples/example.c examples/example.cpp examples/library.cpp \
  examples/library.xml; do
  if [[ ! -f $source_dir/README.md ]]; then
    fail "no README.md"
    break
  fi
  awk -v marker="<!-- file: $example -->" '
    $0 == marker { armed = 1; next }
    armed && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source_dir/README.md" > "$work/readme-block"
  if [[ ! -s $work/readme-block ]]; then
    fail "README.md has no block marked <!-- file: $example -->"
  elif diff -u "$source_dir/$example" "$work/readme-block"; then
    echo "ok   README.md shows $example"
  else
    fail "README.md shows another $example"
  fi
done
# And what they print, line by line.
for name in example_c example_cxx example_library; do
  while IFS= read -r line; do
    grep -qxF -- "$line" "$source_dir/README.md" ||
      fail "README.md lacks the line '$line' that $name prints"
  done < "$here/expected/$name.txt"
done

if [[ $failures -gt 0 ]]; then
  printf '\n%d consumer check(s) failed; logs in %s\n' "$failures" "$work" >&2
  keep=1
  trap - EXIT
  exit 1
fi
printf '\nall consumer checks passed\n'
