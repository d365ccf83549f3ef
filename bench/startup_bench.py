"""Start-up benchmark: the time from exec until the main window is shown (mapped on the display),
and the resident memory 2 seconds later, for the desktop app against a bare Qt Widgets window,
measured alternately in the same run. Runs under an X display (startup_bench.sh starts Xvfb).
The app's update check is sent to a closed port on 127.0.0.1: no traffic leaves the machine and no
network wait enters the figures. The verdict is the app's ratio to the bare window of the same run.

Usage: startup_bench.py APP BARE_WINDOW [RUNS]
"""

import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay

IDLE_SECONDS = 2.0
TIME_RATIO_TARGET = 1.3
MEMORY_EXTRA_TARGET_MIB = 15.0
MAP_TIMEOUT = 30.0


def window_pid(dpy, window):
    prop = window.get_full_property(dpy.intern_atom("_NET_WM_PID"), X.AnyPropertyType)
    return prop.value[0] if prop and len(prop.value) else None


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def closed_loopback_url():
    """An address on 127.0.0.1 whose port was free a moment ago: a connection is refused at once."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    return f"http://127.0.0.1:{port}/latest.json"


UPDATE_URL = closed_loopback_url()


def measure(program):
    """Starts the program in a fresh data folder; gives (ms until its window is mapped, MiB)."""
    data = tempfile.mkdtemp(prefix="corvanta-startup-")
    os.chmod(data, 0o700)
    env = dict(os.environ, APPDATA=data, XDG_CONFIG_HOME=os.path.join(data, "config"),
               XDG_RUNTIME_DIR=data, QT_QPA_PLATFORM="xcb", CORVANTA_UPDATE_URL=UPDATE_URL)
    dpy = xdisplay.Display()
    dpy.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    dpy.sync()
    start = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    shown = None
    try:
        deadline = start + MAP_TIMEOUT
        while shown is None and time.monotonic() < deadline:
            if not dpy.pending_events():
                select.select([dpy.fileno()], [], [], 0.05)
            while dpy.pending_events():
                event = dpy.next_event()
                if event.type == X.MapNotify and window_pid(dpy, event.window) == process.pid:
                    shown = time.monotonic()
                    break
        if shown is None:
            raise RuntimeError(f"{program}: no window shown within {MAP_TIMEOUT} s")
        time.sleep(IDLE_SECONDS)
        rss = resident_mib(process.pid)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        dpy.close()
        shutil.rmtree(data, ignore_errors=True)
    return (shown - start) * 1000, rss


def main():
    app, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    measure(bare)  # warms the file cache for both
    measure(app)
    results = {"bare": [], "app": []}
    for _ in range(runs):
        results["bare"].append(measure(bare))
        results["app"].append(measure(app))
    print(f"Start-up, median of {runs} runs (window shown after exec; resident memory "
          f"{IDLE_SECONDS:.0f} s later):")
    for name, label in (("bare", "bare Qt Widgets window"), ("app", "corvanta")):
        times = [t for t, _ in results[name]]
        rss = [m for _, m in results[name]]
        print(f"  {label:24s} {statistics.median(times):7.1f} ms  (min {min(times):.1f}, "
              f"max {max(times):.1f})   {statistics.median(rss):6.1f} MiB")
    medians = {name: (statistics.median(t for t, _ in results[name]),
                      statistics.median(m for _, m in results[name])) for name in results}
    time_ratio = medians["app"][0] / medians["bare"][0]
    memory_extra = medians["app"][1] - medians["bare"][1]
    print(f"  corvanta / bare window: time {time_ratio:.2f}x, memory +{memory_extra:.1f} MiB")
    # The window shows as soon as Qt can show one: what it holds is built on the next turn, and the
    # large libraries (exiv2, OpenSSL) are loaded when first used.
    met = time_ratio <= TIME_RATIO_TARGET and memory_extra <= MEMORY_EXTRA_TARGET_MIB
    print(f"  targets (time <= {TIME_RATIO_TARGET:.1f}x the bare window, memory at most "
          f"{MEMORY_EXTRA_TARGET_MIB:.0f} MiB more): {'met' if met else 'NOT met'}")

if __name__ == "__main__":
    main()
