#!/usr/bin/env bash
# The shared library exports exactly the functions of cmake/kivXML.map:
# nothing of libstdc++ or of a libexpat linked into it.
#   .ci/check-exports.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lib="$1/src/libkivXML.so"
diff <(sed -n 's/^ *\(kiv[A-Za-z]*\);/\1/p' "$root/cmake/kivXML.map" | sort) \
     <(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
echo "$lib: exactly the $(grep -c '^ *kiv[A-Za-z]*;' "$root/cmake/kivXML.map") functions of kivXML.map"
