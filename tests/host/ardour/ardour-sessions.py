#!/usr/bin/env python3
"""Sessions made, saved and reopened in Ardour itself, headless.

For each format and each thing a user does (a preset and a tweak, a preset
alone, one preset then another, a tweak with no preset, the key switched on
and routed, a user preset saved and loaded through Ardour's own menu), the
session is made and saved in one Ardour process, then reopened twice, each time
in a new process that saves it again. Each reopening must save the same state
back and name the same preset, and Ardour must show the saved values (the
VST3's controls; Ardour 7.3 shows no values for an LV2's parameters).

usage: ardour-sessions.py VST3_BUNDLE LV2_BUNDLE [CASE...]
Exits 77 when Ardour is not installed (the test command's strict mode makes
that a failure before anything is built).
"""
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from ardour_home import private_ardour

here = os.path.dirname(os.path.abspath(__file__))
LV2_URI_PREFIX = "property-"

# name: (environment for make-session.lua, expected threshold in dB, the preset Ardour names
# ({format: name} where the formats differ), other controls expected)
CASES = {
    "preset-then-tweak": ({"PRESET": "Drum Bus Punch", "THRESH": "-33"}, -33.0, "Drum Bus Punch", {}),
    "preset-alone": ({"PRESET": "Drum Bus Punch"}, -15.0, "Drum Bus Punch", {}),
    "preset-then-another": ({"PRESET": "Drum Bus Punch", "PRESET2": "Steady Bass"}, -12.0, "Steady Bass", {}),
    "tweak-no-preset": ({"THRESH": "-33"}, -33.0, "", {}),
    "key-on": ({"PRESET": "Steady Bass", "THRESH": "-27", "KEYON": "1"}, -27.0, "Steady Bass", {"keyInput": 1.0}),
    # Headless Ardour cannot load a VST3 preset file (see make-session.lua): the VST3's is saved only.
    # The insert copied to the "key" track as Ardour's copy and paste of a processor does: its saved
    # XML under new IDs (and, for the LV2, its state folder), restored on reopening.
    "copied-to-another-track": ({"PRESET": "Drum Bus Punch", "THRESH": "-33", "COPY": "key"}, -33.0, "Drum Bus Punch", {}),
    "user-preset": ({"PRESET": "Drum Bus Punch", "THRESH": "-33", "USERPRESET": "My Punch"}, -33.0,
                    {"VST3": "Drum Bus Punch", "LV2": "My Punch"}, {}),
    # The look-ahead's latency comes back with the session, and a preset after it leaves it alone.
    "lookahead": ({"LOOKAHEAD": "5", "PRESET": "Drum Bus Punch", "THRESH": "-33"}, -33.0, "Drum Bus Punch", {"lookahead": 5.0}),
}

# The VST3's controls as Ardour shows them (normalised), in the parameter's units.
VST3_CONTROLS = {
    "keyInput": ("External Key", lambda v: v),
    "lookahead": ("Lookahead", lambda v: 20.0 * v * v),  # 0..20 ms, 5 ms at the centre
}
LOOKAHEAD_LATENCY = 960  # 20 ms at the sessions' 48 kHz


def juce_state_xml(state_bytes):
    """The XML inside the framework's binary state: 'VC2!', a length, the text."""
    # Ardour keeps the VST3's component state inside a preset file's frame.
    at = state_bytes.find(b"VC2!")
    if at < 0:
        raise ValueError("no state block")
    state_bytes = state_bytes[at:]
    length = int.from_bytes(state_bytes[4:8], "little")
    return state_bytes[8:8 + length].rstrip(b"\0").decode("utf-8")


