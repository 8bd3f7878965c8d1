#!/usr/bin/python3
# Races a neighbour against the program, many times, at random moments:
#
#   rewrite  a restore's container rewritten in place while it is restored
#            (opened for writing without truncation and written whole in
#            one pwrite, as `dd conv=notrunc` would), by a container of the
#            same fields with other triads, or of other fields and the same
#            length; also rewritten through a truncating open, in 1 MiB
#            pieces, tail first and then the head (at random moments, or
#            the tail as the run names its output and the head as the
#            output takes that name), by a writer that had it open from
#            before the start, and (as the owner) by stores through a
#            shared mapping made before the start, tail first;
#   cut      the container cut short (truncate) while it is restored;
#   flip     a symbolic link in the input's path (link -> a) turned round
#            (a new link renamed over it: link -> b) once, or back and forth
#            all through the run, for a restore and for a compression.
#
# Each as the container's owner (root, or the caller: the program holds a
# read lease) and, run by root, as user nobody through setpriv on root's
# 0644 files in a 0777 folder (no lease: the program checks a copy).
#
# Every run is judged by what it left: a restore that succeeds (status 255)
# must leave the text of the container as it was or as it was rewritten,
# byte for byte; a refusal (status 1) leaves no output; a flip's output
# lies beside the file that was read, which its content tells (a/ and b/
# hold different texts). A torn text, a success without output, a refusal
# that leaves one, a temporary file left behind, an output in the other
# folder, a run that takes over a minute, a writer kept waiting by the
# lease, or the old text from a run that should have seen the change is a
# finding: its facts go to a JSON file in the findings folder, with the
# seed and the run's parameters.
#
#   /usr/bin/python3 tests/stress/race_inputs.py PROGRAM [--quick]
#       [--runs N] [--only WORD] [--seed S] [--jobs J] [--cpus C]
#       [--budget SECONDS] [--work DIR] [--findings DIR] [--facts FILE]
#
# --quick lays out smaller containers and runs each case fewer times, in
# well under two minutes (the CTest, label long); without it the containers
# are about 67 MB and each case runs many times (about a quarter of an hour
# on four CPUs). --only keeps the cases whose name contains WORD (given
# again, any of the words). The script pins itself and every run to C CPUs
# (4 by default) and runs J runs at a time (2); the runs are niced a little.
# Exits 0 when nothing was found, 1 on any finding, 77 when nothing was
# found but the cases as nobody could not run (not root, or no setpriv), 2
# when the setup failed. Only the standard library is used.
import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
NOBODY = 65534
RUN_LIMIT = 60.0          # seconds a run may take before it counts as a hang
WRITER_WAIT_LIMIT = 5.0   # seconds a writer may wait on the lease
MISSED_MARGIN = 0.05      # a change done this long before the output was named
RESTORED = 255
COMPRESSED = 0
REFUSED = 1
ORDER = 7
CHUNK = 1 << 20

# ---------------------------------------------------------------- containers


def word(n):
    """Seven lower-case letters, n in base 26: the order of n is the order of the bytes."""
    out = bytearray(ORDER)
    for i in range(ORDER - 1, -1, -1):
        n, digit = divmod(n, 26)
        out[i] = 97 + digit
    return bytes(out)


class Laid:
    """A container laid out by hand, and the text it restores to."""

    def __init__(self, container, text):
        self.container = container
        self.text = text
        self.digest = hashlib.sha256(text).digest()


