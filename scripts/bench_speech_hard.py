"""A harder test of speech finding than bench_speech.py: talk made with espeak-ng by several
voices (English men and women, Scottish, German) at several speeds, interjections of 0.3 to
0.6 s, a monologue of about 20 s, and sentences 6 dB and 10 dB under the game sound, over a game
bed with voice-like traps (a sung vowel with vibrato, an engine's hum, crowd noise and gunfire)
that no one speaks over. The whole mix is also lowered by 12 dB and 20 dB. For every Action level
it prints the share of the talk that plays at 1x (all of it, and the quiet sentences alone, and
of those what plays as speech rather than as a loud highlight, also apart from the seconds under
the game's loud bursts, which nearly drown the quiet talk), the talk that is cut, and the
non-speech time that plays as speech (all of it, and what lies more than half a second from any
utterance: the rest is the edges of the talk and the pauses inside it). Targets: >= 97 % of the
talk at 1x (the quiet sentences included at levels 1-3), non-speech played as speech <= 5 % of
the non-speech time, figures that move by at most 2 points between the three overall levels.

    python3 scripts/bench_speech_hard.py BRELVIK_CLI

The recording's sound is AAC as recorders write it; PCM=1 keeps it uncompressed (in Matroska), to
tell what the encoder's treatment of quiet sound does from what the detector does.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_speech import analyse, overlap, run, voiced_intervals  # noqa: E402

# (what is said, espeak-ng voice, words per minute, dB against the normal talk level)
TALK = [
    ("Over here, they are coming around the left side.", "en-us", 160, 0),
    ("Nice!", "en-us+f3", 170, 0),
    ("I think we should wait for the others before we push into that building.", "en-gb", 130, 0),
    ("No way!", "en-us+m3", 180, 0),
    ("Okay, so the plan is simple. We take the bridge first, then we hold the tower until the "
     "second team arrives. Nobody runs ahead, nobody shoots before I say so. If they split up, we "
     "follow the bigger group and keep the smaller one busy with smoke. When the timer hits one "
     "minute, everyone falls back to the bridge and we defend it from both sides.",
     "en-gb-scotland", 175, 0),
    ("Da hinten ist noch einer, pass auf!", "de", 150, 0),
    ("What?", "en-us+f2", 160, 0),
    ("Careful, there is a sniper on the roof.", "en-us+f4", 200, -6),
    ("Behind you!", "en-gb+m1", 190, 0),
    ("I am out of ammo, can somebody drop me a few magazines?", "en-us+m7", 150, -10),
    ("Go go go!", "en-us", 220, 0),
    ("That was close, we almost lost the whole round there.", "en-us+f1", 140, -10),
    ("Let us try the other route this time.", "en-gb", 165, -6),
]
GAP = 7.0      # seconds between two utterances
BURSTS = (17.0, 3.0)  # the game's loud action: 3 s at the start of every 17 s
TRAPS = 12.0   # talk-free seconds at the end that hold the traps alone
DB_TALK = 6.0  # the normal talk's level against the game bed
HEADROOM = -6.0  # the mix at "its level" peaks just under full scale instead of clipping


def say(work, k, text, voice, speed):
    raw = f"{work}/say{k}.wav"
    run(["espeak-ng", "-w", raw, "-v", voice, "-s", str(speed), text])
    out = f"{work}/clip{k}.wav"
    run(["ffmpeg", "-y", "-hide_banner", "-i", raw, "-af",
         "aresample=48000,silenceremove=start_periods=1:start_threshold=-50dB:"
         "stop_periods=-1:stop_threshold=-50dB:stop_duration=0.3", "-ac", "1", out])
    return out


def talk_track(work):
    """The talk alone (its level per sentence as in TALK) and the placed sentences."""
    clips, at = [], 6.0
    for k, (text, voice, speed, db) in enumerate(TALK):
        path = say(work, k, text, voice, speed)
        clips.append((path, at, db))
        dur = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                                    "-of", "csv=p=0", path], capture_output=True, text=True,
                                   check=True).stdout)
        clips[-1] += (dur,)
        at += dur + GAP
    length = round(at + TRAPS)
    inputs, chains = [], []
    for k, (path, start, db, _) in enumerate(clips):
        inputs += ["-i", path]
        chains.append(f"[{k}:a]volume={db}dB,adelay={int(start * 1000)}:all=1[c{k}]")
    mix = "".join(f"[c{k}]" for k in range(len(clips)))
    out = f"{work}/talk.wav"
    run(["ffmpeg", "-y", "-hide_banner"] + inputs + [
        "-filter_complex", ";".join(chains) + f";{mix}amix=inputs={len(clips)}:normalize=0,"
        f"apad=whole_dur={length}", "-ac", "1", "-t", str(length), out])
    return out, clips, length


def traps_bed(length):
    """The game: a noise bed, a chord and loud action every 17 s, as in bench_speech.py, and in
    the talk-free stretches between utterances and at the end: a sung vowel with vibrato, an
    engine's hum, crowd noise and gunfire."""
    sung = ("0.08*(sin(2*PI*(220+6*sin(2*PI*5*t))*t)+0.6*sin(4*PI*(220+6*sin(2*PI*5*t))*t)"
            "+0.4*sin(6*PI*(220+6*sin(2*PI*5*t))*t)+0.3*sin(10*PI*(220+6*sin(2*PI*5*t))*t))")
    hum = "0.1*(sin(2*PI*55*t)+0.7*sin(2*PI*110*t)+0.5*sin(2*PI*165*t)+0.3*sin(2*PI*330*t))"
    # each trap in a 2.5 s slot of the 13 s cycle, so that some fall between the utterances
    trap = (f"if(between(mod(t,13),4,6.5),{sung},0)+if(between(mod(t,13),8,10.5),{hum},0)")
    return (f"anoisesrc=color=pink:amplitude=0.05:seed=3:sample_rate=48000:duration={length}[bed];"
            f"anoisesrc=color=white:amplitude=0.25:seed=4:sample_rate=48000:duration={length},"
            f"volume='if(lt(mod(t,{BURSTS[0]:g}),{BURSTS[1]:g}),1,0)*(0.5+0.5*gt(mod(t,0.18),0.09))':"
            f"eval=frame[action];"
            f"anoisesrc=color=brown:amplitude=0.2:seed=6:sample_rate=48000:duration={length},"
            f"volume='if(between(mod(t,23),11,14),1,0)*(0.6+0.4*sin(2*PI*3*t))':eval=frame[crowd];"
            f"aevalsrc='{trap}+0.04*(sin(2*PI*196*t)+sin(2*PI*247*t)+sin(2*PI*294*t))':"
            f"s=48000:d={length}[tones];"
            f"[bed][action][crowd][tones]amix=inputs=4:normalize=0")


