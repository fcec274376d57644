#!/usr/bin/python3
"""The player's live MIDI out, received by a JACK client, held against the file and the trace.

A JACK server of its own (dummy back end, a private server name), the receiver
(tests/tools/jack_midi_receiver.cpp) on it, and the player on a private Xvfb display with SDL's
disk audio driver, sending to the receiver's port. Enter starts a song; after some seconds of
music:
- every track's messages (a channel's, or on the drums' channel a drum's notes), in the order
  received, are the start of that track's messages in `tavix midi` of the same input (read by
  mido): programs, bend ranges, bends, notes, velocities;
- the note-ons match the starts of `tavix events` voice by voice, and each arrives when the
  disk driver writes its sample, give or take the jitter (the offsets are printed, and so are
  the frame times less the trace's sample times);
- the receiver is then stopped: the player says once on standard error that the port has gone,
  and the music goes on in the stream until Escape, after which the player exits with status 0.

Usage: midi_live.py TAVIX RECEIVER
Exits 77 (skipped) when jackd, jack_wait, Xvfb or xdotool is missing, unless CI is set.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import mido

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import midi_readers  # noqa: E402  (its reading of `tavix events`)

TAVIX, RECEIVER = sys.argv[1], sys.argv[2]
midi_readers.TAVIX = TAVIX
SONG = ["--state", "1067", "--time", "1700000000"]
RATE = 44100
PERIOD = 128          # JACK's period: the receiver's time resolution
BUFFER = 4096         # the player's buffer, in frames
PLAY_SECONDS = 6.0
FILE_SECONDS = 30     # longer than what plays
# A note's arrival less the time the disk driver writes its sample (there the listener would
# hear it) varies by a JACK period, the sender's wake-ups and the event loop's delay in queueing
# a buffer (measured: a median of 7 ms, a spread of 11 ms). A buffer (93 ms) off in either
# would mean a buffer counted wrong.
MAX_DELAY_MS = 50.0
MAX_SPREAD_MS = 60.0


def fail(msg):
    print(f"FAIL: {msg}")
    sys.exit(1)


class Procs:
    """The processes started here, ended on the way out whatever happens."""

    def __init__(self):
        self.procs = []

    def start(self, name, args, env, out, err, **kw):
        p = subprocess.Popen(args, env=env, stdout=open(out, "wb"), stderr=open(err, "wb"), **kw)
        self.procs.append((name, p))
        return p

    @staticmethod
    def end(p, sig=signal.SIGTERM, wait=5.0):
        if p.poll() is None:
            p.send_signal(sig)
            try:
                p.wait(wait)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(5)
        return p.returncode

    def end_all(self):
        for _, p in reversed(self.procs):
            self.end(p)


def wait_until(ready, seconds, step=0.02):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if ready():
            return True
        time.sleep(step)
    return ready()


def size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return -1


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def file_tracks():
    """Each track's channel messages in `tavix midi`, as (seconds, bytes, j), j the index of a
    note-on among the track's note-ons (None for other messages)."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "live.mid")
        subprocess.run([TAVIX, "midi", path, "--seconds", str(FILE_SECONDS)] + SONG, check=True,
                       capture_output=True, timeout=60)
        f = mido.MidiFile(path)
    tracks = {}
    for track in f.tracks[1:]:
        one = mido.MidiFile(type=1, ticks_per_beat=f.ticks_per_beat)
        one.tracks = [f.tracks[0], track]
        now = 0.0
        j = 0
        msgs = tracks.setdefault(track.name, [])
        for msg in one:
            now += msg.time
            if not msg.is_meta and hasattr(msg, "channel"):
                on = msg.type == "note_on" and msg.velocity > 0
                msgs.append((now, bytes(msg.bytes()), j if on else None))
                j += on
    return tracks


def received(path):
    """The receiver's lines as (frame, microseconds, bytes)."""
    out = []
    for line in read(path).splitlines():
        parts = line.split()
        if len(parts) < 3:
            continue
        out.append((int(parts[0]), int(parts[1]), bytes(int(b, 16) for b in parts[2:])))
    return out


def owner(tracks):
    """The track a message belongs to: its channel's only track, or on the drums' shared
    channel the track of its note (each drum and variant has a note of its own)."""
    by_channel, by_note = {}, {}
    for name, msgs in tracks.items():
        for _, data, _ in msgs:
            by_channel.setdefault(data[0] & 0x0f, set()).add(name)
            if data[0] & 0xe0 == 0x80:
                by_note.setdefault((data[0] & 0x0f, data[1]), set()).add(name)

    def of(data):
        ch = data[0] & 0x0f
        names = by_channel.get(ch, set())
        if len(names) > 1 and data[0] & 0xe0 == 0x80:
            names = by_note.get((ch, data[1]), set())
        if len(names) != 1:
            fail(f"received {data.hex(' ')}: no one track of the file sends it ({names})")
        return next(iter(names))
    return of


