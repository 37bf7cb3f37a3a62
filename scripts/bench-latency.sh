#!/usr/bin/env bash
# Key-to-screen latency of the real editor: the release build runs under a
# private Xvfb with TW_FRAME_LOG set (each present timestamped with
# CLOCK_MONOTONIC and the key presses served before it); real key events go
# in through XTest, each timestamped with the same clock as it is sent. A
# key's latency is the time from its press to the end of the first present
# that followed its handling. Boards: the 1000 x 1000 grid, a chain of 1M
# cells, a random graph of 100k cells with crossing links and one of 1M.
# Prints per action the median and the slowest beside the target. Not part
# of the test command.
#   bench-latency.sh [ROUNDS]   (default 15 of each action per board)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=${1:-15}
"$root/scripts/deps.sh" --test >/dev/null
"$root/scripts/build.sh" release >/dev/null
bin="$root/build-release/tilewright"

# The end-to-end tests' private Xvfb and scratch working directory (the
# scratch directory is kept if this fails).
source "$root/tests/e2e/lib.sh" "$bin" "$root"
start_xvfb
make_workdir

echo "Key to screen, $(nproc) cores, $rounds rounds of each action per board (Xvfb, XTest keys):"
python3 - "$bin" "$TW_TMP" "$TW_WORK" "$rounds" <<'EOF'
import ctypes, ctypes.util, os, random, statistics, subprocess, sys, time

bin_path, work, run_dir, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

# ---- the boards, as level files ---------------------------------------------

def grid(side):
    out = []
    for j in range(side):
        for i in range(side):
            n = j * side + i + 1
            t = 0 if n == 1 else (i * 7 + j) % 11
            succ = ""
            if i + 1 < side: succ += "%d," % (n + 1)
            if j + 1 < side: succ += "%d," % (n + side)
            out.append("%d,%d,%d,%d,%d[%s]\n" % (n, t, i * 100, -j * 100, t == 1, succ))
    return "".join(out)

def chain(n):
    out = []
    for i in range(1, n + 1):
        t = 0 if i == 1 else i % 11
        out.append("%d,%d,%d,%d,%d[%s]\n" % (i, t, (i - 1) * 100, -(i % 7) * 100, t == 1,
                                            "%d," % (i + 1) if i < n else ""))
    return "".join(out)

# Cells on random squares of a square as many cells wide as tall; each is
# linked to the next line's (so every cell is reached) and, one in two, to
# a random other one: their links cross all over.
def random_graph(n, seed):
    rng = random.Random(seed)
    side = int(n ** 0.5) + 1
    preds = [0] * (n + 1)
    succs = [[] for _ in range(n + 1)]
    for i in range(1, n):
        succs[i].append(i + 1)
        preds[i + 1] += 1
    for i in range(1, n + 1):
        if rng.random() < 0.5:
            j = rng.randint(2, n)
            if preds[j] < 4 and j not in succs[i]:
                succs[i].append(j)
                preds[j] += 1
    out = []
    for i in range(1, n + 1):
        t = 0 if i == 1 else rng.randint(1, 10)
        x = 0 if i == 1 else rng.randrange(side) * 100
        y = 0 if i == 1 else -rng.randrange(side) * 100
        out.append("%d,%d,%d,%d,%d[%s]\n" % (i, t, x, y, t == 1, "".join("%d," % s for s in succs[i])))
    return "".join(out)

# ---- XTest -----------------------------------------------------------------------

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
dpy = x11.XOpenDisplay(None)
if not dpy:
    sys.exit("cannot open the display")

def code(name):
    return x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(name.encode()))

CTRL = code("Control_L")

def send(name, ctrl=False):
    """Presses and releases a key; returns the monotonic time of the press."""
    if ctrl:
        xtst.XTestFakeKeyEvent(dpy, CTRL, 1, 0)
    k = code(name)
    t = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    xtst.XTestFakeKeyEvent(dpy, k, 1, 0)
    x11.XFlush(dpy)
    xtst.XTestFakeKeyEvent(dpy, k, 0, 0)
    if ctrl:
        xtst.XTestFakeKeyEvent(dpy, CTRL, 0, 0)
    x11.XFlush(dpy)
    return t

