#!/usr/bin/env python3
"""What the running app costs a user's machine.

Starts the benchmark tree's binary (release flags; loopback back end, isolated folders) on a private Xvfb
with capture running, and measures it beside a `sleep` process measured the same
way in the same run:
  - CPU time per minute while idle (no input) and under synthetic pointer input
    (1 kHz through XTest by default),
  - wake-ups per second (context switches of all threads, /proc/<pid>/task/*/status),
  - resident memory after start, after 30 days of seeded minutes with the month's
    read models loaded, and over a soak of constant input (growth after the event
    buffer's two minutes have filled).
The loopback back end has no web engine in the process (the page runs in a
browser), so the resident memory is the native side's alone.

Targets: idle CPU under 0.1 % of one core; no resident growth over the soak beyond
what the two-minute event buffer holds.

  bench/idle_cost.py [--seconds 60] [--soak-seconds 600] [--rate 1000] [--binary PATH]
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line (all threads).
    return (int(fields[11]) + int(fields[12])) / TICKS


def context_switches(pid):
    """Context switches so far of each thread of pid, by thread id."""
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                counts[tid] = sum(int(line.split()[1]) for line in f
                                  if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except FileNotFoundError:
            pass  # a thread that ended between the listing and the read
    return counts


def switches_between(before, after):
    """Switches during a window, thread by thread: a thread started in the window
    counts all of its own, one that ended in it is missed (so never a negative)."""
    return sum(n - before.get(tid, 0) for tid, n in after.items())


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss_kib(pid):
    return status_kib(pid, "VmRSS")


def anon_kib(pid):
    """The private, anonymous part of the resident memory: the heap and the threads'
    arenas and stacks, without the pages of the program and its libraries."""
    return status_kib(pid, "RssAnon")


def sample(pid):
    return cpu_seconds(pid), context_switches(pid)


def measure(pids, seconds):
    """CPU % of one core and wake-ups per second of each pid over `seconds`."""
    before = {p: sample(p) for p in pids}
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    out = {}
    for p in pids:
        cpu0, cs0 = before[p]
        cpu1, cs1 = sample(p)
        out[p] = ((cpu1 - cpu0) / elapsed * 100.0, switches_between(cs0, cs1) / elapsed)
    return out


class App:
    def __init__(self, binary, display, home):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
            "DISPLAY": display,
            "LANG": "C.UTF-8",
        }
        for d in ("data", "config", "runtime"):
            os.makedirs(os.path.join(home, d), mode=0o700, exist_ok=True)
        self.log = open(os.path.join(home, "app.log"), "w")
        self.proc = subprocess.Popen([binary, "--backend=loopback"], env=env,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r"^Brimcast UI: (http://127\.0\.0\.1:(\d+))/\?token=([0-9a-f]{32})$", line.strip())
        if not m:
            raise SystemExit(f"no start line from the binary: {line!r}")
        self.origin, self.token = m.group(1), m.group(3)

    def invoke(self, cmd, args=None, timeout=600):
        body = json.dumps({"cmd": cmd, "args": args or {}, "label": "main"}).encode()
        req = urllib.request.Request(self.origin + "/ipc/invoke", data=body, method="POST", headers={
            "Authorization": "Bearer " + self.token,
            "Content-Type": "application/json",
            "Origin": self.origin,
        })
        with urllib.request.urlopen(req, timeout=timeout) as res:
            reply = json.loads(res.read())
        if not reply.get("ok"):
            raise SystemExit(f"{cmd} failed: {reply.get('error')}")
        return reply.get("value")

    def stop(self):
        try:
            self.invoke("quit_brimcast", timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(r)
    return proc, ":" + number.decode().strip()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "bench", "src", "brimcast"))
    ap.add_argument("--injector", default=os.path.join(ROOT, "build", "bench", "bench", "brimcast_pointer_injector"))
    ap.add_argument("--seconds", type=float, default=60, help="length of the idle and the input measurement")
    ap.add_argument("--soak-seconds", type=float, default=600, help="length of the constant-input soak")
    ap.add_argument("--rate", type=float, default=1000, help="synthetic pointer events per second")
    ap.add_argument("--days", type=int, default=30, help="days of minutes to seed")
    a = ap.parse_args()
    for tool in (a.binary, a.injector):
        if not os.access(tool, os.X_OK):
            raise SystemExit(f"missing {tool}: build the benchmark tree first (scripts/bench does)")

    home = tempfile.mkdtemp(prefix="brimcast-idle-")
    xvfb, display = start_xvfb()
    app = None
    sleeper = subprocess.Popen(["sleep", "100000"])
    try:
        app = App(a.binary, display, home)
        pid = app.proc.pid
        # Onboarded with input access, so capture runs as it does for a user.
        app.invoke("set_setting", {"key": "onboarding_complete", "value": "true"})
        app.invoke("refresh_permissions")
        time.sleep(2)
        rss_start = rss_kib(pid)

        print(f"idle-cost: measuring {a.seconds:.0f} s idle ...", flush=True)
        idle = measure([pid, sleeper.pid], a.seconds)

        print(f"idle-cost: measuring {a.seconds:.0f} s at {a.rate:.0f} Hz pointer input ...", flush=True)
        inj = subprocess.Popen([a.injector, str(a.rate), str(a.seconds)], env={**os.environ, "DISPLAY": display},
                               stdout=subprocess.PIPE, text=True)
        busy = measure([pid, sleeper.pid], a.seconds)
        moves = int(inj.communicate()[0].strip() or 0)

        print(f"idle-cost: soaking {a.soak_seconds:.0f} s of constant input ...", flush=True)
        inj = subprocess.Popen([a.injector, str(a.rate), str(a.soak_seconds)], env={**os.environ, "DISPLAY": display},
                               stdout=subprocess.DEVNULL)
        soak = []
        t0 = time.monotonic()
        while inj.poll() is None:
            soak.append((time.monotonic() - t0, rss_kib(pid), anon_kib(pid)))
            time.sleep(min(10.0, max(1.0, a.soak_seconds / 60)))
        inj.wait()
        # Growth counts from the moment the two-minute event buffer is full.
        filled = [(r, anon) for t, r, anon in soak if t >= min(120.0, a.soak_seconds / 2)]
        growth, anon_growth = ((filled[-1][0] - filled[0][0], filled[-1][1] - filled[0][1])
                               if len(filled) >= 2 else (0, 0))

        print(f"idle-cost: seeding {a.days} days of minutes ...", flush=True)
        app.invoke("seed_feature_minutes", {"count": a.days * 24 * 60})
        for cmd in ("get_cognitive_load_history", "get_dashboard_timeline"):
            try:
                app.invoke(cmd, {"range": "month"})
            except SystemExit as e:
                print(f"idle-cost: {e}", flush=True)
        app.invoke("get_dashboard_state")
        rss_data = rss_kib(pid)

        ref_idle = idle[sleeper.pid]
        print()
        print(f"{'':34}{'brimcast':>12}{'sleep':>12}")
        print(f"{'idle CPU, % of one core':34}{idle[pid][0]:12.3f}{ref_idle[0]:12.3f}   target < 0.1")
        print(f"{'idle CPU s per minute':34}{idle[pid][0] * 0.6:12.3f}{ref_idle[0] * 0.6:12.3f}")
        print(f"{'idle wake-ups per second':34}{idle[pid][1]:12.1f}{ref_idle[1]:12.1f}")
        print(f"{'input CPU, % of one core':34}{busy[pid][0]:12.3f}{busy[sleeper.pid][0]:12.3f}"
              f"   ({moves / a.seconds:.0f} moves/s)")
        print(f"{'input CPU s per minute':34}{busy[pid][0] * 0.6:12.3f}{busy[sleeper.pid][0] * 0.6:12.3f}")
        print(f"{'input wake-ups per second':34}{busy[pid][1]:12.1f}{busy[sleeper.pid][1]:12.1f}")
        print(f"{'resident after start, MiB':34}{rss_start / 1024:12.1f}{rss_kib(sleeper.pid) / 1024:12.1f}")
        label = f"resident, {a.days} days + month view, MiB"
        print(f"{label:34}{rss_data / 1024:12.1f}")
        print(f"{'resident growth over soak, KiB':34}{growth:12d}   target: none beyond the event buffer")
        print(f"{'  of it anonymous (heap), KiB':34}{anon_growth:12d}   (the rest: library pages read in)")
        ok_idle = idle[pid][0] < 0.1
        print(f"\nidle-cost: idle CPU target {'met' if ok_idle else 'MISSED'}")
        # The store's page cache (SQLite's default, about 2 MiB) fills as a minute is
        # stored and scored every minute: that much growth is allowed, no more.
        page_cache_kib = 2048
        ok_soak = anon_growth <= page_cache_kib
        print(f"idle-cost: resident growth target {'met' if ok_soak else 'MISSED'}"
              f" ({anon_growth} KiB of heap, up to {page_cache_kib} for the store's page cache)")
    finally:
        if app:
            app.stop()
        sleeper.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
