#!/usr/bin/env python3
"""What the running app costs a user's machine.

Starts the benchmark tree's binary (release flags, isolated folders) on a private
Xvfb with capture running, and measures it beside a `sleep` process measured the
same way in the same run. CPU time comes from /proc/<pid>/task/<tid>/schedstat
(nanoseconds), sampled often enough that threads which end during a measurement
still count; wake-ups are context switches per second, thread by thread.

Loopback back end (no web engine in the process, so the native side alone):
  - CPU while idle and under synthetic pointer input (1 kHz through XTest),
  - resident memory after start, after 30 days of seeded minutes with the month's
    read models loaded, and over a soak of constant input,
  - capture cost: once the two-minute event buffer has filled during the soak, the
    app's CPU beside a bare RECORD client (bench/record_floor.cpp) that enables the
    same record context on the same display and only counts the same stream.
Gtk back end, docked in trayer (the app and every process it started, WebKit's web
and network processes included), each state measured for --gtk-seconds:
  - after an onboarded start with the main window hidden, as at a login start,
  - after a second launch showed the dashboard and a window manager's close request
    hid it again,
  - after hovering the tray icon showed the popover and leaving hid it,
  - after the dashboard, shown again, showed a demo scenario (chosen in its dialog)
    in each of its history ranges and was closed,
with --gtk-days of seeded minutes in the store (seeded once, copied for every start;
--store-dir keeps it between runs), and for each state the resident memory of the
whole tree as its total PSS (/proc/<pid>/smaps_rollup: a page shared by several
processes counts in part to each), read after the state's settle time and two
minutes after its window was hidden, beside its anonymous part and what the tree
holds alone (as root, from pagemap: its page frames counted once, which other
programs mapping the same libraries do not move); and the time from a second launch
to the dashboard's first painted picture and to its complete one. Then fresh starts
on the same store (--paint-trials), taking turns with an older build where one is
named (--baseline-binary): the login start's total PSS once settled, the first paint
of the first show, and the first paint of showing the window again after it was hidden
for --reshow-after seconds. bench/memory_map.py tells where a process's memory is.

Targets: idle CPU under 0.1 % of one core (loopback idle, and each gtk state);
capture at most 1.3 x the bare client; no resident growth over the soak beyond what
the two-minute event buffer holds; two minutes after the last window was hidden, a
total PSS at most 1.3 x that of the login start that never showed a window, read at
the same age (two minutes after the start). Beside an older build, with the medians
of the trials: a login start's total PSS not above the older build's, and the first
paint of a window shown again, first painted and complete, at most 1.2 x the older
build's.

  bench/idle_cost.py [--seconds 60] [--soak-seconds 600] [--rate 1000] [--binary PATH]
                     [--gtk-seconds 120] [--gtk-days 30] [--no-gtk] [--paint-trials 3]
                     [--reshow-after 30] [--baseline-binary PATH] [--store-dir PATH]
"""
import argparse
import array
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "bench", "bench")

# Window sizes of the onboarded main window and of the tray popover.
MAIN_WINDOW = ("1280", "780")
POPOVER = ("408", "368")
# The demo scenario the benchmark chooses ("Day 30 - Full data", the richest): its
# place in the scenarios dialog, counted in Tab presses from the first choice.
DEMO_SCENARIO_TABS = 8
# The history range buttons of the dashboard, in main-window coordinates.
RANGE_BUTTONS = {"day": (499, 143), "week": (551, 143), "month": (610, 143)}


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None  # a thread or process that ended between listing and reading


