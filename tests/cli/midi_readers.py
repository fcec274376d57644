#!/usr/bin/python3
"""Reads `tavix midi` files with real readers and holds them against `tavix events`.

For each input of the table: every note start that mido finds (through the file's own tempo
map) matches a note, glide or hit of the event trace within 1 ms, voice by voice, with the
frequency the trace gives; every note ends, and no channel starts a note it already holds.
FluidSynth then renders one file and must print no warning or error.

Usage: midi_readers.py TAVIX
"""
import os
import re
import subprocess
import sys
import tempfile

import mido

TAVIX = sys.argv[1]
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"

CASES = [
    ("default tempo", [], 40),
    ("fast", ["--set", "bpm=420"], 25),
    ("slow", ["--set", "bpm=25"], 60),
    ("swing", ["--set", "swing=90"], 30),
    ("swing, other meter", ["--state", "12345", "--set", "swing=70"], 30),
    ("just temperament", ["--set", "temperament_choice=2"], 30),
    ("432 Hz", ["--set", "tuning_index=5"], 30),
    ("song change, tempo varying", ["--set", "vary=100", "--state", "777"], 200),
]

DRUMS = {"kick", "snare", "hat", "clap", "tom", "perc"}
LINE = re.compile(r"^\s*(\d+\.\d+) s\s+\d+\.\d+:\d+\s+(\w+)\s+(\w+)\s*(.*)$")
HZ = re.compile(r"\((\d+\.\d+) Hz\)")


def trace_starts(args, seconds):
    out = subprocess.run([TAVIX, "events", "--seconds", str(seconds)] + args, check=True,
                         capture_output=True, text=True).stdout
    starts = {}
    for line in out.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        t, voice, op, rest = float(m[1]), m[2], m[3], m[4]
        if op not in ("hit", "on", "glide"):
            continue
        freqs = [float(f) for f in HZ.findall(rest)] or [None]
        for f in freqs:
            starts.setdefault(voice, []).append((t, f))
    return starts


def midi_starts(path, problems):
    f = mido.MidiFile(path)
    if f.type != 1:
        problems.append(f"type {f.type}")
    conductor = f.tracks[0]
    starts = {}
    songs = 0
    for meta in conductor:
        if meta.type == "marker" and meta.text.startswith("song "):
            songs += 1
    for track in f.tracks[1:]:
        # The conductor track and this one, read with the file's tempo map into seconds.
        one = mido.MidiFile(type=1, ticks_per_beat=f.ticks_per_beat)
        one.tracks = [conductor, track]
        now = 0.0
        bend = {}
        held = {}
        notes = starts.setdefault(track.name, [])
        for msg in one:
            now += msg.time
            if msg.type == "pitchwheel":
                bend[msg.channel] = msg.pitch
            elif msg.type == "note_on" and msg.velocity > 0:
                key = (msg.channel, msg.note)
                if held.get(key):
                    problems.append(f"{track.name}: note {msg.note} started again at {now:.4f} s")
                held[key] = True
                if track.name in DRUMS:
                    if msg.channel != 9:
                        problems.append(f"{track.name}: channel {msg.channel + 1}")
                    notes.append((now, None))
                else:
                    semis = msg.note + bend.get(msg.channel, 0) / 8192.0 * 2.0
                    notes.append((now, 440.0 * 2.0 ** ((semis - 69.0) / 12.0)))
            elif msg.type in ("note_off", "note_on"):
                held[(msg.channel, msg.note)] = False
        for (ch, note), on in held.items():
            if on:
                problems.append(f"{track.name}: note {note} on channel {ch + 1} never ends")
    return starts, songs


def compare(expected, found, problems):
    for voice in sorted(set(expected) | set(found)):
        want, got = expected.get(voice, []), found.get(voice, [])
        if len(want) != len(got):
            problems.append(f"{voice}: {len(got)} notes in the file, {len(want)} in the trace")
            continue
        # Notes of one instant (the chord's three) in frequency order on both sides.
        key = lambda n: (round(n[0], 3), n[1] or 0.0)
        for (tw, fw), (tg, fg) in zip(sorted(want, key=key), sorted(got, key=key)):
            # The trace prints 0.1 ms; the file must be within 1 ms of the sample.
            if abs(tw - tg) > 0.00105:
                problems.append(f"{voice}: note at {tg:.5f} s, trace {tw:.4f} s")
                break
            # The trace prints hundredths of a hertz; a bend step is 0.024 cents.
            if fw is not None and abs(fw - fg) > 0.0051 + fw * 1.5e-5:
                problems.append(f"{voice}: {fg:.4f} Hz at {tg:.4f} s, trace {fw:.2f} Hz")
                break


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, args, seconds in CASES:
            path = os.path.join(tmp, "out.mid")
            subprocess.run([TAVIX, "midi", path, "--seconds", str(seconds)] + args, check=True,
                           capture_output=True)
            problems = []
            found, songs = midi_starts(path, problems)
            expected = trace_starts(args, seconds)
            compare(expected, found, problems)
            if name.startswith("song change") and songs < 2:
                problems.append(f"{songs} song markers")
            total = sum(len(v) for v in expected.values())
            print(f"{name}: {total} note starts, {songs} songs" +
                  ("" if not problems else "; " + "; ".join(problems[:5])))
            failures += bool(problems)
            if name == "just temperament":
                wav = os.path.join(tmp, "out.wav")
                r = subprocess.run(["fluidsynth", "-ni", "-F", wav, "-r", "44100", SOUNDFONT,
                                    path], capture_output=True, text=True)
                said = [l for l in (r.stdout + r.stderr).splitlines()
                        if re.search(r"warning|error|invalid", l, re.I)]
                if r.returncode != 0 or said or os.path.getsize(wav) < 100000:
                    print(f"fluidsynth: status {r.returncode}, {said[:3]}")
                    failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
