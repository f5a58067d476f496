#!/usr/bin/env bash
# CI: the Linux suite once more, against the pinned upstream libexpat linked
# in statically (the build the Windows DLL uses), so both libexpat lines meet
# the same expectations on the same platform. The pinned tarball comes from
# ../shared/deps beside the clone unless KIVXML_EXPAT_SOURCE names it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source="${KIVXML_EXPAT_SOURCE:-$root/../shared/deps}"
"$root/scripts/install-deps" cmake make g++ libgtest-dev patch binutils
"$root/scripts/test" "$root/build-ci-expat" -DKIVXML_EXPAT_SOURCE="$source"
