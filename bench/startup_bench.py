"""Start-up benchmark: the time from exec until the main window is shown (mapped on the display),
the time until it shows what it holds (its first frame as it then stays: for the app the page with
the transfer card, for the bare window its background), and the resident memory 2 seconds later,
for the desktop app against a bare Qt Widgets window, measured alternately in the same run. The
frames are read from the display every few milliseconds, over the middle of the window, where the
app's page draws its transfer card. Runs under an X display (startup_bench.sh starts Xvfb).
The app's update check is sent to a closed port on 127.0.0.1: no traffic leaves the machine and no
network wait enters the figures. The verdict is the app's ratio to the bare window of the same run.

Usage: startup_bench.py APP BARE_WINDOW [RUNS]
"""

import hashlib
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


def middle_of(dpy, window):
    """A digest of what the window shows over its middle (half its width and height)."""
    geometry = window.get_geometry()
    width, height = geometry.width // 2, geometry.height // 2
    try:
        return hashlib.sha1(window.get_image(width // 2, height // 2, width, height, X.ZPixmap,
                                             0xFFFFFFFF).data).digest()
    except Exception:  # not viewable yet, or gone
        return None


def measure(program):
    """Starts the program in a fresh data folder; gives (ms until its window is mapped, ms until it
    shows the frame it keeps, MiB)."""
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
                    window = event.window
                    break
        if shown is None:
            raise RuntimeError(f"{program}: no window shown within {MAP_TIMEOUT} s")
        # Every frame until the idle time is up; the window then shows what it keeps.
        frames = []
        while time.monotonic() < shown + IDLE_SECONDS:
            frames.append((time.monotonic(), middle_of(dpy, window)))
            time.sleep(0.002)
        rss = resident_mib(process.pid)
        kept = middle_of(dpy, window)
        drawn = next((at for at, frame in frames if frame == kept), None)
        if kept is None or drawn is None:
            raise RuntimeError(f"{program}: its window did not keep one frame")
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        dpy.close()
        shutil.rmtree(data, ignore_errors=True)
    return (shown - start) * 1000, (drawn - start) * 1000, rss


def main():
    app, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    measure(bare)  # warms the file cache for both
    measure(app)
    results = {"bare": [], "app": []}
    for _ in range(runs):
        results["bare"].append(measure(bare))
        results["app"].append(measure(app))
    print(f"Start-up, median of {runs} runs (window shown after exec; its page drawn, the frame "
          f"it keeps; resident memory {IDLE_SECONDS:.0f} s later):")
    for name, label in (("bare", "bare Qt Widgets window"), ("app", "corvanta")):
        shown = [s for s, _, _ in results[name]]
        drawn = [d for _, d, _ in results[name]]
        rss = [m for _, _, m in results[name]]
        print(f"  {label:24s} shown {statistics.median(shown):7.1f} ms, drawn "
              f"{statistics.median(drawn):7.1f} ms  (min {min(drawn):.1f}, max {max(drawn):.1f})"
              f"   {statistics.median(rss):6.1f} MiB")
    medians = {name: [statistics.median(r[k] for r in results[name]) for k in range(3)]
               for name in results}
    shown_ratio = medians["app"][0] / medians["bare"][0]
    time_ratio = medians["app"][1] / medians["bare"][1]
    memory_extra = medians["app"][2] - medians["bare"][2]
    print(f"  corvanta / bare window: drawn {time_ratio:.2f}x (shown {shown_ratio:.2f}x), memory "
          f"+{memory_extra:.1f} MiB")
    # The window shows as soon as Qt can show one, and the page is built on the next turn: the
    # user waits for the page. The large libraries (exiv2, OpenSSL) are loaded when first used.
    met = time_ratio <= TIME_RATIO_TARGET and memory_extra <= MEMORY_EXTRA_TARGET_MIB
    print(f"  targets (page drawn within {TIME_RATIO_TARGET:.1f}x the bare window's time, memory "
          f"at most {MEMORY_EXTRA_TARGET_MIB:.0f} MiB more): {'met' if met else 'NOT met'}")

if __name__ == "__main__":
    main()