def recording(work, talk, length, overall):
    out = f"{work}/hard.mkv" if os.environ.get("PCM") else f"{work}/hard.mp4"
    graph = (f"{traps_bed(length)}[game];[1:a]aresample=48000,volume={DB_TALK}dB[talk];"
             f"[talk][game]amix=inputs=2:normalize=0,volume={overall + HEADROOM}dB[a]")
    run(["ffmpeg", "-y", "-hide_banner", "-f", "lavfi", "-i", f"testsrc2=s=160x90:r=25:d={length}",
         "-i", talk, "-filter_complex", graph, "-map", "0:v", "-map", "[a]", "-c:v", "libx264",
         "-preset", "ultrafast", "-c:a", "pcm_s16le" if os.environ.get("PCM") else "aac",
         "-t", str(length), out])
    return out


def away_from(as_speech, speech, clips, length):
    """The non-speech time played as speech that lies more than half a second from every
    utterance: what the detector heard as a voice, not the edges and pauses of the talk."""
    near = [(start - 0.5, start + dur + 0.5) for _, start, _, dur in clips]
    step, away = 0.01, 0.0
    for s, e in as_speech:
        t = s + step / 2
        while t < e:
            if not any(a <= t < b for a, b in speech) and not any(a <= t < b for a, b in near):
                away += step
            t += step
    return away / (length - sum(e - s for s, e in speech))


