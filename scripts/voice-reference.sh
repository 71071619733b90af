#!/usr/bin/env bash
# Writes the voice model's probabilities for a short spoken clip, worked out by ONNX Runtime, as
# the fixture that the program's own evaluation of the model is compared with. Not part of the
# normal test run: run it again only when the model or the clip changes.
#   scripts/voice-reference.sh [MODEL]   (default: where scripts/install-deps.sh put the model)
set -euo pipefail
cd "$(dirname "$0")/.."
model="${1:-/usr/local/share/brelvik/silero_vad.onnx}"
fixtures=tests/fixtures
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The clip: a sentence at 8 kHz over a quiet noise bed, with silence before and after it.
espeak-ng -w "$work/said.wav" -s 150 "Over here, the second team is flanking from the left side."
ffmpeg -hide_banner -loglevel error -y -i "$work/said.wav" \
  -f lavfi -i "anoisesrc=color=pink:amplitude=0.02:seed=7:sample_rate=8000:duration=6" \
  -filter_complex "[0:a]aresample=8000,adelay=1000:all=1,apad=whole_dur=6[s];[s][1:a]amix=inputs=2:normalize=0" \
  -ac 1 -ar 8000 -c:a pcm_s16le -t 6 "$fixtures/voice_clip.wav"
ffmpeg -hide_banner -loglevel error -y -i "$fixtures/voice_clip.wav" -f f32le -ac 1 -ar 8000 "$work/clip.f32"

# ONNX Runtime from the npm registry, into the scratch folder only; its install scripts do not run.
(cd "$work" && npm install --silent --ignore-scripts --no-audit --no-fund onnxruntime-node@1.16.3)

cat > "$work/reference.js" <<'JS'
const ort = require(process.argv[2] + "/node_modules/onnxruntime-node");
const fs = require("fs");
(async () => {
  const session = await ort.InferenceSession.create(process.argv[3], { logSeverityLevel: 3 });
  const raw = fs.readFileSync(process.argv[4]);
  const samples = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
  const chunk = 256;
  let h = new ort.Tensor("float32", new Float32Array(128), [2, 1, 64]);
  let c = new ort.Tensor("float32", new Float32Array(128), [2, 1, 64]);
  const sr = new ort.Tensor("int64", BigInt64Array.from([8000n]), []);
  const probabilities = [];
  for (let at = 0; at + chunk <= samples.length; at += chunk) {
    const input = new ort.Tensor("float32", samples.slice(at, at + chunk), [1, chunk]);
    const out = await session.run({ input, sr, h, c });
    probabilities.push(Number(out.output.data[0].toFixed(7)));
    h = out.hn;
    c = out.cn;
  }
  const doc = { runtime: "onnxruntime-node 1.16.3", rate: 8000, chunk, probabilities };
  fs.writeFileSync(process.argv[5], JSON.stringify(doc) + "\n");
})();
JS
node "$work/reference.js" "$work" "$model" "$work/clip.f32" "$fixtures/voice_reference.json"
echo "wrote $fixtures/voice_clip.wav and $fixtures/voice_reference.json"