# ---- the frame log -----------------------------------------------------------------

class FrameLog:
    def __init__(self, path):
        self.path = path
        self.pos = 0
        self.frames = []  # (ns, keys served)
        self.partial = ""

    def poll(self):
        try:
            with open(self.path) as f:
                f.seek(self.pos)
                data = f.read()
                self.pos = f.tell()
        except FileNotFoundError:
            return
        data = self.partial + data
        lines = data.split("\n")
        self.partial = lines.pop()
        for ln in lines:
            a, b = ln.split()
            self.frames.append((int(a), int(b)))

    def shown(self, presses, timeout=60.0):
        """The time of the first present after `presses` keys were served."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.poll()
            for t, k in self.frames:
                if k >= presses:
                    return t
            time.sleep(0.0005)
        raise RuntimeError("no frame showed key %d" % presses)

# ---- one board -----------------------------------------------------------------------

targets = {"1M grid": (16.7, 25), "1M chain": (16.7, 25), "100k random graph": (16.7, 25),
           "1M random graph": (50, 50)}

def measure(name, text):
    with open(os.path.join(run_dir, "level.csv"), "w") as f:
        f.write(text)
    log_path = os.path.join(work, "frames-%s.log" % name.replace(" ", "-"))
    env = dict(os.environ, TW_FRAME_LOG=log_path)
    out = open(os.path.join(work, "out.txt"), "w")
    proc = subprocess.Popen([bin_path], cwd=run_dir, env=env, stdout=out, stderr=subprocess.STDOUT)
    log = FrameLog(log_path)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Game$"], check=True,
                       stdout=subprocess.DEVNULL, timeout=30)
        wid = subprocess.run(["xdotool", "search", "--name", "^Game$"], capture_output=True,
                             text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        presses = 0
        times = {}

        def key(k, action=None, ctrl=False):
            nonlocal presses
            t = send(k, ctrl)
            presses += 2 if ctrl else 1  # Control is a key press of its own
            shown = log.shown(presses)
            if action:
                times.setdefault(action, []).append((shown - t) / 1e6)
            # The editor idles in its wait again before the next key.
            time.sleep(0.03)

        key("q", "load \"q\"")
        for _ in range(3):
            key("1")
        for _ in range(rounds):
            key("1", "focus move"); key("0", "focus move")
            key("e", "\"e\""); key("z", "undo \"e\"", ctrl=True); key("y", "redo \"e\"", ctrl=True)
            key("F2", "zoom"); key("F3", "zoom")
            for k in ("p", "1", "space", "1"):
                key(k)
            key("space", "add")
            key("z", "undo add", ctrl=True); key("y", "redo add", ctrl=True); key("z", ctrl=True)
            key("l"); key("space"); key("1")
            key("space", "link")
            key("z", "undo link", ctrl=True); key("y", "redo link", ctrl=True); key("z", ctrl=True)
            key("0")
            key("r")
            key("r", "remove")
            key("z", "undo remove", ctrl=True); key("y", "redo remove", ctrl=True); key("z", ctrl=True)
        key("s", "save \"s\"")
        key("q", "load \"q\"")
        send("Tab")  # quits: no frame follows
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
        out.close()
    median_target, slowest_target = targets[name]
    print("%s:" % name)
    for action, ms in times.items():
        med, worst = statistics.median(ms), max(ms)
        mt, st = median_target, slowest_target
        if action.startswith("save") or action.startswith("load"):
            mt = st = 200
        ok = med <= mt and worst <= st
        print("  %-20s median %7.1f ms  slowest %7.1f ms  (target %g / %g ms: %s)" %
              (action, med, worst, mt, st, "met" if ok else "MISSED"))
    sys.stdout.flush()

measure("1M grid", grid(1000))
measure("1M chain", chain(1000000))
measure("100k random graph", random_graph(100000, 1))
measure("1M random graph", random_graph(1000000, 2))
EOF
