"""Ardour with a home of its own, for the tests that run it headless."""
import os
import subprocess


def private_ardour(work, vst3, lv2, log):
    """The environment for Ardour's tools with a home in work: its configuration, its
    plug-in cache and the user presets stay there, with the VST3 linked into ~/.vst3
    and scanned (Ardour lists a VST3 only once scanned) and the LV2 on LV2_PATH."""
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".vst3"))
    linked = os.path.join(home, ".vst3", os.path.basename(vst3))
    os.symlink(os.path.abspath(vst3), linked)
    # The user presets Ardour saves for an LV2 are bundles in ~/.lv2, found through LV2_PATH.
    env = dict(os.environ, HOME=home, LD_LIBRARY_PATH="/usr/lib/ardour7",
               LV2_PATH=os.path.join(home, ".lv2") + ":" + os.path.dirname(os.path.abspath(lv2)) + ":/usr/lib/lv2",
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-v", linked],
                   env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, check=False)
    return env