def decode_juce_base64(text):
    """The framework's own base64 (MemoryBlock::toBase64Encoding) that the LV2 state holds."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    size, body = text.split(".", 1)
    out = bytearray(int(size))
    pos = 0
    for ch in body:
        v = table.index(ch)
        for b in range(6):
            if (v >> b) & 1 and (pos + b) // 8 < len(out):
                out[(pos + b) // 8] |= 1 << ((pos + b) % 8)
        pos += 6
    return bytes(out)


def saved_states(session_dir, snapshot, fmt):
    """Each instance's parameters as the snapshot holds them: {route: {id: value}}, plus the program attribute."""
    tree = ET.parse(os.path.join(session_dir, snapshot + ".ardour"))
    states = {}
    for route in tree.getroot().iter("Route"):
        for proc in route.iter("Processor"):
            if proc.get("name") != "Ostrawerk Tavik":
                continue
            if fmt == "VST3":
                chunk = proc.find(".//vst3/chunk")
                xml = juce_state_xml(base64.b64decode(chunk.text))
            else:
                lv2 = proc.find(".//lv2")
                state_dir = os.path.join(session_dir, "plugins", proc.get("id"), lv2.get("state-dir"))
                ttl = open(os.path.join(state_dir, "state.ttl"), encoding="utf-8").read()
                xml = juce_state_xml(decode_juce_base64(re.search(r'StateString> "([^"]+)"', ttl).group(1)))
            root = ET.fromstring(xml)
            params = {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}
            params["@program"] = root.get("program", "")
            states[route.get("name")] = params
    return states


