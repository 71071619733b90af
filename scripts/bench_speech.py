"""How well speech is found, by the voice model and by the speech band, on mixes of real read
speech (Debian's pocketsphinx-testdata) over generated game-like sound: a noise bed, a chord
"music" track and loud action bursts. The talk comes one clip at a time or in runs of three, at
two levels, and the whole mix at its level, 12 dB and 20 dB lower. For every Action level it prints the share of the speech seconds that play at 1x, the
non-speech seconds that play as speech (the timeline's speech segments), and the windows without
any speech that are flagged; then the game + microphone case (--speech-track 2). The mixes are
made afresh in a scratch folder on every run.

    python3 scripts/bench_speech.py BRELVIK_CLI
"""

import json
import os
import re
import subprocess
import sys
import tempfile

DATA = "/usr/share/pocketsphinx/test/data"
WINDOW = 2.5


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def clips():
    names = sorted(os.listdir(f"{DATA}/librivox")) + sorted(os.listdir(f"{DATA}/cards"))
    paths = [f"{DATA}/librivox/{n}" for n in names if n.startswith("sense")]
    paths += [f"{DATA}/cards/{n}" for n in names if re.fullmatch(r"00\d\.wav", n)]
    return paths


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    return float(out)


def voiced_intervals(wav):
    """Where the clean speech track is not silent (silencedetect), as [start, end) pairs."""
    err = subprocess.run(["ffmpeg", "-hide_banner", "-i", wav, "-af",
                          "silencedetect=n=-40dB:d=0.35", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    total = duration(wav)
    silences, start = [], None
    for line in err.splitlines():
        m = re.search(r"silence_start: ([\d.]+)", line)
        if m:
            start = float(m.group(1))
        m = re.search(r"silence_end: ([\d.]+)", line)
        if m and start is not None:
            silences.append((start, float(m.group(1))))
            start = None
    if start is not None:
        silences.append((start, total))
    voiced, at = [], 0.0
    for s, e in silences:
        if s > at:
            voiced.append((at, s))
        at = e
    if at < total:
        voiced.append((at, total))
    return voiced


def overlap(a0, a1, intervals):
    return sum(max(0.0, min(a1, e) - max(a0, s)) for s, e in intervals)


def make_speech_track(work, placed, length, name):
    inputs, chains = [], []
    for k, (path, at) in enumerate(placed):
        inputs += ["-i", path]
        chains.append(f"[{k}:a]aresample=48000,adelay={int(at * 1000)}:all=1[c{k}]")
    mix = "".join(f"[c{k}]" for k in range(len(placed)))
    graph = ";".join(chains) + f";{mix}amix=inputs={len(placed)}:normalize=0,apad=whole_dur={length}"
    out = f"{work}/{name}.wav"
    run(["ffmpeg", "-y", "-hide_banner"] + inputs +
        ["-filter_complex", graph, "-ac", "1", "-t", str(length), out])
    return out


def game_bed(length, seed):
    """Pink noise, a chord with overtones and, every 17 s, 3 s of loud action (white noise and a
    rattle of shots), all of it with energy in the speech band."""
    return (f"anoisesrc=color=pink:amplitude=0.05:seed={seed}:sample_rate=48000:"
            f"duration={length}[bed];"
            f"anoisesrc=color=white:amplitude=0.25:seed={seed + 1}:sample_rate=48000:"
            f"duration={length},volume='if(lt(mod(t,17),3),1,0)*(0.5+0.5*gt(mod(t,0.18),0.09))'"
            f":eval=frame[action];"
            f"aevalsrc='0.04*(sin(2*PI*196*t)+sin(2*PI*247*t)+sin(2*PI*294*t)"
            f"+0.5*sin(2*PI*588*t)+0.3*sin(2*PI*988*t))"
            f"*(0.6+0.4*sin(2*PI*0.2*t))':s=48000:d={length}[m];"
            f"[bed][action][m]amix=inputs=3:normalize=0")


def make_recording(work, speech_wav, length, seed, name, two_tracks=False, gain_db=5.0,
                   overall_db=0.0):
    out = f"{work}/{name}.mp4"
    video = ["-f", "lavfi", "-i", f"testsrc2=s=160x90:r=25:d={length}"]
    if two_tracks:
        graph = f"{game_bed(length, seed)}[game];[1:a]aresample=48000[mic]"
        maps = ["-map", "0:v", "-map", "[game]", "-map", "[mic]"]
    else:
        # The talk gain_db above its level at 0 dB (about that far above the noise bed).
        # The whole mix overall_db from there, as a quieter or louder microphone records it.
        graph = (f"{game_bed(length, seed)}[game];[1:a]aresample=48000,volume={gain_db}dB[talk];"
                 f"[talk][game]amix=inputs=2:normalize=0,volume={overall_db}dB[a]")
        maps = ["-map", "0:v", "-map", "[a]"]
    run(["ffmpeg", "-y", "-hide_banner"] + video + ["-i", speech_wav, "-filter_complex", graph] +
        maps + ["-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-t", str(length), out])
    return out


def analyse(cli, recording, work, extra):
    out = f"{work}/analysis.json"
    run([cli, recording, "--analyze-only", "--no-cache", "-q", "--analysis-json", out] + extra)
    with open(out) as f:
        return json.load(f)


def level_figures(doc, speech, length):
    """(share of speech seconds at 1x, non-speech seconds played as speech, the pauses of under a
    second inside the talk among them, seconds of the windows without speech that are flagged,
    non-speech seconds)."""
    speed_h = doc["parameters"]["speed_h"]
    at_one = [(s["start"], s["end"]) for s in doc["timeline"]
              if s["speech"] or (s["cls"] == "H" and speed_h == 1.0)]
    spoken = sum(e - s for s, e in speech)
    heard = sum(overlap(s, e, at_one) for s, e in speech)
    played_as_speech = [(s["start"], s["end"]) for s in doc["timeline"] if s["speech"]]
    flagged_non_speech = sum((e - s) - overlap(s, e, speech) for s, e in played_as_speech)
    # Pauses of under a second between two stretches of talk that play whole as speech.
    pauses = [(a[1], b[0]) for a, b in zip(speech, speech[1:]) if b[0] - a[1] < 1.0]
    kept_pauses = sum(e - s for s, e in pauses
                      if overlap(s, e, played_as_speech) >= (e - s) - 1e-6)
    flagged = [(w["start"], w["end"]) for w in doc["windows"] if w["speech"]]
    false_alarms = sum(e - s for s, e in flagged if overlap(s, e, speech) == 0.0)
    return heard / spoken, flagged_non_speech, kept_pauses, false_alarms, length - spoken


def layout(runs):
    """Where the clips go: one by one with pauses of 6 to 14 s ("phrases"), or three at a time
    back to back as commentary comes ("runs"). Returns the placed clips and the length."""
    placed, at = [], 8.0
    for k, path in enumerate(clips()):
        placed.append((path, at))
        at += duration(path) + ((0.6 if (k + 1) % 3 else 12.0) if runs else 6.0 + (k * 7) % 9)
    return placed, round(at + 8.0)


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/bin/brelvik-cli"
    with tempfile.TemporaryDirectory() as work:
        for runs in (False, True):
            placed, length = layout(runs)
            speech_wav = make_speech_track(work, placed, length, "speech")
            speech = voiced_intervals(speech_wav)
            for gain in (5.0, 0.0):
                recording = make_recording(work, speech_wav, length, 5, "mix", gain_db=gain)
                print(f"\nmix: {length} s, {sum(e - s for s, e in speech):.1f} s of read speech in "
                      f"{len(placed)} clips ({'runs of three' if runs else 'one by one'}), talk "
                      f"{gain:+.0f} dB, over a noise bed, a chord and loud bursts")
                print("detector  level  speech seconds at 1x  non-speech seconds played as "
                      "speech (pauses < 1 s inside the talk)  windows without speech flagged")
                for detector in ("band", "voice"):
                    for level in range(1, 6):
                        doc = analyse(cli, recording, work,
                                      ["--level", str(level), "--speech-detector", detector])
                        share, flagged, pauses, false_alarms, non_speech = level_figures(
                            doc, speech, length)
                        print(f"{detector:8}  {level:5}  {100 * share:19.0f} %  "
                              f"{flagged:22.1f} s of {non_speech:.0f} "
                              f"({100 * flagged / non_speech:.1f} %, pauses {pauses:.1f} s)  "
                              f"{false_alarms:18.1f} s ({100 * false_alarms / non_speech:.0f} %)")
            # The same recording lowered as a whole: the decisions should not move.
            print(f"\nthe same mix (talk +5 dB, {'runs of three' if runs else 'one by one'}) "
                  f"at another overall level, voice model")
            print("overall  level  speech seconds at 1x  non-speech seconds played as speech")
            for overall in (0.0, -12.0, -20.0):
                recording = make_recording(work, speech_wav, length, 5, "mix", overall_db=overall)
                for level in range(1, 6):
                    doc = analyse(cli, recording, work,
                                  ["--level", str(level), "--speech-detector", "voice"])
                    share, flagged, _, _, non_speech = level_figures(doc, speech, length)
                    print(f"{overall:5.0f} dB  {level:5}  {100 * share:19.0f} %  "
                          f"{flagged:22.1f} s of {non_speech:.0f} "
                          f"({100 * flagged / non_speech:.1f} %)")
        print()
        placed, _ = layout(False)

        # Game on track 1, a microphone on track 2 talking from 20 to about 27 s.
        mic = make_speech_track(work, [(placed[0][0], 20.0)], 40, "mic")
        mic_speech = voiced_intervals(mic)
        two = make_recording(work, mic, 40, 9, "two", two_tracks=True)
        for detector in ("band", "voice"):
            doc = analyse(cli, two, work, ["--speech-track", "2", "--speech-detector", detector])
            missed = [w["start"] for w in doc["windows"]
                      if overlap(w["start"], w["end"], mic_speech) >= 1.0 and not w["speech"]]
            wrong = [w["start"] for w in doc["windows"]
                     if overlap(w["start"], w["end"], mic_speech) == 0.0 and w["speech"]]
            print(f"two tracks, --speech-track 2, {detector}: windows with 1 s of talk missed "
                  f"{missed or 'none'}; game-only windows flagged {wrong or 'none'}")


if __name__ == "__main__":
    main()
