#!/usr/bin/env python3
"""What an interaction with the app's windows costs, on the gtk back end.

The benchmark tree's binary (release flags, isolated folders, --minutes of seeded
minutes and a stand-in cloud API on loopback) runs docked in trayer on a private
Xvfb of 1440 x 900 without a GPU, under openbox, drawn as it draws there (WebKit's
accelerated compositing off, unless WEBKIT_FORCE_COMPOSITING_MODE=1 is set for the
run: --composited sets it). Beside it, in the same run, a plain page with one input
in the same engine with the same drawing settings (bench/plain_page.cpp). Input is
XTest (xdotool); CPU time is read from /proc/<pid>/task/<tid>/schedstat, of the web
process and of the rest of the tree (the app, or the plain page's program, and
WebKit's network process) apart; what a window repaints is counted with X DAMAGE.
Each round starts every program afresh, taking turns (this build, the one named by
--baseline-binary, the plain page), and the figures are the medians of --rounds.

In each round, for the app:
  - a typed key: 20 keys at 100 ms into Settings' e-mail field, CPU and repainted
    pixels per key;
  - a caret blink: the focused field left alone, CPU per blink and the field's idle
    cost in % of a core, before and after the desktop's gtk-cursor-blink-timeout
    (GTK's default, 10 s, here);
  - the window without the focus (another window took it) and the window hidden
    (once what a page hidden does at first, and the release of its memory 10 s
    later, are done);
    idle costs are the median second's, so that what comes now and then (the
    minute's tick, a garbage collection) is not counted as the idle cost;
  - a pointer move over each chart: the dashboard's history and first driver chart
    (in the demo scenario "Day 30 - Full data", day range) and the tray popover's
    Today card, and over the dashboard outside the charts: 25 moves at 80 ms, once
    the moves before them have shown the page's overlay scroll bar (which fades in
    and out as the pointer comes and goes, repainting its strip on every frame);
  - whether what is typed arrives: 25 characters typed at 15 ms a key, then Save
    clicked at once, and then the same ended by Enter: the characters the stand-in
    API received.
The plain page: a typed key, a caret blink and its focused idle cost, and a pointer
move over it.

Targets, in the web process's CPU of this build: a typed key <= 10 ms, a caret blink
<= 5 ms, a pointer move over any chart <= 8 ms; the focused field's idle cost, app and
web process together, < 1 % of a core (once the blink timeout has passed: 0); without
the focus and hidden: 0 (< 0.05 %); every typed character received. On a loaded
machine the plain page's figures, measured alike in the same rounds, tell how far the
machine itself is from the one the targets were set on.

  bench/interaction_cost.py [--binary PATH] [--baseline-binary PATH] [--rounds 5]
                            [--minutes 2000] [--composited]
"""
import argparse
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import idle_cost as ic  # noqa: E402

# The main window's places, in its own coordinates (1280 x 780, onboarded).
SIDEBAR = {"dashboard": (39, 171), "settings": (39, 266)}
# Where the pointer waits while keys are typed and the caret blinks: off the page's
# scrolled area, whose overlay scroll bar fades out once the pointer has left it.
AWAY = (39, 700)
EMAIL_FIELD, SAVE = (646, 198), (1232, 196)
# Lines across the dashboard's charts (day range of the demo scenario), and across
# the card beside the history chart, where nothing follows the pointer.
MOVES = {
    "history chart": (520, 1200, 301),
    "first driver chart": (220, 1200, 740),
    "dashboard outside the charts": (140, 420, 380),
}
# Across the Today card's trend in the popover (408 x 368).
TODAY_TREND = (222, 372, 95)
# The plain page's input and a line across the page.
PLAIN_INPUT, PLAIN_MOVE, PLAIN_AWAY = (200, 107), (100, 1100, 400), (39, 700)

