#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample recording if it is missing, and turns it
# into a highlight with the command-line program. Prints the finished file and its length.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
sample=sample/sample_recording.mp4
[ -f "$sample" ] || bash scripts/make-sample.sh "$sample" >/dev/null
./build/bin/brelvik-cli "$sample" -o sample/sample_recording_smart.mp4