def apart_from_bursts(intervals, length):
    """The intervals less the seconds of the game's loud bursts."""
    every, burst = BURSTS
    out = []
    for s, e in intervals:
        at = s
        k = int(at // every)
        while at < e and k * every < length:
            b0, b1 = k * every, k * every + burst
            if at < b0:
                out.append((at, min(e, b0)))
            at = max(at, min(e, b1))
            k += 1
        if at < e:
            out.append((at, e))
    return [(s, e) for s, e in out if e > s]


def figures(doc, speech, quiet, length, clips):
    speed_h = doc["parameters"]["speed_h"]
    at_one = [(s["start"], s["end"]) for s in doc["timeline"]
              if s["speech"] or (s["cls"] == "H" and speed_h == 1.0)]
    behaviour = {"M": doc["parameters"]["behavior_m"], "L": doc["parameters"]["behavior_l"]}
    cut = [(s["start"], s["end"]) for s in doc["timeline"]
           if not s["speech"] and behaviour.get(s["cls"]) == "Cut"]
    as_speech = [(s["start"], s["end"]) for s in doc["timeline"] if s["speech"]]
    spoken = sum(e - s for s, e in speech)
    quiet_spoken = sum(e - s for s, e in quiet)
    share = sum(overlap(s, e, at_one) for s, e in speech) / spoken
    quiet_share = sum(overlap(s, e, at_one) for s, e in quiet) / quiet_spoken
    # the quiet talk that plays at 1x because it is heard as speech, not because it is loud
    quiet_heard = sum(overlap(s, e, as_speech) for s, e in quiet) / quiet_spoken
    calm = apart_from_bursts(quiet, length)
    calm_heard = sum(overlap(s, e, as_speech) for s, e in calm) / sum(e - s for s, e in calm)
    talk_cut = sum(overlap(s, e, cut) for s, e in speech) / spoken
    non_speech = length - spoken
    flagged = sum((e - s) - overlap(s, e, speech) for s, e in as_speech)
    return (share, quiet_share, quiet_heard, calm_heard, talk_cut, flagged / non_speech,
            away_from(as_speech, speech, clips, length))


def edges(doc, clips):
    """For each utterance, how long before its first sound the speech it is played in begins, and
    how long after its last sound that speech ends (seconds; nothing for an utterance that is not
    played as speech)."""
    as_speech = []
    for seg in doc["timeline"]:
        if not seg["speech"]:
            continue
        if as_speech and abs(as_speech[-1][1] - seg["start"]) < 1e-6:
            as_speech[-1] = (as_speech[-1][0], seg["end"])
        else:
            as_speech.append((seg["start"], seg["end"]))
    before, after = [], []
    for _, start, _, dur in clips:
        around = [(s, e) for s, e in as_speech if s < start + dur and e > start]
        if around:
            before.append(start - around[0][0])
            after.append(around[-1][1] - (start + dur))
    return before, after


def spread(values):
    """Median and range, in seconds."""
    v = sorted(values)
    return f"{v[len(v) // 2]:+.2f} ({v[0]:+.2f} to {v[-1]:+.2f})" if v else "-"


def main():
    cli = sys.argv[1] if len(sys.argv) > 1 else "build/bin/brelvik-cli"
    with tempfile.TemporaryDirectory() as work:
        talk, clips, length = talk_track(work)
        speech = voiced_intervals(talk)
        quiet = [(s, e) for s, e in speech
                 if any(db < 0 and overlap(s, e, [(start, start + dur)]) > 0
                        for _, start, db, dur in clips)]
        calm = sum(e - s for s, e in apart_from_bursts(quiet, length))
        print(f"{length} s, {sum(e - s for s, e in speech):.1f} s of talk in {len(clips)} "
              f"utterances ({sum(e - s for s, e in quiet):.1f} s of it 6 or 10 dB quieter, "
              f"{calm:.1f} s of that apart from the loud bursts), "
              f"talk {DB_TALK:+.0f} dB over the game; voice model")
        print("overall  level  talk at 1x  quiet talk at 1x  ... as speech  ... apart from bursts"
              "  talk cut  non-speech as speech  ... away from talk  "
              "speech starts before the talk  ends after it")
        for overall in (0.0, -12.0, -20.0):
            rec = recording(work, talk, length, overall)
            for level in range(1, 6):
                doc = analyse(cli, rec, work, ["--level", str(level), "--speech-detector", "voice"])
                share, quiet_share, quiet_heard, calm_heard, talk_cut, flagged, away = figures(
                    doc, speech, quiet, length, clips)
                before, after = edges(doc, clips)
                print(f"{overall:5.0f} dB  {level:5}  {100 * share:8.1f} %  {100 * quiet_share:14.1f} %"
                      f"  {100 * quiet_heard:14.1f} %  {100 * calm_heard:18.1f} %"
                      f"  {100 * talk_cut:6.1f} %  {100 * flagged:18.1f} %  {100 * away:13.1f} %"
                      f"  {spread(before):>29}  "
                      f"{spread(after)}")


if __name__ == "__main__":
    main()