def check_messages(live, tracks):
    """Track by track, the live messages are the start of the file's. Returns the matched
    note-ons as (frame, usecs, track name, index of the note among its track's, file time)."""
    of = owner(tracks)
    by_track = {}
    for frame, usecs, data in live:
        if 0x80 <= data[0] < 0xf0:
            by_track.setdefault(of(data), []).append((frame, usecs, data))
    notes = []
    for name, msgs in sorted(by_track.items()):
        want = tracks[name]
        if len(msgs) > len(want):
            fail(f"{name}: {len(msgs)} messages received, {len(want)} in the file")
        for i, ((frame, usecs, data), (t, wbytes, j)) in enumerate(zip(msgs, want)):
            if data != wbytes:
                fail(f"{name}, message {i}: received {data.hex(' ')}, "
                     f"the file has {wbytes.hex(' ')} at {t:.4f} s")
            if j is not None:
                notes.append((frame, usecs, name, j, t))
    return notes


def stream_start(path):
    """The stream frame at which the song starts: the disk driver's file is silent before it."""
    with open(path, "rb") as f:
        data = f.read()
    for i in range(0, len(data) - 1, 2):
        if data[i] or data[i + 1]:
            return (i // 4) // BUFFER * BUFFER
    fail("the stream is silent")


def heard_at(timeline, frame):
    """When the disk driver wrote `frame`, as heard: the driver writes a buffer at once and
    sleeps its length, so the buffer's write time plus the frame's place in it. The write lies
    between the last look at the file's size that did not see it and the first that did; None
    when those are more than 3 ms apart (this script was kept waiting) or the frame is not in
    the buffer seen."""
    for (t0, _), (t, frames) in zip(timeline, timeline[1:]):
        if frames > frame:
            chunk_start = frames - BUFFER
            if frame < chunk_start or t - t0 > 0.003:
                return None
            return (t0 + t) / 2 + (frame - chunk_start) / RATE
    return None


def spread_text(values):
    v = sorted(values)
    return (f"median {v[len(v) // 2]:.1f} ms, min {v[0]:.1f}, max {v[-1]:.1f}, "
            f"spread {v[-1] - v[0]:.1f} ms over {len(v)} notes")


def main():
    missing = [p for p in ("jackd", "jack_wait", "Xvfb", "xdotool") if not shutil.which(p)]
    if missing:
        if os.environ.get("CI"):
            fail(f"{', '.join(missing)} missing (required in CI)")
        print(f"skipped: {', '.join(missing)} not installed")
        return 77
    tmp = tempfile.mkdtemp(prefix="tavix-midilive-")
    server = f"tavix-test-{os.getpid()}"
    env = dict(os.environ, JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1")
    env.pop("DISPLAY", None)
    procs = Procs()
    ok = False
    try:
        jackd = procs.start("jackd", ["jackd", "-n", server, "--no-realtime", "-d", "dummy",
                                      "-r", str(RATE), "-p", str(PERIOD)], env,
                            f"{tmp}/jackd.out", f"{tmp}/jackd.err")
        r = subprocess.run(["jack_wait", "-w", "-t", "10"], env=env, capture_output=True,
                           text=True, timeout=20)
        if r.returncode != 0 or jackd.poll() is not None:
            fail(f"the JACK server did not start: {read(f'{tmp}/jackd.err')[-500:]}")

        receiver_out = f"{tmp}/receiver.out"
        receiver = procs.start("receiver", [RECEIVER, "tavix-test-in"], env, receiver_out,
                               f"{tmp}/receiver.err")
        if not wait_until(lambda: read(receiver_out).startswith("ready"), 10):
            fail(f"the receiver did not start: {read(f'{tmp}/receiver.err')}")

        # Xvfb picks a free display and writes its number to the pipe.
        rfd, wfd = os.pipe()
        procs.start("Xvfb", ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "640x600x24",
                             "-nolisten", "tcp"], env, f"{tmp}/xvfb.out", f"{tmp}/xvfb.err",
                    pass_fds=(wfd,))
        os.close(wfd)
        with os.fdopen(rfd) as pipe:
            ready = select.select([pipe], [], [], 10)[0]
            display = ":" + (pipe.readline().strip() if ready else "")
        if display == ":":
            fail(f"Xvfb did not start: {read(f'{tmp}/xvfb.err')}")
        xenv = dict(env, DISPLAY=display)

        stream = f"{tmp}/stream.raw"
        player_err = f"{tmp}/player.err"
        player = procs.start("player", [TAVIX, "--midi-out", "tavix-test-in:in"] + SONG,
                             dict(xenv, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=stream),
                             f"{tmp}/player.out", player_err)
        if not wait_until(lambda: size(stream) >= 2 * BUFFER * 4, 15):
            fail(f"the player did not start: {read(player_err)}")

        def xdo(*args):
            subprocess.run(["xdotool"] + list(args), env=xenv, check=True, timeout=10)

        # Keys go to the window under the pointer (the window opens at 64, 32).
        xdo("mousemove", "300", "300")
        time.sleep(0.3)
        xdo("key", "Return")
        # The disk driver's progress, for when each frame was written.
        timeline = []
        end = time.monotonic() + PLAY_SECONDS
        while time.monotonic() < end and player.poll() is None:
            timeline.append((time.monotonic(), size(stream) // 4))
            time.sleep(0.001)

        if Procs.end(receiver) != 0:
            fail(f"the receiver: {read(f'{tmp}/receiver.err')}")
        gone = "has gone"
        if not wait_until(lambda: gone in read(player_err), 5):
            fail(f"no word of the vanished port: {read(player_err)}")
        before = size(stream)
        time.sleep(1.5)
        after = size(stream)
        xdo("key", "Escape")
        try:
            status = player.wait(10)
        except subprocess.TimeoutExpired:
            fail("the player did not quit on Escape")
        said = [l for l in read(player_err).splitlines() if "MIDI port" in l]
        if len(said) != 1:
            fail(f"{len(said)} lines about the port: {said}")
        with open(stream, "rb") as f:
            f.seek(before)
            later = f.read(after - before)
        if after <= before or not any(later):
            fail(f"the music stopped after the port went ({before} bytes, then "
                 f"{after - before} more)")
        if status != 0:
            fail(f"the player exited with {status}: {read(player_err)}")
        print(f"vanished port: '{said[0]}'; the stream grew {(after - before) // 4} frames "
              f"in the next 1.5 s")

        live = received(receiver_out)
        expected = file_tracks()
        notes = check_messages(live, expected)
        trace = midi_readers.trace_starts(SONG, FILE_SECONDS)
        if len(notes) < 20:
            fail(f"{len(notes)} notes received in {PLAY_SECONDS} s")
        # Every note the file plays well before the last one received was received.
        last_t = max(t for *_, t in notes)
        got = {(track, j) for _, _, track, j, _ in notes}
        for track, msgs in expected.items():
            for t, _, j in msgs:
                if j is not None and t < last_t - 0.2 and (track, j) not in got:
                    fail(f"{track}: the note at {t:.4f} s never arrived")

        offsets, delays = [], []
        start = stream_start(stream)
        for frame, usecs, track, j, _ in notes:
            starts = trace.get(track, [])
            if j >= len(starts):
                fail(f"{track}: note {j + 1} received, {len(starts)} in the trace")
            sample = round(starts[j][0] * RATE)
            offsets.append((sample, (frame - sample) * 1000.0 / RATE))
            heard = heard_at(timeline, start + sample)
            if heard is not None:
                delays.append(usecs / 1000.0 - heard * 1000.0)
        print(f"{len(live)} messages, {len(notes)} note-ons in the file's order on every "
              f"channel ({len(set(t for _, _, t, _, _ in notes))} voices)")
        # JACK's frames count real time; the notes follow the audio device's clock, which for
        # the disk driver runs a little fast (it sleeps whole milliseconds per buffer). The
        # straight line through the offsets is that drift; what is left is the jitter.
        n = len(offsets)
        mx = sum(x for x, _ in offsets) / n
        my = sum(y for _, y in offsets) / n
        slope = (sum((x - mx) * (y - my) for x, y in offsets) /
                 max(sum((x - mx) ** 2 for x, _ in offsets), 1e-9))
        left = [y - my - slope * (x - mx) for x, y in offsets]
        print(f"frame time less trace time: drift {slope * RATE / 1000.0 * 1e6:.0f} ppm, "
              f"then {spread_text(left)}")
        if len(delays) < n * 3 // 4:
            fail(f"only {len(delays)} of {n} notes found in the stream's timeline")
        print(f"arrival less the disk driver's write of the sample: {spread_text(delays)}")
        # The pass mark: the median arrival against the audio (a buffer counted wrong moves it
        # by 93 ms), and the spread of the frame times about the trace, which JACK stamps
        # itself. The spread against the disk driver's writes is only shown: the test's own
        # polling of the stream file adds its delays to it when the machine is busy.
        delays.sort()
        median = delays[len(delays) // 2]
        spread = max(left) - min(left)
        if abs(median) > MAX_DELAY_MS or spread > MAX_SPREAD_MS:
            fail(f"the notes do not keep time with the audio: median {median:.1f} ms, "
                 f"spread about the trace {spread:.1f} ms")
        ok = True
        return 0
    finally:
        procs.end_all()
        if ok and not os.environ.get("TAVIX_E2E_KEEP"):
            shutil.rmtree(tmp, ignore_errors=True)
        else:
            print(f"files kept in {tmp}")


if __name__ == "__main__":
    sys.exit(main())