def descendants(pid):
    """pid and every process started under it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_text(f"/proc/{entry}/stat")
            if stat:
                parent = int(stat.rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
    out = [pid]
    for p in out:
        out.extend(children.get(p, []))
    return out


def thread_readings(pids):
    """{(pid, tid): (process name, thread name, CPU ns, context switches)}."""
    out = {}
    for pid in pids:
        name = (read_text(f"/proc/{pid}/comm") or "?").strip()
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            base = f"/proc/{pid}/task/{tid}"
            schedstat, status, comm = read_text(base + "/schedstat"), read_text(base + "/status"), read_text(base + "/comm")
            if not (schedstat and status and comm):
                continue
            switches = sum(int(line.split()[1]) for line in status.splitlines()
                           if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            out[(pid, int(tid))] = (name, comm.strip(), int(schedstat.split()[0]), switches)
    return out


class Sampler:
    """Keeps the newest reading of every thread of some process trees, taken every
    `interval` seconds, also of threads that have ended since: a measurement then
    counts a short-lived thread (a JIT or GC helper) up to its last reading."""

    def __init__(self, roots, interval=1.0):
        self.roots = list(roots)
        self.interval = interval
        self.latest = {}
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.sample()
        self.thread.start()

    def sample(self):
        pids = [p for root in self.roots for p in descendants(root)]
        readings = thread_readings(pids)
        with self.lock:
            self.latest.update(readings)
            return dict(self.latest)

    def _run(self):
        while not self.stopping.wait(self.interval):
            self.sample()

    def stop(self):
        self.stopping.set()
        self.thread.join()


class Window:
    """CPU and wake-ups of each thread between two readings of a sampler."""

    def __init__(self, sampler, seconds):
        before = sampler.sample()
        start, self.wall_start = time.monotonic(), time.time()
        time.sleep(seconds)
        after = sampler.sample()
        self.elapsed = time.monotonic() - start
        self.wall_end = time.time()
        self.threads = {}
        for key, (proc, name, ns, switches) in after.items():
            _, _, ns0, switches0 = before.get(key, (proc, name, 0, 0))  # a new thread counts whole
            self.threads[key] = (proc, name, ns - ns0, switches - switches0)

    def cpu_percent(self, pids=None):
        ns = sum(t[2] for key, t in self.threads.items() if pids is None or key[0] in pids)
        return ns / self.elapsed / 1e9 * 100.0

    def wakeups(self, pids=None):
        return sum(t[3] for key, t in self.threads.items() if pids is None or key[0] in pids) / self.elapsed

    def quarter_hours(self):
        """How many quarter hours of the wall clock began within the window: the day
        history's slot in progress moves on then, and the dashboard is drawn anew."""
        return int(self.wall_end // 900) - int(self.wall_start // 900)

    def by_thread(self, pids):
        """[(process, thread, CPU %, wake-ups/s)], threads of one name summed, busiest first."""
        groups = {}
        for (pid, _), (proc, name, ns, switches) in self.threads.items():
            if pid in pids:
                ns0, sw0, n0 = groups.get((proc, name), (0, 0, 0))
                groups[(proc, name)] = (ns0 + ns, sw0 + switches, n0 + 1)
        rows = [(proc, f"{name} x{n}" if n > 1 else name, ns / self.elapsed / 1e9 * 100.0, sw / self.elapsed)
                for (proc, name), (ns, sw, n) in groups.items() if ns > 0 or sw > 0]
        return sorted(rows, key=lambda r: (-r[2], -r[3]))


def status_kib(pid, field):
    for line in (read_text(f"/proc/{pid}/status") or "").splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def rss_kib(pid):
    return status_kib(pid, "VmRSS")


def anon_kib(pid):
    """The private, anonymous part of the resident memory: the heap and the threads'
    arenas and stacks, without the pages of the program and its libraries."""
    return status_kib(pid, "RssAnon")


def pss_kib(pid):
    """(PSS, its anonymous part) of a process in KiB: the proportional set size is its
    resident pages, each shared page divided among the processes that map it; the
    anonymous part (heaps, the script engine's, the drawing's) is the process's own,
    while its share of library pages moves with what else runs on the machine."""
    fields = {}
    for line in (read_text(f"/proc/{pid}/smaps_rollup") or "").splitlines():
        key, _, value = line.partition(":")
        if key in ("Pss", "Pss_Anon"):
            fields[key] = int(value.split()[0])
    return fields.get("Pss", 0), fields.get("Pss_Anon", 0)


def pss_by_process(pids):
    """{process name: (PSS, anonymous PSS) in KiB} of a process tree (the app,
    WebKit's web and network processes)."""
    out = {}
    for pid in pids:
        name = (read_text(f"/proc/{pid}/comm") or "?").strip()
        pss, anon = pss_kib(pid)
        total, total_anon = out.get(name, (0, 0))
        out[name] = (total + pss, total_anon + anon)
    return out


PAGE_KIB = os.sysconf("SC_PAGE_SIZE") // 1024
PRIVATE_ANON = ("", "[heap]", "[stack]")


def alone_kib(pids):
    """The tree's resident memory as if nothing else ran on the machine, KiB: its
    private anonymous pages, plus every other page frame it maps counted once, however
    many of its processes map it. PSS splits a library's pages with every process
    that maps the same library, so it rises and falls with other programs starting
    and ending; this does not. The frames come from /proc/<pid>/pagemap, which shows
    them to root only: None otherwise."""
    frames, anon = set(), 0
    for pid in pids:
        try:
            pagemap = os.open(f"/proc/{pid}/pagemap", os.O_RDONLY)
        except OSError:
            continue
        try:
            span = None
            for line in (read_text(f"/proc/{pid}/smaps") or "").splitlines():
                head = line.split(None, 5)
                if "-" in head[0] and not head[0].endswith(":"):
                    start, end = (int(x, 16) for x in head[0].split("-"))
                    span = (start, end, head[5].strip() if len(head) > 5 else "")
                elif head[0] == "Rss:" and span and int(head[1]) > 0:
                    start, end, name = span
                    if name in PRIVATE_ANON:
                        anon += int(head[1])
                        continue
                    entries = array.array("Q")
                    try:
                        entries.frombytes(os.pread(pagemap, (end - start) // (PAGE_KIB * 1024) * 8,
                                                   start // (PAGE_KIB * 1024) * 8))
                    except OSError:
                        continue  # [vsyscall], or a mapping gone meanwhile
                    present = [e & ((1 << 55) - 1) for e in entries if e >> 63]
                    if present and not any(present):
                        return None  # frame numbers hidden: not root
                    frames.update(present)
        finally:
            os.close(pagemap)
    return anon + len(frames) * PAGE_KIB


class PssReading:
    """The PSS of a process tree (and its size alone), read once on a thread of its
    own `delay` seconds from now, while a measurement window sleeps."""

    def __init__(self, pids, delay=0.0):
        self.value = self.alone = None
        self.timer = threading.Timer(max(0.0, delay), self._read, [pids])
        self.timer.start()

    def _read(self, pids):
        tree = pids()
        self.value = pss_by_process(tree)
        self.alone = alone_kib(tree)

    def result(self):
        self.timer.join()
        return self


def user_env(home, display):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "DISPLAY": display,
        "LANG": "C.UTF-8",
        # The desktop as GTK finds it under Xvfb: X11, no accessibility bus.
        "GDK_BACKEND": "x11",
        "NO_AT_BRIDGE": "1",
    }
    # The web engine's own knobs pass through, for trying one out beside the others.
    env.update({k: v for k, v in os.environ.items() if k.startswith(("JSC_", "WEBKIT_"))})
    for d in ("data", "config", "runtime", "cache"):
        os.makedirs(os.path.join(home, d), mode=0o700, exist_ok=True)
    return env


class LoopbackApp:
    def __init__(self, binary, display, home, log_name="app.log"):
        self.log = open(os.path.join(home, log_name), "w")
        self.proc = subprocess.Popen([binary, "--backend=loopback"], env=user_env(home, display),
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

    def onboard(self):
        """Onboarded with input access, so capture runs as it does for a user."""
        self.invoke("set_setting", {"key": "onboarding_complete", "value": "true"})
        self.invoke("refresh_permissions")

    def stop(self):
        try:
            self.invoke("quit_brimcast", timeout=10)
        except Exception:
            pass
        stop_process(self.proc)


def stop_process(proc, timeout=10):
    if proc.poll() is None:
        try:
            proc.wait(timeout=timeout)
            return
        except subprocess.TimeoutExpired:
            pass
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def start_xvfb(size):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp",
                             "-noreset"],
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


def tool(name):
    path = os.path.join(BENCH, name)
    if not os.access(path, os.X_OK):
        raise SystemExit(f"missing {path}: build the benchmark tree first (scripts/bench does)")
    return path


def on_display(display):
    """The environment of a helper program that works on the display."""
    return {**os.environ, "DISPLAY": display}


def run(args, display, timeout=90):
    """Runs a helper on the display; its standard output, or an exit on failure."""
    res = subprocess.run(args, env=on_display(display), capture_output=True, text=True, timeout=timeout)
    if res.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed ({res.returncode}): {res.stderr.strip()}")
    return res.stdout


def verdict(ok):
    return "met" if ok else "MISSED"


def print_threads(window, pids, indent="    ", limit=12):
    for proc, name, cpu, wakes in window.by_thread(pids)[:limit]:
        print(f"{indent}{proc + ' / ' + name:44}{cpu:9.4f} %{wakes:9.2f} wake-ups/s")


# ---------------------------------------------------------------------------
# Loopback back end


def loopback_section(a):
    injector, floor_tool = tool("brimcast_pointer_injector"), tool("brimcast_record_floor")
    home = tempfile.mkdtemp(prefix="brimcast-idle-")
    xvfb, display = start_xvfb("1280x1024x24")
    app = None
    sleeper = subprocess.Popen(["sleep", "100000"])
    floor = None
    try:
        app = LoopbackApp(a.binary, display, home)
        pid = app.proc.pid
        app.onboard()
        time.sleep(2)
        rss_start = rss_kib(pid)
        sampler = Sampler([pid, sleeper.pid])

        print(f"idle-cost: loopback, measuring {a.seconds:.0f} s idle ...", flush=True)
        idle = Window(sampler, a.seconds)

        print(f"idle-cost: loopback, measuring {a.seconds:.0f} s at {a.rate:.0f} Hz pointer input ...", flush=True)
        inj = subprocess.Popen([injector, str(a.rate), str(a.seconds)], env=on_display(display),
                               stdout=subprocess.PIPE, text=True)
        busy = Window(sampler, a.seconds)
        moves = int(inj.communicate()[0].strip() or 0)

        # The soak doubles as the capture measurement: from the moment the two-minute
        # buffer is full, the app and the bare client see the same stream.
        warm = min(150.0, a.soak_seconds / 2)
        print(f"idle-cost: soaking {a.soak_seconds:.0f} s of constant input, the bare RECORD client beside it ...",
              flush=True)
        floor = subprocess.Popen([floor_tool, str(a.soak_seconds + 30)], env=on_display(display),
                                 stdout=subprocess.PIPE, text=True)
        time.sleep(1)  # the client's context is enabled before the stream starts
        inj = subprocess.Popen([injector, str(a.rate), str(a.soak_seconds)], env=on_display(display),
                               stdout=subprocess.DEVNULL)
        capture_sampler = Sampler([pid, floor.pid])
        soak = []
        # Measured on a thread of its own, so the resident readings go on meanwhile.
        captured, capture_thread = [], None
        t0 = time.monotonic()
        while inj.poll() is None:
            t = time.monotonic() - t0
            soak.append((t, rss_kib(pid), anon_kib(pid)))
            if capture_thread is None and t >= warm:
                remaining = a.soak_seconds - t - 2
                if remaining >= 10:
                    capture_thread = threading.Thread(
                        target=lambda s=remaining: captured.append(Window(capture_sampler, s)))
                    capture_thread.start()
            time.sleep(min(10.0, max(1.0, a.soak_seconds / 60)))
        inj.wait()
        if capture_thread:
            capture_thread.join()
        capture = captured[0] if captured else None
        capture_sampler.stop()
        floor.terminate()
        floor.wait()
        floor_pid = floor.pid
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
        sampler.stop()

        me, ref = {pid}, {sleeper.pid}
        print()
        print("Loopback back end (the native side alone)")
        print(f"{'':36}{'brimcast':>12}{'sleep':>12}")
        print(f"{'idle CPU, % of one core':36}{idle.cpu_percent(me):12.4f}{idle.cpu_percent(ref):12.4f}"
              f"   target < 0.1")
        print(f"{'idle wake-ups per second':36}{idle.wakeups(me):12.1f}{idle.wakeups(ref):12.1f}")
        print(f"{'input CPU, % of one core':36}{busy.cpu_percent(me):12.4f}{busy.cpu_percent(ref):12.4f}"
              f"   ({moves / a.seconds:.0f} moves/s, buffer filling)")
        print(f"{'input wake-ups per second':36}{busy.wakeups(me):12.1f}{busy.wakeups(ref):12.1f}")
        print(f"{'resident after start, MiB':36}{rss_start / 1024:12.1f}{rss_kib(sleeper.pid) / 1024:12.1f}")
        label = f"resident, {a.days} days + month view, MiB"
        print(f"{label:36}{rss_data / 1024:12.1f}")
        print(f"{'resident growth over soak, KiB':36}{growth:12d}   target: none beyond the event buffer")
        print(f"{'  of it anonymous (heap), KiB':36}{anon_growth:12d}   (the rest: library pages read in)")
        ok_capture = None
        if capture:
            app_cpu, floor_cpu = capture.cpu_percent(me), capture.cpu_percent({floor_pid})
            ratio = app_cpu / floor_cpu if floor_cpu > 0 else float("inf")
            ok_capture = ratio <= 1.3
            print(f"capture at {a.rate:.0f} Hz, buffer full, {capture.elapsed:.0f} s:")
            print(f"{'  app, % of one core':36}{app_cpu:12.4f}")
            print(f"{'  bare RECORD client, % of one core':36}{floor_cpu:12.4f}")
            print(f"{'  ratio, app / bare client':36}{ratio:12.2f}   target <= 1.3")
            print("  by thread:")
            print_threads(capture, me | {floor_pid}, indent="    ")
        else:
            print("capture: the soak is too short to measure with the buffer full")
        ok_idle = idle.cpu_percent(me) < 0.1
        print(f"\nidle-cost: loopback idle CPU target {verdict(ok_idle)}")
        if ok_capture is not None:
            print(f"idle-cost: capture cost target {verdict(ok_capture)}")
        # The store's page cache (SQLite's default, about 2 MiB) fills as a minute is
        # stored and scored every minute: that much growth is allowed, no more.
        page_cache_kib = 2048
        ok_soak = anon_growth <= page_cache_kib
        print(f"idle-cost: resident growth target {verdict(ok_soak)}"
              f" ({anon_growth} KiB of heap, up to {page_cache_kib} for the store's page cache)")
    finally:
        if app:
            app.stop()
        if floor and floor.poll() is None:
            floor.kill()
        sleeper.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


# ---------------------------------------------------------------------------
# Gtk back end


class Desktop:
    """A private Xvfb of `size` with trayer docked at the top right (and openbox, with
    `window_manager`), and the probe around it."""

    def __init__(self, size="1920x1080x24", window_manager=False):
        self.xvfb, self.display = start_xvfb(size)
        self.probe = tool("brimcast_desktop_probe")
        helpers = [["openbox"]] if window_manager else []
        helpers.append(["trayer", "--edge", "top", "--align", "right", "--height", "24"])
        self.helpers = [subprocess.Popen(h, env=on_display(self.display),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for h in helpers]

    def xdotool(self, *args):
        run(["xdotool", *args], self.display)

    def stop(self):
        for p in (*reversed(self.helpers), self.xvfb):
            p.terminate()
            p.wait()


class GtkApp:
    def __init__(self, binary, desktop, home, log_name):
        self.binary, self.desktop, self.home = binary, desktop, home
        self.env = user_env(home, desktop.display)
        self.log = open(os.path.join(home, log_name), "w")
        self.proc = subprocess.Popen([binary, "--backend=gtk"], env=self.env, stdout=self.log, stderr=self.log)
        run([desktop.probe, "icon"], desktop.display)  # started and docked

    def show_by_second_launch(self):
        """Milliseconds from a second launch to the main window's map, to its first
        painted picture and to the last change of its picture before it held still (a
        page that draws part of itself a frame later is complete only then)."""
        probe = subprocess.Popen([self.desktop.probe, "paint", *MAIN_WINDOW],
                                 env=on_display(self.desktop.display),
                                 stdout=subprocess.PIPE, text=True)
        if probe.stdout.readline().strip() != "ready":
            raise SystemExit("the desktop probe did not start")
        start = time.monotonic_ns()
        second = subprocess.run([self.binary, "--backend=gtk"], env=self.env, capture_output=True, timeout=60)
        if second.returncode != 0:
            raise SystemExit(f"the second launch failed: {second.stderr.decode(errors='replace')}")
        out, _ = probe.communicate(timeout=90)
        if probe.returncode != 0:
            raise SystemExit("the main window was not shown or not painted")
        times = dict(line.split() for line in out.splitlines())
        return tuple((int(times[k]) - start) / 1e6 for k in ("mapped", "painted", "settled"))

    def close_main_window(self):
        run([self.desktop.probe, "close", *MAIN_WINDOW], self.desktop.display)

    def main_window_digest(self):
        return run([self.desktop.probe, "digest", *MAIN_WINDOW], self.desktop.display).strip()

    def _then_picture_changes(self, action, what):
        """Runs `action` (input to the shown main window) and waits until the window's
        picture is no longer what it was: the page answered it."""
        before = self.main_window_digest()
        action()
        deadline = time.monotonic() + 20
        while self.main_window_digest() == before:
            if time.monotonic() > deadline:
                raise SystemExit(f"the main window did not change after {what}")
            time.sleep(0.2)
        time.sleep(1)  # the rest of the page has drawn too

    def open_demo_scenario(self):
        """In the shown dashboard: chooses the demo scenario DEMO_SCENARIO_TABS names in
        the scenarios dialog (Ctrl+Shift+D; focus starts on its first choice) and opens
        each of the scenario's history ranges, the day range last."""
        window = run([self.desktop.probe, "window", *MAIN_WINDOW], self.desktop.display).strip()
        run(["xdotool", "windowfocus", "--sync", window], self.desktop.display)
        self._then_picture_changes(lambda: self.desktop.xdotool("key", "ctrl+shift+d"), "the scenarios shortcut")
        keys = ["Tab"] * DEMO_SCENARIO_TABS + ["Return"]
        self._then_picture_changes(lambda: self.desktop.xdotool("key", "--delay", "50", *keys),
                                   "choosing a demo scenario")
        for name in ("week", "month", "day"):
            x, y = RANGE_BUTTONS[name]
            self._then_picture_changes(
                lambda: self.desktop.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1"),
                f"opening the {name} range")

    def hover_popover(self):
        x, y, w, h = map(int, run([self.desktop.probe, "icon"], self.desktop.display).split())
        probe = subprocess.Popen([self.desktop.probe, "paint", *POPOVER],
                                 env=on_display(self.desktop.display),
                                 stdout=subprocess.PIPE, text=True)
        probe.stdout.readline()
        self.desktop.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        probe.communicate(timeout=90)
        if probe.returncode != 0:
            raise SystemExit("hovering the tray icon did not show the popover")
        self.desktop.xdotool("mousemove", "20", "1000")
        run([self.desktop.probe, "gone", *POPOVER], self.desktop.display)

    def stop(self):
        self.proc.terminate()
        stop_process(self.proc)


def onboard_folders(binary, desktop, home, days=0):
    """Onboards the folders with a loopback run, as a user who finished onboarding,
    with `days` of minutes stored."""
    app = LoopbackApp(binary, desktop.display, home, "onboard.log")
    try:
        app.onboard()
        if days > 0:
            print(f"idle-cost: gtk, seeding {days} days of minutes ...", flush=True)
            app.invoke("seed_feature_minutes", {"count": days * 24 * 60}, timeout=7200)
    finally:
        app.stop()


class SeededFolders:
    """Onboarded folders with --gtk-days of minutes stored, made once and copied for
    every gtk start, so each start (the states' and every trial's, of either build)
    finds the same store. Kept in --store-dir between runs when one is named (the
    minutes then age with it); made by the older build where one is compared, since a
    newer build takes over an older store and not the other way round."""

    def __init__(self, binary, desktop, days, keep=None):
        self.kept = keep is not None
        self.path = keep or tempfile.mkdtemp(prefix="brimcast-seeded-")
        marker = os.path.join(self.path, "seeded-days")
        if read_text(marker) == str(days):
            print(f"idle-cost: gtk, the store of {days} days of minutes in {self.path}", flush=True)
            return
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(self.path)
        onboard_folders(binary, desktop, self.path, days)
        # What only the running instance uses (its lock and socket) is not copied.
        shutil.rmtree(os.path.join(self.path, "runtime"), ignore_errors=True)
        for name in os.listdir(self.path):
            if name.endswith(".log"):
                os.remove(os.path.join(self.path, name))
        with open(marker, "w") as f:
            f.write(str(days))

    def copy(self, prefix):
        home = tempfile.mkdtemp(prefix=prefix)
        shutil.copytree(self.path, home, symlinks=True, dirs_exist_ok=True)
        return home

    def remove(self):
        if not self.kept:
            shutil.rmtree(self.path, ignore_errors=True)


def paint_trials(binaries, desktop, folders, a):
    """Fresh starts of each binary on the seeded store, the binaries taking turns so a
    load on the machine falls on each alike. Each trial: the tree's total PSS once the
    hidden login start settled; the first paint after a second launch; and after a
    close request hid the window for --reshow-after seconds (what a hidden page gives
    back it has given back by then), the first paint of showing it again.
    {binary: [(login PSS KiB, first show, show again)]}, each show as
    show_by_second_launch times it."""
    results = {b: [] for b in binaries}
    for i in range(a.paint_trials):
        for b in binaries:
            home = folders.copy("brimcast-paint-")
            try:
                app = GtkApp(b, desktop, home, "app.log")
                try:
                    time.sleep(a.first_settle)
                    login_pss = sum(p for p, _ in pss_by_process(descendants(app.proc.pid)).values())
                    first = app.show_by_second_launch()
                    app.close_main_window()
                    time.sleep(a.reshow_after)
                    again = app.show_by_second_launch()
                    app.close_main_window()
                    results[b].append((login_pss, first, again))
                finally:
                    app.stop()
            finally:
                shutil.rmtree(home, ignore_errors=True)
        print(f"idle-cost: first-paint trial {i + 1}/{a.paint_trials} done", flush=True)
    return results


# The processes of the tree by their kernel names, as the memory table shows them.
PROCESS_SHORT_NAMES = {"brimcast": "app", "WebKitWebProces": "web", "WebKitNetworkPr": "network"}


def mib(reading, part=0):
    return sum(v[part] for v in reading.value.values()) / 1024


def print_memory(states):
    """Prints each state's total PSS beside the login start's, two minutes after the
    start or after the last window was hidden (the login start's reading of that age
    the reference: the others are compared with it at the same age); True when every
    state whose window was hidden is at most 1.3 x it."""
    def alone(reading):
        return f"{reading.alone / 1024:8.1f}" if reading.alone is not None else f"{'n/a':>8}"

    def parts(reading):
        return ", ".join(f"{PROCESS_SHORT_NAMES.get(name, name)} {pss / 1024:.0f}"
                         for name, (pss, _) in sorted(reading.value.items(), key=lambda kv: -kv[1][0]))

    print("resident memory of the app and its WebKit processes, MiB")
    print(f"{'state':52}{'settled':>9}{'2 min':>9}{'anon':>8}{'alone':>8}   (2 min, PSS by process)")
    reference = states[0][4]
    ok = True
    for i, (label, _, _, settled, later) in enumerate(states):
        line = (f"{label:52}{mib(settled):9.1f}{mib(later):9.1f}{mib(later, 1):8.1f}{alone(later)}"
                f"   ({parts(later)})")
        if i == 0:
            line += "   the reference"
        else:
            ratio = mib(later) / mib(reference)
            ok &= ratio <= 1.3
            line += f"   {ratio:.2f} x, target <= 1.3 {verdict(ratio <= 1.3)}"
            if later.alone is not None and reference.alone is not None:
                line += f"; alone {later.alone / reference.alone:.2f} x"
        print(line)
    print("  (settled: total PSS after the state's settle time; 2 min: two minutes after the start, or")
    print("   after the last window was hidden, the login start's the reference; anon: of it the anonymous")
    print("   pages; alone: what the tree holds with no other program sharing its libraries' pages)")
    return ok


def print_paint(shown, trials, a):
    """Prints the first paints of the dashboard, and of the trials beside the baseline's
    where one ran. [(what, verdict or None)] of the targets checked."""
    print("the dashboard shown by a second launch, ms from the launch (mapped, first painted, complete):")
    first, again = shown[0], shown[1:]
    print(f"  {'first show in the run':52}{first[0]:9.0f}{first[1]:9.0f}{first[2]:9.0f}")
    print(f"  {'shown again, median of ' + str(len(again)):52}"
          + "".join(f"{statistics.median(s[k] for s in again):9.0f}" for k in range(3)))
    if not trials:
        return []
    names = {b: "this build" if b == a.binary else "baseline" for b in trials}
    print(f"fresh starts on the seeded store, median of {a.paint_trials} (each trial's figure in brackets):")
    print(f"  {'':52}{'this build':>12}{'baseline':>12}{'ratio':>8}")
    medians = {}
    rows = (("login start, total PSS, MiB", lambda r: r[0] / 1024),
            ("first show, first painted, ms", lambda r: r[1][1]),
            ("first show, complete, ms", lambda r: r[1][2]),
            (f"shown again after {a.reshow_after:.0f} s hidden, first painted, ms", lambda r: r[2][1]),
            (f"shown again after {a.reshow_after:.0f} s hidden, complete, ms", lambda r: r[2][2]))
    for n, (label, value) in enumerate(rows):
        cells, detail = [], []
        for b in (a.binary, a.baseline_binary):
            if b in trials:
                values = [value(r) for r in trials[b]]
                medians[(b, n)] = statistics.median(values)
                cells.append(f"{medians[(b, n)]:12.1f}" if n == 0 else f"{medians[(b, n)]:12.0f}")
                detail.append(f"{names[b]} " + ", ".join(f"{v:.0f}" for v in values))
            else:
                cells.append(f"{'n/a':>12}")
        ratio = (f"{medians[(a.binary, n)] / medians[(a.baseline_binary, n)]:8.2f}"
                 if a.baseline_binary in trials else f"{'':8}")
        print(f"  {label:52}{''.join(cells)}{ratio}   ({'; '.join(detail)})")
    print("  (first painted: the window shows the page; complete: its picture last changed before it held")
    print("   still for half a second, so a page that draws part of itself later counts until it has)")
    if a.baseline_binary not in trials:
        return [("login-start memory beside an older build: not compared (no --baseline-binary)", None),
                ("first paint after a re-show beside an older build: not compared (no --baseline-binary)", None)]
    growth = medians[(a.binary, 0)] / medians[(a.baseline_binary, 0)]
    reshow = medians[(a.binary, 3)] / medians[(a.baseline_binary, 3)]
    complete = medians[(a.binary, 4)] / medians[(a.baseline_binary, 4)]
    # Shared pages make PSS move by a few MiB with what else runs on the machine.
    return [(f"login-start memory {growth:.2f} x the baseline's, target: not above it"
             " (within 5 % for the noise of shared pages)", growth <= 1.05),
            (f"first paint after a re-show {reshow:.2f} x the baseline's, and the complete picture"
             f" {complete:.2f} x, target <= 1.2 for both", max(reshow, complete) <= 1.2)]


def gtk_section(a):
    desktop = Desktop()
    sleeper = subprocess.Popen(["sleep", "100000"])
    app = folders = home = None
    try:
        folders = SeededFolders(a.baseline_binary or a.binary, desktop, a.gtk_days, a.store_dir)
        home = folders.copy("brimcast-gtk-")
        app = GtkApp(a.binary, desktop, home, "app.log")
        started = time.monotonic()
        sampler = Sampler([app.proc.pid, sleeper.pid])
        tree = lambda: set(descendants(app.proc.pid))  # noqa: E731
        states = []

        def measure(label, hidden_at, settle):
            """A state from `settle` seconds after its last window was hidden (or the
            app started): CPU over --gtk-seconds, and the tree's PSS at the start of
            that and two minutes after the hiding."""
            time.sleep(max(0.0, hidden_at + settle - time.monotonic()))
            settled = PssReading(tree)
            later = PssReading(tree, hidden_at + 120 - time.monotonic())
            window = Window(sampler, a.gtk_seconds)
            states.append((label, window, tree(), settled.result(), later.result()))

        # The dashboard's first update check comes 30 s after the page booted.
        print(f"idle-cost: gtk, onboarded start with the main window hidden; settling {a.first_settle:.0f} s, "
              f"then measuring {a.gtk_seconds:.0f} s ...", flush=True)
        measure("after a login start, main window hidden", started, a.first_settle)

        print("idle-cost: gtk, a second launch shows the dashboard, a close request hides it ...", flush=True)
        shown = [app.show_by_second_launch()]
        app.close_main_window()
        measure("after the dashboard was shown and closed", time.monotonic(), a.settle)

        print("idle-cost: gtk, hovering the tray icon shows the popover, leaving hides it ...", flush=True)
        app.hover_popover()
        measure("after the popover was shown and hidden", time.monotonic(), a.settle)

        print("idle-cost: gtk, the dashboard shown again shows a demo scenario and its ranges, then is closed ...",
              flush=True)
        shown.append(app.show_by_second_launch())
        app.open_demo_scenario()
        app.close_main_window()
        measure("after a demo scenario was shown in each range", time.monotonic(), a.settle)

        # Showing again: the page has painted before.
        for _ in range(3):
            shown.append(app.show_by_second_launch())
            app.close_main_window()
            time.sleep(2)
        sampler.stop()
        app.stop()
        app = None

        binaries = [a.binary] + ([a.baseline_binary] if a.baseline_binary else [])
        trials = paint_trials(binaries, desktop, folders, a) if a.paint_trials > 0 else {}

        ref = {sleeper.pid}
        print()
        print("Gtk back end: the app and every process it started, beside sleep")
        print(f"{'state':52}{'app %':>10}{'sleep %':>10}{'wake-ups/s':>12}{'quarters':>10}")
        ok = True
        for label, window, pids, *_ in states:
            cpu = window.cpu_percent(pids)
            ok &= cpu < 0.1
            print(f"{label:52}{cpu:10.4f}{window.cpu_percent(ref):10.4f}{window.wakeups(pids):12.1f}"
                  f"{window.quarter_hours():10d}   target < 0.1 {verdict(cpu < 0.1)}")
        print("  (quarters: quarter hours begun in the window, when the day's history moves on)")
        for label, window, pids, *_ in states:
            print(f"  {label}, {window.elapsed:.0f} s, by thread:")
            print_threads(window, pids)
        ok_memory = print_memory(states)
        checks = print_paint(shown, trials, a)
        print(f"\nidle-cost: gtk idle CPU target {verdict(ok)}")
        reference = mib(states[0][4])
        for label, _, _, _, later in states[1:]:
            ratio = mib(later) / reference
            print(f"idle-cost: gtk memory two minutes {label}: {mib(later):.1f} MiB, {ratio:.2f} x the login"
                  f" start's {reference:.1f}, target <= 1.3 {verdict(ratio <= 1.3)}")
        print(f"idle-cost: gtk memory two minutes after the last window was hidden, target {verdict(ok_memory)}")
        for what, ok_check in checks:
            print(f"idle-cost: {what}" + ("" if ok_check is None else f" {verdict(ok_check)}"))
    finally:
        if app:
            app.stop()
        sleeper.kill()
        desktop.stop()
        if home:
            shutil.rmtree(home, ignore_errors=True)
        if folders:
            folders.remove()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "bench", "src", "brimcast"))
    ap.add_argument("--seconds", type=float, default=60, help="length of the loopback idle and input measurements")
    ap.add_argument("--soak-seconds", type=float, default=600, help="length of the constant-input soak")
    ap.add_argument("--rate", type=float, default=1000, help="synthetic pointer events per second")
    ap.add_argument("--days", type=int, default=30, help="days of minutes to seed")
    ap.add_argument("--gtk-seconds", type=float, default=120, help="length of each gtk state's measurement")
    ap.add_argument("--gtk-days", type=int, default=30, help="days of minutes seeded for the gtk states")
    ap.add_argument("--first-settle", type=float, default=45, help="wait after the gtk start before measuring")
    ap.add_argument("--settle", type=float, default=20, help="wait after a gtk state change before measuring")
    ap.add_argument("--paint-trials", type=int, default=3, help="fresh starts timed to the dashboard's first paint")
    ap.add_argument("--reshow-after", type=float, default=30,
                    help="how long a trial keeps the dashboard hidden before showing it again")
    ap.add_argument("--baseline-binary",
                    help="an older build whose login-start memory and first paints the trials compare with")
    ap.add_argument("--store-dir", help="keep the gtk states' seeded store here between runs")
    ap.add_argument("--no-loopback", action="store_true", help="skip the loopback back end")
    ap.add_argument("--no-gtk", action="store_true", help="skip the gtk back end")
    a = ap.parse_args()
    for b in filter(None, (a.binary, a.baseline_binary)):
        if not os.access(b, os.X_OK):
            raise SystemExit(f"missing {b}: build the benchmark tree first (scripts/bench does)")
    if not a.no_loopback:
        loopback_section(a)
    if not a.no_gtk:
        gtk_section(a)


if __name__ == "__main__":
    sys.exit(main())
