#!/usr/bin/env bash
# Configures and builds Brelvik into build/ (programs in build/bin). Under CI (CI=true) every
# warning is an error.
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELVIK_WERROR=$werror >/dev/null
cmake --build build --parallel