def copy_insert(session_dir, snapshot, to_route):
    """Copies the plug-in's insert on "main" to another route of the saved session, with fresh IDs."""
    path = os.path.join(session_dir, snapshot + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    routes = {r.get("name"): r for r in root.iter("Route")}
    source = next(p for p in routes["main"].iter("Processor") if p.get("name") == "Ostrawerk Tavik")
    copy = ET.fromstring(ET.tostring(source))
    next_id = int(root.get("id-counter"))
    renamed = {}
    for element in copy.iter():
        if element.get("id") is not None:
            renamed[element.get("id")] = str(next_id)
            element.set("id", str(next_id))
            next_id += 1
    root.set("id-counter", str(next_id))
    target = routes[to_route]
    # Before the route's own fader and meter, as a pre-fader insert.
    processors = list(target)
    at = next(i for i, child in enumerate(processors) if child.tag == "Processor" and child.get("type") == "amp")
    target.insert(at, copy)
    tree.write(path, encoding="UTF-8", xml_declaration=True)
    old_state = os.path.join(session_dir, "plugins", source.get("id"))
    if os.path.isdir(old_state):
        shutil.copytree(old_state, os.path.join(session_dir, "plugins", renamed[source.get("id")]))


def run_ardour(script, env, log):
    out = subprocess.run(["ardour7-lua", os.path.join(here, script)], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=180, check=False)
    text = out.stdout.decode("utf-8", "replace")
    log.write(text)
    if out.returncode != 0:
        raise RuntimeError(f"{script} exited {out.returncode}")
    return text


def shown(output, fmt):
    """What Ardour shows for each instance: {route: (preset label, {control id: value in the parameter's units})}."""
    result = {}
    for line in output.splitlines():
        parts = line.split("|")
        if parts[0] == "last_preset" and len(parts) >= 2:
            result.setdefault(parts[1], ["", {}])[0] = parts[2] if len(parts) > 2 else ""
        elif parts[0] == "latency" and len(parts) == 3:
            result.setdefault(parts[1], ["", {}])[1]["(latency)"] = int(parts[2])
        elif parts[0] == "ctrl" and len(parts) == 4:
            route, name, value = parts[1], parts[2], float(parts[3])
            if fmt == "LV2":
                if not name.startswith(LV2_URI_PREFIX):
                    continue
                name = name.rsplit(":", 1)[-1]
            result.setdefault(route, ["", {}])[1][name] = value
    return result


def main():
    if shutil.which("ardour7-lua") is None:
        print("SKIP: Ardour 7 (ardour7-lua) is not installed")
        return 77
    vst3, lv2 = os.path.normpath(sys.argv[1]), os.path.normpath(sys.argv[2])
    wanted = sys.argv[3:] or list(CASES)
    failures = []
    work = tempfile.mkdtemp(prefix="tavik-ardour-")
    log = open(os.path.join(work, "ardour.log"), "w", encoding="utf-8")
    env = private_ardour(work, vst3, lv2, log)

    for fmt in ("VST3", "LV2"):
        for name in wanted:
            steps, threshold_db, preset, others = CASES[name]
            preset = preset[fmt] if isinstance(preset, dict) else preset
            case = f"{fmt} {name}"
            session = f"{fmt.lower()}-{name}"
            session_dir = os.path.join(work, session)
            try:
                log.write(f"==== {case}\n")
                make_env = {k: v for k, v in steps.items() if k != "COPY"}
                made = run_ardour("make-session.lua", dict(env, SESS_DIR=session_dir, SESS_NAME=session, PLUGTYPE=fmt, **make_env), log)
                if "COPY" in steps:
                    copy_insert(session_dir, session, steps["COPY"])
                first = saved_states(session_dir, session, fmt)
                instances = sorted(first)
                problems = []
                named = re.findall(r"^last_preset: (.*)$", made, re.MULTILINE)
                if named != [preset]:
                    problems.append(f"Ardour named the preset {named} when saving")
                if instances != sorted(["main"] + ([steps["COPY"]] if "COPY" in steps else [])):
                    problems.append(f"the session holds the plug-in on {instances}")
                if abs(first["main"]["threshold"] - threshold_db) > 0.01:
                    problems.append(f"saved threshold {first['main']['threshold']} dB")
                snapshot = session
                for reopening in (1, 2):
                    out_snapshot = f"reopened{reopening}"
                    output = run_ardour("read-session.lua", dict(env, SESS_DIR=session_dir, SNAP_IN=snapshot, SNAP_OUT=out_snapshot), log)
                    seen = shown(output, fmt)
                    again = saved_states(session_dir, out_snapshot, fmt)
                    for route in instances:
                        label, controls = seen.get(route, ["?", {}])
                        # Ardour 7.3 keeps no value of an LV2's parameter (patch property) controls
                        # across a reopen, and takes none from the plug-in's reports into them: they
                        # read 0 whatever the plug-in holds. The LV2 is held to the state it saves back.
                        if fmt == "VST3":
                            host_threshold = controls.get("Threshold", -1) * 40 - 40
                            if abs(host_threshold - threshold_db) > 0.01:
                                problems.append(f"reopened {reopening}: Ardour shows threshold {host_threshold} on {route}")
                        if label != preset:
                            problems.append(f"reopened {reopening}: Ardour names the preset {label!r} on {route}")
                        for control, value in others.items():
                            if fmt == "VST3":
                                name, to_units = VST3_CONTROLS[control]
                                got = to_units(controls[name]) if name in controls else None
                            else:
                                got = again.get(route, {}).get(control)
                            if got is None or abs(got - value) > 1e-4:
                                problems.append(f"reopened {reopening}: {control} is {got} on {route}")
                        latency = LOOKAHEAD_LATENCY if others.get("lookahead", 0.0) > 0.0 else 0
                        if controls.get("(latency)") != latency:
                            problems.append(f"reopened {reopening}: Ardour has latency {controls.get('(latency)')} on {route}, not {latency}")
                    for route in instances:
                        if again.get(route) != first[route]:
                            changed = sorted(k for k in first[route] if again.get(route, {}).get(k) != first[route][k])
                            problems.append(f"reopened {reopening}: {route} saved back otherwise: {changed} "
                                            f"(threshold {again.get(route, {}).get('threshold')})")
                    snapshot = out_snapshot
            except (RuntimeError, OSError, ValueError, KeyError, AttributeError, StopIteration, subprocess.TimeoutExpired) as error:
                problems = [f"{type(error).__name__}: {error}"]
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