def lay(header, entries, period, triads, literals):
    """The container whose pool is `entries` (sorted, distinct) and whose
    triads are `period` (pool indexes) repeated, cut to `triads`."""
    pool = b"".join(entries)
    triad_bytes = b"".join(i.to_bytes(3, "little") for i in period)
    text_period = b"".join(entries[i] for i in period)
    reps = -(-triads // len(period))
    size = ORDER * triads + len(literals)
    fields = struct.pack("<Bii", ORDER, size, len(pool))
    container = header + fields + pool + (triad_bytes * reps)[:3 * triads] + literals
    text = (text_period * reps)[:ORDER * triads] + literals
    return Laid(container, text)


def lay_family(header, period, repeats):
    """Three containers of one length: the old one, one of the same fields
    whose every triad differs, and one of other fields (three pool entries
    more, seven triads fewer) whose pool and triads differ."""
    step = 7919 if period % 7919 else 7907
    old_period = [(j * step) % period for j in range(period)]
    old_pool = [word(2 * k) for k in range(period)]
    other_pool = [word(2 * k + 1) for k in range(period + 3)]
    triads = period * repeats
    literals = b"end"
    old = lay(header, old_pool, old_period, triads, literals)
    same = lay(header, old_pool, [(i + 1) % period for i in old_period], triads, literals)
    other = lay(header, other_pool, [(j * step + 5) % (period + 3) for j in range(period)],
                triads - 7, literals)
    assert len(old.container) == len(same.container) == len(other.container)
    return {"old": old, "same": same, "other": other}


def words_text(seed, length):
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz"
    vocabulary = ["".join(rng.choice(letters) for _ in range(rng.randint(1, 9)))
                  for _ in range(3000)]
    pieces, total = [], 0
    while total < length:
        w = rng.choice(vocabulary) + rng.choice("    \n,.")
        pieces.append(w)
        total += len(w)
    return "".join(pieces).encode()[:length]


# ---------------------------------------------------------------- runs


class Setup:
    pass


S = Setup()


def user_prefix(user):
    if user == "nobody":
        return [S.setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"]
    return []


def launch(argv, cwd, user, log_base):
    out = open(log_base + ".out", "wb")
    err = open(log_base + ".err", "wb")
    # The run a little nicer than the neighbour: a neighbour that wakes as
    # the run opens its input gets a CPU at once, not after the run's
    # threads have had theirs.
    nicer = [S.nice, "-n", "5"] if S.nice else []
    try:
        return subprocess.Popen(nicer + user_prefix(user) + [S.program] + argv, cwd=cwd,
                                stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                start_new_session=True)
    finally:
        out.close()
        err.close()


def wait_bounded(process, started):
    """The status, or None after RUN_LIMIT (the run's group is killed)."""
    try:
        return process.wait(timeout=max(0.1, started + RUN_LIMIT - time.monotonic()))
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
        return None


def last_line(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        lines = [line for line in text.splitlines() if line.strip()]
    except OSError:
        return ""
    return lines[-1] if lines else ""


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            piece = f.read(8 << 20)
            if not piece:
                return h.digest()
            h.update(piece)


def first_difference(path, expected):
    """Where the file first departs from `expected`, and where it last does."""
    with open(path, "rb") as f:
        got = f.read()
    if len(got) != len(expected):
        return {"length": len(got), "expected_length": len(expected)}
    first = next((i for i in range(0, len(got), 4096)
                  if got[i:i + 4096] != expected[i:i + 4096]), None)
    if first is None:
        return None
    last = next(i for i in range(len(got) - len(got) % 4096, -1, -4096)
                if got[i:i + 4096] != expected[i:i + 4096])
    return {"first_4k_block_differing": first, "last_4k_block_differing": last}


def stray_names(folder, expected):
    try:
        return sorted(n for n in os.listdir(folder) if n not in expected)
    except OSError as error:
        return ["<%s>" % error]


def write_fresh(path, data, mode=0o644):
    """`data` under `path` as a new file of root's (or the caller's)."""
    temporary = path + ".fresh"
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
    finally:
        os.close(fd)
    os.chmod(temporary, mode)
    os.rename(temporary, path)


class NameWatch(threading.Thread):
    """Watches for any of `paths` to appear: the last moment none was seen
    bounds from below the moment the output took its name."""

    def __init__(self, paths, process):
        super().__init__(daemon=True)
        self.paths, self.process = paths, process
        self.last_missing = None

    def run(self):
        while self.process.poll() is None:
            before = time.monotonic()
            if any(os.path.lexists(p) for p in self.paths):
                return
            self.last_missing = before
            time.sleep(0.0002)


# What a neighbour does to the container: each returns its own timings.
def timed_write(path, flags, write, held=None, t=None):
    """Opens `path` with `flags` (or takes the descriptor `held`), lets
    write(fd) write it, closes it, and returns the timings and the bytes
    written."""
    t = dict(t or {}, began=time.monotonic())
    fd = held if held is not None else os.open(path, flags)
    t["opened"] = time.monotonic()
    try:
        t["written"] = write(fd, t)
    finally:
        os.close(fd)
    t["done"] = time.monotonic()
    return t


def act_rewrite(path, data, rng, held=None, pause=None):
    return timed_write(path, os.O_WRONLY, lambda fd, t: os.pwrite(fd, data, 0), held)


def act_rewrite_truncating(path, data, rng, held=None, pause=None):
    def write(fd, t):
        view, written = memoryview(data), 0
        while view:
            n = os.write(fd, view)
            view, written = view[n:], written + n
        return written
    return timed_write(path, os.O_WRONLY | os.O_TRUNC, write)


def act_rewrite_pieces(path, data, rng, held=None, pause=None):
    def write(fd, t):
        return sum(os.pwrite(fd, memoryview(data)[offset:offset + CHUNK], offset)
                   for offset in range(0, len(data), CHUNK))
    return timed_write(path, os.O_WRONLY, write)


def act_cut(path, data, rng, held=None, pause=None):
    size = os.stat(path).st_size
    length = rng.choice([0, 100, 279, rng.randrange(280, size), size - 1, size - 4097,
                         size - size % 4096 - 1, size - 3])
    t = {"began": time.monotonic(), "cut_to": length}
    os.truncate(path, length)
    t["opened"] = t["done"] = time.monotonic()
    return t


def split_point(length, rng):
    """A page boundary between an eighth and seven eighths of `length`; or,
    with no `rng`, 64 KiB before the end: a tail written before the run's
    read can reach it."""
    if rng is None:
        return (length - 65536) & ~4095
    return rng.randrange(length // 8, length * 7 // 8) & ~4095


def act_rewrite_tail_then_head(path, data, rng, held=None, pause=None):
    """The tail from `split` on first, then, once pause() returns, the head
    before it: a writer that does not go in order."""
    split = split_point(len(data), rng)

    def write(fd, t):
        view = memoryview(data)  # slices of it copy nothing
        written = os.pwrite(fd, view[split:], split)
        t["head_begun"] = pause()
        return written + os.pwrite(fd, view[:split], 0)
    return timed_write(path, os.O_WRONLY, write, t={"split": split})


def map_for_writing(path):
    """A shared writable mapping of the whole file, made before the run
    starts, every page written (with the bytes it holds) so that later
    stores find them dirty already: they change no time stamp."""
    import mmap
    fd = os.open(path, os.O_RDWR)
    try:
        mapping = mmap.mmap(fd, os.fstat(fd).st_size, mmap.MAP_SHARED,
                            mmap.PROT_READ | mmap.PROT_WRITE)
    finally:
        os.close(fd)
    for offset in range(0, len(mapping), 4096):
        mapping[offset] = mapping[offset]
    return mapping


def act_store_tail_then_head(path, data, rng, held=None, pause=None):
    """Through the mapping `held`: the tail stored first, then, once pause()
    returns, the head."""
    split = split_point(len(data), rng)
    t = {"began": time.monotonic(), "split": split}
    t["opened"] = t["began"]
    try:
        view = memoryview(data)
        held[split:] = view[split:]
        t["head_begun"] = pause()
        held[:split] = view[:split]
    finally:
        held.close()
    t["done"] = time.monotonic()
    t["written"] = len(data)
    return t


# Each act, and what the neighbour makes ready before the run starts (a
# descriptor or a mapping it holds from then on; the run then can't get a
# lease, even as the file's owner).
ACTS = {"rewrite": (act_rewrite, None),
        "rewrite-truncating": (act_rewrite_truncating, None),
        "rewrite-pieces": (act_rewrite_pieces, None),
        "rewrite-tail-then-head": (act_rewrite_tail_then_head, None),
        "cut": (act_cut, None),
        "rewrite-held-open": (act_rewrite, lambda path: os.open(path, os.O_WRONLY)),
        "store-tail-then-head": (act_store_tail_then_head, map_for_writing)}


def pick_delay(rng, timing, ahead):
    """When the neighbour acts, in seconds after the program starts: from
    before it starts (the neighbour already at work: down to -`ahead`) to
    past the end of a typical run, most often before the output of a
    typical run takes its name."""
    draw = rng.random()
    if draw < 0.15:
        return -rng.uniform(0.0, ahead)
    if draw < 0.35:
        return rng.uniform(0.0, 0.02)  # the opening, the lease, the fields
    if draw < 0.8:
        return rng.uniform(0.0, timing["named"] * 1.2)
    return rng.uniform(0.0, timing["end"] * 1.3)


def start_race(argv, cwd, user, log, delay, neighbour):
    """The program and the neighbour, the later one `delay` after the
    other; the moment the program started."""
    run = {}  # the process, for a neighbour that started before it
    thread = threading.Thread(target=neighbour, args=(max(0.0, delay), run), daemon=True)
    if delay < 0:
        thread.start()
        time.sleep(-delay)
    started = time.monotonic()
    process = run["process"] = launch(argv, cwd, user, log)
    if delay >= 0:
        thread.start()
    return process, started, thread


class LineWatch:
    """Hears a run print `needle` to its standard output, the file `path`
    (inotify, IN_MODIFY on it, from a watch set before the run starts: the
    run may read its whole input within a millisecond of printing it).
    Where inotify can't be had, the file is read again and again."""

    IN_MODIFY = 0x2
    IN_CLOEXEC = 0o2000000

    def __init__(self, path, needle):
        self.path, self.needle, self.fd = path, needle, -1
        open(path, "wb").close()
        try:
            import ctypes
            libc = ctypes.CDLL(None, use_errno=True)
            fd = libc.inotify_init1(self.IN_CLOEXEC)
            if fd >= 0 and libc.inotify_add_watch(fd, path.encode(), self.IN_MODIFY) >= 0:
                self.fd = fd
            elif fd >= 0:
                os.close(fd)
        except (OSError, AttributeError):
            self.fd = -1

    def _printed(self):
        try:
            with open(self.path, "rb") as f:
                return self.needle in f.read()
        except OSError:
            return False

    def wait(self, process):
        """The moment `process` was heard to print the needle, or None if
        it ended first. The watch stays open: closing it waits on the
        kernel for milliseconds."""
        while process.poll() is None:
            if self.fd >= 0:
                if not select.select([self.fd], [], [], 0.05)[0]:
                    continue
                os.read(self.fd, 4096)
            if self._printed():
                return time.monotonic()
        return None

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
        self.fd = -1


def restore_race(case, slot, rng):
    folder = slot.folder(case["user"])
    container, output = "big.txt.QQ", "big.txt"
    path_in, path_out = os.path.join(folder, container), os.path.join(folder, output)
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    family = S.family
    write_fresh(path_in, family["old"].container)
    new = family[case["new"]]
    delay = pick_delay(rng, S.typical[(case["user"], "big")], max(S.rewrite_seconds, 0.005))
    act, prepare = ACTS[case["act"]]
    held = None
    if prepare is not None:
        held = prepare(path_in)
        delay = abs(delay)
    gap = rng.uniform(0.0, S.typical[(case["user"], "big")]["end"] * 1.3)
    log = slot.log()
    # A writer of the tail, then the head, waits until the run has begun to
    # watch the container, which it has once it names its output: the file
    # it watches is then the old container, and a text of the old head and
    # the new tail is one the run saw change. (A writer that stops half-way
    # for the whole of a run that begins to watch in between leaves a torn
    # container for it to find; no reader can tell.) At the worst moments,
    # the tail goes as soon as the run names its output, the head as soon
    # as the output has taken that name.
    two_parts = case["act"].endswith("tail-then-head")
    watching = None
    if two_parts:
        delay = 0.0 if case.get("worst") else abs(delay)
        watching = LineWatch(log + ".out", b"is decompressing " + output.encode())
    timings, errors = {}, []

    def neighbour(wait, run):
        if watching is not None:
            timings["run_watching"] = watching.wait(run["process"])
        if wait > 0:
            time.sleep(wait)

        def pause():
            if case.get("worst"):
                while run["process"].poll() is None and not os.path.lexists(path_out):
                    time.sleep(0.0001)
            else:
                time.sleep(gap)
            return time.monotonic()

        try:
            timings.update(act(path_in, new.container, None if case.get("worst") else rng,
                               held, pause))
        except OSError as error:
            errors.append(repr(error))

    process, started, writer = start_race([container], folder, case["user"], log, delay, neighbour)
    watch = NameWatch([path_out], process)
    watch.start()
    status = wait_bounded(process, started)
    ended = time.monotonic()
    writer.join(RUN_LIMIT)
    watch.join(1.0)
    if watching is not None:
        watching.close()

    facts = {"delay": round(delay, 6), "status": status, "user": case["user"],
             "act": case["act"], "new": case["new"],
             "run_seconds": round(ended - started, 4),
             "last_line": last_line(log + ".out"), "stderr": last_line(log + ".err")}
    for key in ("run_watching", "began", "opened", "head_begun", "done"):
        if timings.get(key) is not None:
            facts["act_" + key] = round(timings[key] - started, 6)
    for key in ("cut_to", "split"):
        if key in timings:
            facts[key] = timings[key]
    if two_parts and not case.get("worst"):
        facts["gap"] = round(gap, 6)
    if watch.last_missing is not None:
        facts["output_missing_at"] = round(watch.last_missing - started, 6)
    facts["in_window"] = in_window(timings.get("began"), started, watch, ended)
    findings = []
    if writer.is_alive():
        findings.append("the writer still waits after %.0f s" % RUN_LIMIT)
    if errors:
        findings.append("the neighbour's own action failed: " + "; ".join(errors))
    if "opened" in timings and timings["opened"] - timings["began"] > WRITER_WAIT_LIMIT:
        findings.append("the writer waited %.1f s to open the container"
                        % (timings["opened"] - timings["began"]))
    if "written" in timings and timings["written"] != len(new.container):
        findings.append("the neighbour wrote %d bytes of %d"
                        % (timings["written"], len(new.container)))
    strays = stray_names(folder, {container, output})
    if strays:
        findings.append("left in the folder: " + ", ".join(strays))

    outcome = None
    if status is None:
        findings.append("no end within %.0f s (killed)" % RUN_LIMIT)
    elif status == RESTORED:
        if not os.path.lexists(path_out):
            findings.append("status 255 without an output")
        else:
            digest = file_digest(path_out)
            if digest == family["old"].digest:
                outcome = "old"
                # A change that was complete well before the output took its
                # name must have been seen; the old text is right, the check
                # was not.
                if ("done" in timings and watch.last_missing is not None
                        and timings["done"] < watch.last_missing - MISSED_MARGIN):
                    findings.append("old text although the change was done %.3f s before"
                                    " the output took its name"
                                    % (watch.last_missing - timings["done"]))
            elif digest == new.digest and case["act"] != "cut":
                outcome = "new"
            else:
                findings.append("status 255 with a text that is neither the old nor the new one")
                facts["against_old"] = first_difference(path_out, family["old"].text)
                facts["against_new"] = first_difference(path_out, new.text)
                slot.keep(path_out, "torn")
    elif status == REFUSED:
        if os.path.lexists(path_out):
            findings.append("status 1 with an output left")
        else:
            outcome = "refused"
    else:
        findings.append("status %d" % status)
    return outcome, findings, facts, log


def in_window(acted, started, watch, ended):
    """Whether the neighbour acted while the run was on and its output had
    no name yet."""
    if acted is None:
        return False
    until = watch.last_missing if watch.last_missing is not None else ended
    return started <= acted <= until


def flip_to(base, target):
    fresh = os.path.join(base, ".link-new")
    try:
        os.unlink(fresh)
    except FileNotFoundError:
        pass
    os.symlink(target, fresh)
    os.rename(fresh, os.path.join(base, "link"))


def flip_race(case, slot, rng):
    """The input named through link/ (link -> a at the start), with a/ and
    b/ holding different inputs under the same name."""
    user, kind = case["user"], case["kind"]
    base = slot.flip_base(user, kind)
    deep = case.get("deep", False)
    leaf_in = "x.QQ" if kind == "restore" else "x"
    leaf_out = "x" if kind == "restore" else "x.QQ"
    inner = os.path.join("sub", leaf_in) if deep else leaf_in
    name = os.path.join(base if case.get("absolute") else "", "link", inner)
    sides = {"a": os.path.join(base, "a", "sub") if deep else os.path.join(base, "a"),
             "b": os.path.join(base, "b", "sub") if deep else os.path.join(base, "b")}
    for side in sides.values():
        for n in os.listdir(side):
            if n not in (leaf_in, "sub"):
                os.unlink(os.path.join(side, n))
    flip_to(base, "a")
    expected = S.flip_outputs[kind]
    delay = pick_delay(rng, S.typical[(user, "flip-" + kind)], 0.002)
    flips = []

    def neighbour(wait, run):
        if wait > 0:
            time.sleep(wait)
        target = "b"
        while True:
            flips.append(time.monotonic())
            flip_to(base, target)
            ended = "process" in run and run["process"].poll() is not None
            if not case.get("back_and_forth") or ended:
                return
            target = "a" if target == "b" else "b"
            time.sleep(rng.uniform(0.0, 0.001))

    log = slot.log()
    process, started, flipper = start_race([name], base, user, log, delay, neighbour)
    watch = NameWatch([os.path.join(folder, leaf_out) for folder in sides.values()], process)
    watch.start()
    status = wait_bounded(process, started)
    ended = time.monotonic()
    flipper.join(RUN_LIMIT)
    watch.join(1.0)

    facts = {"delay": round(delay, 6), "status": status, "user": user, "kind": kind,
             "name": name, "flips": len(flips), "run_seconds": round(ended - started, 4),
             "last_line": last_line(log + ".out"), "stderr": last_line(log + ".err")}
    facts["in_window"] = in_window(flips[0] if flips else None, started, watch, ended)
    findings = []
    present = [side for side, folder in sides.items()
               if os.path.lexists(os.path.join(folder, leaf_out))]
    facts["outputs_in"] = present
    for side, folder in sides.items():
        strays = stray_names(folder, {leaf_in, leaf_out, "sub"})
        if strays:
            findings.append("left in %s/: %s" % (side, ", ".join(strays)))
    strays = stray_names(base, {"a", "b", "link", S.pool_file_name})
    if strays:
        findings.append("left beside the link: " + ", ".join(strays))

    success = RESTORED if kind == "restore" else COMPRESSED
    outcome = None
    if status is None:
        findings.append("no end within %.0f s (killed)" % RUN_LIMIT)
    elif status == success:
        if len(present) != 1:
            findings.append("status %d with outputs in %s" % (status, present or "neither folder"))
        else:
            side = present[0]
            path = os.path.join(sides[side], leaf_out)
            with open(path, "rb") as f:
                got = f.read()
            if got == expected[side]:
                outcome = "old" if side == "a" else "new"
            else:
                other = "b" if side == "a" else "a"
                if got == expected[other]:
                    findings.append("the output made from %s/ landed in %s/" % (other, side))
                else:
                    findings.append("the output in %s/ is neither side's" % side)
                slot.keep(path, "flip")
    elif status == REFUSED:
        if present:
            findings.append("status 1 with an output in %s" % present)
        else:
            outcome = "refused"
    else:
        findings.append("status %d" % status)
    return outcome, findings, facts, log


# ---------------------------------------------------------------- slots


class Slot:
    """A worker's own folders, so that runs at the same time never meet."""

    def __init__(self, number):
        self.number = number
        self.root = os.path.join(S.work, "slot%d" % number)
        os.makedirs(self.root)
        os.chmod(self.root, 0o755)
        self.folders = {}
        self.flip_bases = {}
        self.runs = 0

    def folder(self, user):
        if user not in self.folders:
            path = os.path.join(self.root, "restore-" + user)
            os.mkdir(path)
            os.chmod(path, 0o777 if user == "nobody" else 0o755)
            self.folders[user] = path
        return self.folders[user]

    def flip_base(self, user, kind):
        key = (user, kind)
        if key not in self.flip_bases:
            base = os.path.join(self.root, "flip-%s-%s" % (kind, user))
            mode = 0o777 if user == "nobody" else 0o755
            leaf = "x.QQ" if kind == "restore" else "x"
            for folder in (base, base + "/a", base + "/b", base + "/a/sub", base + "/b/sub"):
                os.mkdir(folder)
                os.chmod(folder, mode)
            for side in ("a", "b"):
                for folder in (os.path.join(base, side), os.path.join(base, side, "sub")):
                    write_fresh(os.path.join(folder, leaf), S.flip_inputs[kind][side])
            self.flip_bases[key] = base
        return self.flip_bases[key]

    def log(self):
        self.runs += 1
        return os.path.join(S.logs, "slot%d-run%d" % (self.number, self.runs))

    def keep(self, path, what):
        with S.lock:
            if S.kept >= 2:  # a full-sized text is 140 MB
                return
            S.kept += 1
            number = S.kept
        shutil.copyfile(path, os.path.join(S.findings, "%s-output-%d" % (what, number)))


# ---------------------------------------------------------------- cases

def owner_and_nobody(name, **case):
    """The case twice: as the container's owner and as nobody."""
    return [dict(case, name="%s, %s" % (name, user), user=user) for user in ("owner", "nobody")]


def owner_only(name, **case):
    return [dict(case, name=name + ", owner", user="owner")]


# Each case: its name, what it races and how, and its runs (full, quick).
# A run's random choices follow from the seed and the case's name.
CASES = [
    *owner_and_nobody("rewrite same fields", race=restore_race, act="rewrite", new="same",
                      runs=(500, 14)),
    *owner_and_nobody("rewrite other fields", race=restore_race, act="rewrite", new="other",
                      runs=(500, 14)),
    *owner_and_nobody("rewrite truncating", race=restore_race, act="rewrite-truncating",
                      new="same", runs=(100, 5)),
    *owner_and_nobody("rewrite in 1 MiB pieces", race=restore_race, act="rewrite-pieces",
                      new="other", runs=(100, 5)),
    *owner_and_nobody("rewrite tail first", race=restore_race, act="rewrite-tail-then-head",
                      new="same", runs=(100, 5)),
    *owner_and_nobody("rewrite tail first, worst moments", race=restore_race,
                      act="rewrite-tail-then-head", worst=True, new="same", runs=(50, 4)),
    *owner_only("rewrite held open from the start", race=restore_race, act="rewrite-held-open",
                new="same", runs=(100, 5)),
    # The owner's run is refused: the mapping keeps the lease from being
    # granted. Another user's run can't tell such stores from a container
    # its owner tore on purpose, and is not raced so (README).
    *owner_only("stores through a mapping, tail first", race=restore_race,
                act="store-tail-then-head", new="same", runs=(100, 6)),
    *owner_only("stores through a mapping, tail first, worst moments", race=restore_race,
                act="store-tail-then-head", worst=True, new="same", runs=(50, 4)),
    *owner_and_nobody("cut short", race=restore_race, act="cut", new="old", runs=(150, 8)),
    *owner_and_nobody("flip once, restore", race=flip_race, kind="restore", runs=(300, 10)),
    *owner_and_nobody("flip back and forth, restore", race=flip_race, kind="restore",
                      back_and_forth=True, runs=(300, 10)),
    *owner_only("flip back and forth, restore, deep absolute name", race=flip_race,
                kind="restore", back_and_forth=True, deep=True, absolute=True, runs=(150, 5)),
    *owner_and_nobody("flip once, compress", race=flip_race, kind="compress", runs=(300, 10)),
    *owner_and_nobody("flip back and forth, compress", race=flip_race, kind="compress",
                      back_and_forth=True, runs=(300, 10)),
    dict(name="flip back and forth, compress, deep absolute name, nobody", race=flip_race,
         kind="compress", user="nobody", back_and_forth=True, deep=True, absolute=True,
         runs=(150, 5)),
]


# ---------------------------------------------------------------- setup


def run_plain(argv, cwd, user="owner"):
    log = os.path.join(S.logs, "setup-%d" % len(os.listdir(S.logs)))
    started = time.monotonic()
    process = launch(argv, cwd, user, log)
    status = wait_bounded(process, started)
    return status, time.monotonic() - started, log


def timed_run(argv, cwd, user, output):
    """A run alone: its status, (when its output took its name, when it
    ended) in seconds from its start, and its log."""
    log = os.path.join(S.logs, "setup-%d" % len(os.listdir(S.logs)))
    started = time.monotonic()
    process = launch(argv, cwd, user, log)
    watch = NameWatch([output], process)
    watch.start()
    status = wait_bounded(process, started)
    ended = time.monotonic()
    watch.join(1.0)
    named = (watch.last_missing if watch.last_missing is not None else ended) - started
    return status, (named, ended - started), log


def lease_seen_during(argv, cwd, user, path):
    """Runs the program once and watches /proc/locks for a lease on `path`."""
    inode = os.stat(path).st_ino
    log = os.path.join(S.logs, "lease-%s" % user)
    started = time.monotonic()
    process = launch(argv, cwd, user, log)
    seen = False
    while process.poll() is None and not seen:
        try:
            with open("/proc/locks") as f:
                seen = any("LEASE" in line and (":%d " % inode) in line for line in f)
        except OSError:
            break
        time.sleep(0.0005)
    wait_bounded(process, started)
    return seen


def fail_setup(message):
    print("setup failed: " + message, flush=True)
    sys.exit(2)


def set_up(args):
    S.program = os.path.abspath(args.program)
    if not os.access(S.program, os.X_OK):
        fail_setup("no program at " + S.program)
    S.lock = threading.Lock()
    S.kept = 0
    S.work = tempfile.mkdtemp(prefix="tesserine-race-", dir=args.work)
    os.chmod(S.work, 0o755)
    S.logs = os.path.join(S.work, "logs")
    os.mkdir(S.logs)
    S.findings = args.findings or os.path.join(S.work, "findings")
    os.makedirs(S.findings, exist_ok=True)
    S.setpriv = shutil.which("setpriv")
    S.nice = shutil.which("nice")
    S.nobody_reason = None
    if os.geteuid() != 0:
        S.nobody_reason = "not run as root"
    elif S.setpriv is None:
        S.nobody_reason = "no setpriv"

    # The header, as the program writes it.
    scratch = os.path.join(S.work, "scratch")
    os.mkdir(scratch)
    write_fresh(os.path.join(scratch, "h"), b"a few words to take a header from\n")
    status, _, log = run_plain(["h"], scratch)
    if status != COMPRESSED:
        fail_setup("the program did not compress a small text (status %s, %s)" % (status, log))
    with open(os.path.join(scratch, "h.QQ"), "rb") as f:
        header = f.read(270)
    S.pool_file_name = next((n for n in os.listdir(scratch) if n not in ("h", "h.QQ")), "")

    entries, repeats = (100000, 15) if args.quick else (1000000, 20)
    S.family = lay_family(header, entries, repeats)
    small = S.family if args.quick else lay_family(header, 100000, 15)
    texts = {"a": words_text(1, 600000 if args.quick else 1500000),
             "b": words_text(2, 500000 if args.quick else 1300000)}
    containers = {}
    for side, text in texts.items():
        for attempt in range(2):
            write_fresh(os.path.join(scratch, side), text)
            status, _, log = run_plain([side], scratch)
            if status != COMPRESSED:
                fail_setup("the program did not compress a text (%s)" % log)
            with open(os.path.join(scratch, side + ".QQ"), "rb") as f:
                made = f.read()
            if attempt and made != containers[side]:
                fail_setup("two compressions of one text differ: a flip's container"
                           " can't be judged")
            containers[side] = made
            os.unlink(os.path.join(scratch, side + ".QQ"))
    S.flip_inputs = {"restore": {"a": small["old"].container, "b": small["same"].container},
                     "compress": texts}
    S.flip_outputs = {"restore": {"a": small["old"].text, "b": small["same"].text},
                      "compress": containers}

    # How long one rewrite takes the neighbour.
    spare = os.path.join(scratch, "spare")
    write_fresh(spare, S.family["old"].container)
    took = act_rewrite(spare, S.family["other"].container, None)
    S.rewrite_seconds = took["done"] - took["began"]
    os.unlink(spare)

    # Each container restores to its text; how long a run takes to name
    # its output, and to end.
    S.typical = {}
    users = ["owner"] + (["nobody"] if S.nobody_reason is None else [])
    S.lease = {}
    for user in users:
        folder = os.path.join(scratch, "as-" + user)
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        for key, laid in sorted(S.family.items()) + [("small", small["old"])]:
            named, ended = [], []
            for _ in range(3):
                for n in os.listdir(folder):
                    os.unlink(os.path.join(folder, n))
                write_fresh(os.path.join(folder, "c.QQ"), laid.container)
                status, took, log = timed_run(["c.QQ"], folder, user, os.path.join(folder, "c"))
                if status != RESTORED or file_digest(os.path.join(folder, "c")) != laid.digest:
                    fail_setup("the %s container did not restore as %s (status %s, %s)"
                               % (key, user, status, log))
                named.append(took[0])
                ended.append(took[1])
            timing = {"named": sorted(named)[1], "end": sorted(ended)[1]}
            if key == "old":
                S.typical[(user, "big")] = timing
            if key == "small":
                S.typical[(user, "flip-restore")] = timing
        for n in os.listdir(folder):
            os.unlink(os.path.join(folder, n))
        write_fresh(os.path.join(folder, "c.QQ"), S.family["old"].container)
        S.lease[user] = lease_seen_during(["c.QQ"], folder, user, os.path.join(folder, "c.QQ"))
        named, ended = [], []
        for _ in range(3):
            for n in os.listdir(folder):
                os.unlink(os.path.join(folder, n))
            write_fresh(os.path.join(folder, "t"), texts["a"])
            status, took, log = timed_run(["t"], folder, user, os.path.join(folder, "t.QQ"))
            if status != COMPRESSED:
                fail_setup("a compression as %s failed (%s)" % (user, log))
            named.append(took[0])
            ended.append(took[1])
        S.typical[(user, "flip-compress")] = {"named": sorted(named)[1], "end": sorted(ended)[1]}
    shutil.rmtree(scratch)
    return header


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, help="runs of each case instead of the default")
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("--seed", default=None)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--cpus", type=int, default=4)
    parser.add_argument("--budget", type=float, default=None, help="seconds for the whole script")
    parser.add_argument("--work", default=None, help="folder for the runs' files (default: TMPDIR)")
    parser.add_argument("--findings", default=None)
    parser.add_argument("--keep", action="store_true", help="keep the runs' folder")
    parser.add_argument("--facts", default=None,
                        help="file to which every run's facts are added, a JSON line each")
    args = parser.parse_args()
    began = time.monotonic()
    budget = args.budget if args.budget is not None else (95.0 if args.quick else 4 * 3600.0)
    seed = args.seed if args.seed is not None else "%d" % random.SystemRandom().randrange(10 ** 9)

    allowed = sorted(os.sched_getaffinity(0))
    cpus = allowed[:max(1, args.cpus)]
    os.sched_setaffinity(0, cpus)  # every run inherits it
    sys.setswitchinterval(0.0005)
    os.umask(0o022)

    set_up(args)
    owner = "root" if os.geteuid() == 0 else "uid %d" % os.geteuid()
    print("program %s; seed %s; CPUs %s; %d at a time; work %s" %
          (S.program, seed, ",".join(map(str, cpus)), args.jobs, S.work), flush=True)
    for user in sorted(S.lease):
        t = S.typical
        print("  as %s: seconds to the output's name / to the end: restore %.3f/%.3f,"
              " small restore %.3f/%.3f, compression %.3f/%.3f; lease seen: %s" %
              ((owner if user == "owner" else user,) +
               tuple(t[(user, k)][e] for k in ("big", "flip-restore", "flip-compress")
                     for e in ("named", "end")) +
               ("yes" if S.lease[user] else "no",)), flush=True)
    if S.lease.get("owner") is False:
        print("  note: no lease was seen for the owner's restore", flush=True)
    if S.lease.get("nobody"):
        print("  note: a lease was seen for nobody's restore", flush=True)
    print("  containers of %d bytes, texts of %d bytes; one rewrite takes %.4f s" %
          (len(S.family["old"].container), len(S.family["old"].text), S.rewrite_seconds),
          flush=True)

    slots = [Slot(i) for i in range(max(1, args.jobs))]
    free_slots = collections.deque(slots)
    slot_lock = threading.Lock()
    findings_total, skipped_nobody, cut_by_budget = 0, False, False
    # "in window": runs in which the neighbour acted after the program
    # started and before its output took its name (or it ended).
    header = "%-60s %5s %5s %5s %7s %8s %9s" % ("case", "runs", "old", "new", "refused",
                                                "findings", "in window")
    print(header, flush=True)
    for case in CASES:
        if args.only and not any(w in case["name"] for w in args.only):
            continue
        if case["user"] == "nobody" and S.nobody_reason:
            print("%-60s skipped: %s" % (case["name"], S.nobody_reason), flush=True)
            skipped_nobody = True
            continue
        runs = args.runs if args.runs is not None else case["runs"][1 if args.quick else 0]
        tally = collections.Counter()
        reasons = collections.Counter()

        def one(index):
            if time.monotonic() - began > budget:
                return None
            with slot_lock:
                slot = free_slots.popleft()
            try:
                rng = random.Random("%s/%s/%d" % (seed, case["name"], index))
                return index, case["race"](case, slot, rng)
            finally:
                with slot_lock:
                    free_slots.append(slot)

        with concurrent.futures.ThreadPoolExecutor(max_workers=len(slots)) as pool:
            results = list(pool.map(one, range(runs)))
        for result in results:
            if result is None:
                cut_by_budget = True
                continue
            index, (outcome, findings, facts, log) = result
            if args.facts:
                with open(args.facts, "a") as f:
                    f.write(json.dumps(dict(case=case["name"], run=index, outcome=outcome,
                                            findings=findings, facts=facts)) + "\n")
            tally["runs"] += 1
            tally["window"] += 1 if facts.get("in_window") else 0
            if outcome == "refused":
                reasons[re.sub(r"\d[\d,]*", "N", facts["last_line"])] += 1
            if findings:
                tally["findings"] += 1
                findings_total += 1
                record = dict(case=case["name"], run=index, seed=seed, outcome=outcome,
                              findings=findings, facts=facts)
                for suffix in (".out", ".err"):
                    try:
                        with open(log + suffix, errors="replace") as f:
                            record["std" + suffix[1:]] = f.read()[-4000:]
                    except OSError:
                        pass
                name = "%s-%d.json" % (case["name"].replace(" ", "_").replace(",", ""), index)
                with open(os.path.join(S.findings, name), "w") as f:
                    json.dump(record, f, indent=1)
                print("  FINDING run %d: %s (%s)" % (index, "; ".join(findings),
                                                     os.path.join(S.findings, name)), flush=True)
            elif outcome:
                tally[outcome] += 1
            for suffix in (".out", ".err"):
                try:
                    os.unlink(log + suffix)
                except OSError:
                    pass
        print("%-60s %5d %5d %5d %7d %8d %9d" % (case["name"], tally["runs"], tally["old"],
                                                tally["new"], tally["refused"], tally["findings"],
                                                tally["window"]), flush=True)
        for line, count in reasons.most_common():
            print("      refused %4d: %s" % (count, line[:110]), flush=True)
    print("%.0f s in all%s" % (time.monotonic() - began,
                                "; the time budget cut some cases short" if cut_by_budget else ""),
          flush=True)
    if findings_total:
        print("findings kept in " + S.findings, flush=True)
    if not args.keep and not findings_total:
        shutil.rmtree(S.work, ignore_errors=True)
    elif not args.keep:
        for entry in os.listdir(S.work):
            if os.path.join(S.work, entry) != S.findings:
                shutil.rmtree(os.path.join(S.work, entry), ignore_errors=True)
        if not os.listdir(S.work):  # the findings lie elsewhere
            os.rmdir(S.work)
    if findings_total:
        return 1
    return SKIPPED if skipped_nobody else 0


if __name__ == "__main__":
    sys.exit(main())