KEYS = "abcdefghijklmnopqrst"
MOVE_COUNT, MOVE_GAP = 25, 0.08
BLINK_SECONDS, IDLE_SECONDS = 6, 6
SCROLL_BAR_FADE = 7.0  # for the overlay scroll bar to have faded out once the pointer left
HIDDEN_SETTLE = 20.0  # past what a page hidden does at first and the release of its memory
BLINK_TIMEOUT = 10.0  # GTK's gtk-cursor-blink-timeout when the desktop sets none
SETTLE = 0.4  # for the page to finish what the last input asked, before the reading
WEB = "WebKitWebProces"


class StandInApi:
    """The cloud API on loopback: founder reservations are answered and recorded."""

    def __init__(self):
        emails = self.emails = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_PUT(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                if self.path == "/v1/founder-reservations":
                    emails.append(json.loads(body or b"{}").get("email", ""))
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                self.wfile.write(b"{}")

            do_POST = do_PUT

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def received_after(self, count, timeout=15):
        deadline = time.monotonic() + timeout
        while len(self.emails) <= count and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.emails[count] if len(self.emails) > count else None

    def stop(self):
        self.server.shutdown()


class Seeded:
    """Onboarded folders with `minutes` of minutes stored and the stand-in API named,
    made once (by the oldest build compared) and copied for every start."""

    def __init__(self, binary, desktop, minutes, api):
        self.path = tempfile.mkdtemp(prefix="brimcast-interaction-")
        app = ic.LoopbackApp(binary, desktop.display, self.path, "onboard.log")
        try:
            app.onboard()
            app.invoke("set_setting", {"key": "sync.api_base_url", "value": api.url})
            app.invoke("seed_feature_minutes", {"count": minutes}, timeout=3600)
        finally:
            app.stop()
        shutil.rmtree(os.path.join(self.path, "runtime"), ignore_errors=True)

    def copy(self):
        home = tempfile.mkdtemp(prefix="brimcast-interaction-run-")
        shutil.copytree(self.path, home, symlinks=True, dirs_exist_ok=True)
        return home

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def split_cpu(before, after):
    """(web ms, rest ms) of CPU between two samples of a process tree."""
    web = rest = 0
    for key, (proc, _, ns, _) in after.items():
        ns -= before.get(key, (None, None, 0, 0))[2]
        if proc == WEB:
            web += ns
        else:
            rest += ns
    return web / 1e6, rest / 1e6


class Cpu:
    """CPU of a process tree over an action: of the web process and of the rest."""

    def __init__(self, pid):
        self.sampler = ic.Sampler([pid], interval=0.5)

    def over(self, action, settle=SETTLE):
        before = self.sampler.sample()
        start = time.monotonic()
        action()
        time.sleep(settle)
        web, rest = split_cpu(before, self.sampler.sample())
        return web, rest, time.monotonic() - start

    def stop(self):
        self.sampler.stop()


def damage_over(desktop, size, seconds, action):
    """(rectangles, pixels) the window of `size` is drawn in while `action` runs."""
    probe = subprocess.Popen([desktop.probe, "damage", *size, str(int(seconds * 1000))],
                             env=ic.on_display(desktop.display), stdout=subprocess.PIPE, text=True)
    if probe.stdout.readline().strip() != "ready":
        raise SystemExit("the desktop probe could not watch the window")
    result = action()
    out, _ = probe.communicate(timeout=seconds + 30)
    words = out.split()
    return result, int(words[1]), int(words[3])


def window_of(desktop, size):
    return ic.run([desktop.probe, "window", *size], desktop.display).strip()


def at(desktop, window, x, y, *then):
    desktop.xdotool("mousemove", "--window", window, str(x), str(y), *then)


def key_cost(desktop, cpu, size, window):
    """Per key: (web ms, rest ms, repainted pixels)."""
    def typing():
        return cpu.over(lambda: desktop.xdotool("type", "--delay", "100", KEYS))
    (web, rest, _), _, area = damage_over(desktop, size, len(KEYS) * 0.1 + 3, typing)
    desktop.xdotool("key", "ctrl+a", "BackSpace")
    return web / len(KEYS), rest / len(KEYS), area / len(KEYS)


def per_second(cpu, seconds):
    """(web ms, rest ms) of each of `seconds` seconds. Their median leaves out what
    comes now and then whatever the page does (the minute's tick, a collection of
    garbage, the memory a hidden page gives back), which a sum would count."""
    seconds_cpu = []
    before = cpu.sampler.sample()
    for _ in range(seconds):
        time.sleep(1)
        after = cpu.sampler.sample()
        seconds_cpu.append(split_cpu(before, after))
        before = after
    return seconds_cpu


def idle_percent(cpu, seconds=IDLE_SECONDS):
    """The median second's CPU, web process and the rest together, in % of a core."""
    return statistics.median(web + rest for web, rest in per_second(cpu, seconds)) / 10


def blink_cost(desktop, cpu, size):
    """A focused field left alone: (web ms per blink, rest ms per blink, idle % of a
    core), from the median second and the blinks a second the window was drawn."""
    seconds, blinks, _ = damage_over(desktop, size, BLINK_SECONDS, lambda: per_second(cpu, BLINK_SECONDS))
    per = max(blinks, 1) / BLINK_SECONDS
    web = statistics.median(w for w, _ in seconds)
    rest = statistics.median(r for _, r in seconds)
    return web / per, rest / per, statistics.median(w + r for w, r in seconds) / 10


def move_cost(desktop, cpu, size, window, line):
    """Per pointer move along `line` (x0, x1, y) in the window: (web ms, rest ms,
    repainted pixels). The moves before shows the overlay scroll bar first."""
    x0, x1, y = line
    for i in range(16):
        at(desktop, window, x0 + i % 2, y)
        time.sleep(0.1)
    step = (x1 - x0) / MOVE_COUNT

    def moves():
        def run():
            for i in range(MOVE_COUNT):
                at(desktop, window, int(x0 + i * step), y)
                time.sleep(MOVE_GAP)
        return cpu.over(run)
    (web, rest, _), _, area = damage_over(desktop, size, MOVE_COUNT * (MOVE_GAP + 0.02) + 2, moves)
    return web / MOVE_COUNT, rest / MOVE_COUNT, area / MOVE_COUNT


def typed_then(desktop, window, api, address, end):
    """Types `address` at 15 ms a key into the e-mail field, then `end` ("click" on
    Save, or "Enter"): the characters the stand-in API received."""
    count = len(api.emails)
    at(desktop, window, *EMAIL_FIELD, "click", "1")
    desktop.xdotool("key", "ctrl+a")
    at(desktop, window, *SAVE)
    desktop.xdotool("type", "--delay", "15", address)
    desktop.xdotool(*(["click", "1"] if end == "click" else ["key", "Return"]))
    return len(os.path.commonprefix([api.received_after(count) or "", address]))


def app_round(binary, desktop, seeded, api):
    home = seeded.copy()
    app = ic.GtkApp(binary, desktop, home, "app.log")
    cpu = Cpu(app.proc.pid)
    out = {}
    try:
        time.sleep(5)
        app.show_by_second_launch()
        window = window_of(desktop, ic.MAIN_WINDOW)
        desktop.xdotool("windowfocus", "--sync", window)
        at(desktop, window, *SIDEBAR["settings"], "click", "1")
        time.sleep(2)
        at(desktop, window, *EMAIL_FIELD, "click", "1")
        at(desktop, window, *AWAY)
        time.sleep(SCROLL_BAR_FADE)
        out["key"] = key_cost(desktop, cpu, ic.MAIN_WINDOW, window)
        out["blink"] = blink_cost(desktop, cpu, ic.MAIN_WINDOW)
        time.sleep(max(0.0, BLINK_TIMEOUT + 1 - BLINK_SECONDS))
        out["idle after the blink timeout"] = idle_percent(cpu)
        # Another window takes the focus from the field's.
        other = subprocess.Popen([ic.tool("brimcast_plain_page"), "400", "300"], env=ic.on_display(desktop.display),
                                 stdout=subprocess.PIPE, text=True)
        other.stdout.readline()
        time.sleep(2)
        out["unfocused"] = idle_percent(cpu)
        other.terminate()
        other.wait()
        desktop.xdotool("windowfocus", "--sync", window)
        out["typed, then Save"] = typed_then(desktop, window, api, "founder.tests@example.com", "click")
        out["typed, then Enter"] = typed_then(desktop, window, api, "pressed.enter@example.net", "enter")
        at(desktop, window, *SIDEBAR["dashboard"], "click", "1")
        time.sleep(2)
        app.open_demo_scenario()
        for what, line in MOVES.items():
            out[what] = move_cost(desktop, cpu, ic.MAIN_WINDOW, window, line)
        app.close_main_window()
        time.sleep(HIDDEN_SETTLE)
        out["hidden"] = idle_percent(cpu)
        x, y, w, h = map(int, ic.run([desktop.probe, "icon"], desktop.display).split())
        desktop.xdotool("mousemove", str(x + w // 2), str(y + h // 2))
        popover = window_of(desktop, ic.POPOVER)
        time.sleep(1.5)
        out["Today trend (popover)"] = move_cost(desktop, cpu, ic.POPOVER, popover, TODAY_TREND)
        desktop.xdotool("mousemove", "20", "880")
        ic.run([desktop.probe, "gone", *ic.POPOVER], desktop.display)
    finally:
        cpu.stop()
        app.stop()
        shutil.rmtree(home, ignore_errors=True)
    return out


def plain_round(desktop):
    size = ic.MAIN_WINDOW
    page = subprocess.Popen([ic.tool("brimcast_plain_page"), *size], env=ic.on_display(desktop.display),
                            stdout=subprocess.PIPE, text=True)
    cpu = None
    try:
        if page.stdout.readline().strip() != "ready":
            raise SystemExit("the plain page did not load")
        cpu = Cpu(page.pid)
        window = window_of(desktop, size)
        desktop.xdotool("windowfocus", "--sync", window)
        at(desktop, window, *PLAIN_INPUT, "click", "1")
        at(desktop, window, *PLAIN_AWAY)
        time.sleep(SCROLL_BAR_FADE)
        out = {"key": key_cost(desktop, cpu, size, window), "blink": blink_cost(desktop, cpu, size)}
        out["plain page"] = move_cost(desktop, cpu, size, window, PLAIN_MOVE)
        return out
    finally:
        if cpu:
            cpu.stop()
        page.terminate()
        page.wait()


def median(rounds, key, part=None):
    values = [r[key] if part is None else r[key][part] for r in rounds if key in r]
    return statistics.median(values) if values else None


def cell(value, fmt="{:.1f}"):
    return f"{'n/a' if value is None else fmt.format(value):>14}"


def report(results, names, a):
    """Prints the table and the targets; True when every target of this build is met."""
    this = results[names[0]]
    print()
    mode = "accelerated compositing forced on" if a.composited else "accelerated compositing off"
    print(f"Interactions on the gtk back end ({mode}), medians of {a.rounds} rounds")
    print(f"{'':44}" + "".join(f"{n:>28}" for n in names))
    print(f"{'per interaction, ms of CPU: web process / rest':44}" + "".join(f"{'':>28}" for _ in names))

    def pair(r, key):
        w, o = median(r, key, 0), median(r, key, 1)
        return f"{'n/a' if w is None else f'{w:.1f} / {o:.1f}':>28}"

    rows = [("typed key", "key"), ("caret blink", "blink"),
            *[(f"pointer move, {m}", m) for m in (*MOVES, "Today trend (popover)", "plain page")]]
    for label, key in rows:
        print(f"  {label:42}" + "".join(pair(results[n], key) for n in names))
    print("repainted pixels per interaction")
    for label, key in (("typed key", "key"), *[(f"pointer move, {m}", m) for m in MOVES]):
        print(f"  {label:42}" + "".join(f"{cell(median(results[n], key, 2), '{:.0f}'):>28}" for n in names))
    print("idle, % of a core (web process and the rest together)")
    for label, key, part in (("focused field, blinking", "blink", 2),
                             ("focused field, after the blink timeout", "idle after the blink timeout", None),
                             ("window without the focus", "unfocused", None), ("window hidden", "hidden", None)):
        print(f"  {label:42}" + "".join(f"{cell(median(results[n], key, part), '{:.3f}'):>28}" for n in names))
    print("typed characters received (25 typed at 15 ms a key), fewest of the rounds")
    for key in ("typed, then Save", "typed, then Enter"):
        print(f"  {key:42}" + "".join(
            f"{min((r[key] for r in results[n] if key in r), default='n/a'):>28}" for n in names))

    checks = [
        ("a typed key, web process", median(this, "key", 0), 10.0),
        ("a caret blink, web process", median(this, "blink", 0), 5.0),
        *[(f"a pointer move over the {m}, web process", median(this, m, 0), 8.0)
          for m in ("history chart", "first driver chart", "Today trend (popover)")],
        ("the focused field's idle cost, % of a core", median(this, "blink", 2), 1.0),
        ("after the blink timeout, % of a core", median(this, "idle after the blink timeout"), 0.05),
        ("a window without the focus, % of a core", median(this, "unfocused"), 0.05),
        ("a hidden window, % of a core", median(this, "hidden"), 0.05),
    ]
    print()
    ok = True
    for what, value, target in checks:
        met = value is not None and value <= target
        ok &= met
        print(f"interaction-cost: {what}: {cell(value, '{:.3f}').strip()}, target <= {target} {ic.verdict(met)}")
    for key in ("typed, then Save", "typed, then Enter"):
        fewest = min(r[key] for r in this)
        ok &= fewest == 25
        print(f"interaction-cost: {key}: {fewest} of 25 received in the worst round {ic.verdict(fewest == 25)}")
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", default=os.path.join(ic.ROOT, "build", "bench", "src", "brimcast"))
    ap.add_argument("--baseline-binary", help="an older build measured alike, in turns")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--minutes", type=int, default=2000, help="minutes of input seeded into the store")
    ap.add_argument("--composited", action="store_true", help="with WEBKIT_FORCE_COMPOSITING_MODE=1")
    a = ap.parse_args()
    if a.composited:
        os.environ["WEBKIT_FORCE_COMPOSITING_MODE"] = "1"
    binaries = [a.binary] + ([a.baseline_binary] if a.baseline_binary else [])
    for b in binaries:
        if not os.access(b, os.X_OK):
            raise SystemExit(f"missing {b}: build the benchmark tree first (scripts/bench does)")
    desktop = ic.Desktop("1440x900x24", window_manager=True)
    api = StandInApi()
    seeded = None
    try:
        seeded = Seeded(binaries[-1], desktop, a.minutes, api)
        names = ["this build"] + (["baseline"] if a.baseline_binary else []) + ["plain page"]
        results = {n: [] for n in names}
        for i in range(a.rounds):
            for name, b in zip(names, binaries):
                results[name].append(app_round(b, desktop, seeded, api))
            results["plain page"].append(plain_round(desktop))
            print(f"interaction-cost: round {i + 1}/{a.rounds} done", flush=True)
        return 0 if report(results, names, a) else 1
    finally:
        if seeded:
            seeded.remove()
        api.stop()
        desktop.stop()


if __name__ == "__main__":
    sys.exit(main())
