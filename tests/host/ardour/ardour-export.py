#!/usr/bin/env python3
"""Ardour's own export of a session with the plug-in, held against tavik-render.

For each format, with the look-ahead on and off: a 48 kHz session with the
plug-in on a track, a file of sharp bursts on that track, exported by
ardour7-export as float. Ardour compensates the plug-in's latency, so the
export must equal what tavik-render renders from the same file with the same
settings, sample for sample at lag 0, and be as long.

usage: ardour-export.py VST3_BUNDLE LV2_BUNDLE TAVIK_RENDER
Exits 77 when Ardour or the ardour-host scripts are missing (the test command's strict mode makes
that a failure before anything is built).
"""
import array
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from ardour_home import private_ardour

here = os.path.dirname(os.path.abspath(__file__))
# The scripts that put a file on a track (Ardour 7.3's Lua cannot import headless), beside the checkout.
shared = os.environ.get("TAVIK_ARDOUR_HOST_DIR") or os.path.normpath(os.path.join(here, "..", "..", "..", "..", "shared", "ardour-host"))
RATE = 48000

# name: (steps for make-session.lua, the same settings for tavik-render)
CASES = {
    "lookahead 5 ms": ({"THRESH": "-30", "LOOKAHEAD": "5"}, ["--set", "threshold=-30", "--set", "lookahead=5ms"]),
    "no lookahead": ({"THRESH": "-30"}, ["--set", "threshold=-30"]),
}


def write_bursts(path, seconds=4):
    """Sharp bursts every 250 ms over a quiet bed: 24-bit stereo with the 44-byte header Ardour's region script reads."""
    rng = random.Random(3)
    frames = bytearray()
    for i in range(RATE * seconds):
        t = i / RATE
        envelope = 0.9 * math.exp(-((i % 12000) / RATE) / 0.03) + 0.02
        for v in (envelope * math.sin(2 * math.pi * 220 * t) + 0.01 * (rng.random() - 0.5),
                  envelope * math.sin(2 * math.pi * 331 * t) + 0.01 * (rng.random() - 0.5)):
            frames += struct.pack("<i", max(-8388608, min(8388607, round(v * 8388607))))[:3]
    header = (b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVEfmt "
              + struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 6, 6, 24) + b"data" + struct.pack("<I", len(frames)))
    with open(path, "wb") as f:
        f.write(header + frames)


def read_float_wav(path):
    """(channels, interleaved samples) of a 32-bit float WAV."""
    data = open(path, "rb").read()
    at, channels = 12, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            if (tag, bits) != (3, 32):
                raise ValueError(f"{path} is not 32-bit float")
        elif chunk == b"data":
            samples = array.array("f")
            samples.frombytes(body[:len(body) // 4 * 4])
            return channels, samples
        at += 8 + size + (size & 1)
    raise ValueError(f"{path} has no audio")


def best_lag(a, b, start=2 * RATE, count=400, reach=1100):
    """For the message only: where b lines up with a, if not at 0."""
    def difference(lag):
        return max(abs(a[(start + i + lag) * 2 + c] - b[(start + i) * 2 + c]) for i in range(count) for c in range(2))
    return min(range(-reach, reach), key=difference)


def run(args, env, log, timeout=180):
    out = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, check=False)
    log.write(out.stdout.decode("utf-8", "replace"))
    return out.returncode


def main():
    if shutil.which("ardour7-lua") is None or shutil.which("ardour7-export") is None:
        print("SKIP: Ardour 7 (ardour7-lua, ardour7-export) is not installed")
        return 77
    if not os.path.isfile(os.path.join(shared, "add-regions.py")):
        print(f"SKIP: no ardour-host scripts in {shared} (set TAVIK_ARDOUR_HOST_DIR)")
        return 77
    vst3, lv2, renderer = (os.path.abspath(a) for a in sys.argv[1:4])
    work = tempfile.mkdtemp(prefix="tavik-ardour-export-")
    log = open(os.path.join(work, "ardour.log"), "w", encoding="utf-8")
    env = private_ardour(work, vst3, lv2, log)

    source = os.path.join(work, "bursts.wav")
    write_bursts(source)
    failures = []

    for name, (steps, settings) in CASES.items():
        rendered = os.path.join(work, name.replace(" ", "-") + "-render.wav")
        if run([renderer, "--plugin", vst3, "--float", *settings, source, rendered], env, log) != 0:
            failures.append(f"tavik-render {name}")
            print(f"FAIL tavik-render {name}", flush=True)
            continue
        _, reference = read_float_wav(rendered)

        for fmt in ("VST3", "LV2"):
            case = f"{fmt} {name}"
            session = f"{fmt.lower()}-{name.replace(' ', '-')}"
            session_dir = os.path.join(work, session)
            exported = os.path.join(work, session + ".wav")
            problems = []
            try:
                log.write(f"==== {case}\n")
                if run(["ardour7-lua", os.path.join(here, "make-session.lua")],
                       dict(env, SESS_DIR=session_dir, SESS_NAME=session, PLUGTYPE=fmt, **steps), log) != 0:
                    raise RuntimeError("make-session.lua failed")
                if run([sys.executable, os.path.join(shared, "add-regions.py"), session_dir, session, "main=" + source], env, log) != 0:
                    raise RuntimeError("add-regions.py failed")
                # Ardour 7.3's exporter aborts in its own teardown now and then: a run that exits 0 counts.
                for _ in range(6):
                    if run(["ardour7-export", "-b", "float", "-o", exported, session_dir, session], env, log) == 0:
                        break
                else:
                    raise RuntimeError("ardour7-export failed six times")
                _, audio = read_float_wav(exported)
                if len(audio) != len(reference):
                    problems.append(f"exported {len(audio) // 2} frames, rendered {len(reference) // 2}")
                worst = max(abs(x - y) for x, y in zip(audio, reference))
                if worst > 1e-6:
                    problems.append(f"differs from tavik-render by {worst:.3g} at lag 0 (lines up at lag {best_lag(audio, reference)})")
            except (RuntimeError, OSError, ValueError, subprocess.TimeoutExpired) as error:
                problems.append(f"{type(error).__name__}: {error}")
            print(("ok  " if not problems else "FAIL") + f" {case}" + ("" if not problems else ": " + "; ".join(problems)), flush=True)
            if problems:
                failures.append(case)

    log.close()
    if failures:
        print(f"{len(failures)} case(s) failed; Ardour's output: {log.name}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
