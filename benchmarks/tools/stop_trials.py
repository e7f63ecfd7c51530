#!/usr/bin/python3
"""Trials of stopping runs at random moments: what the results file keeps.

  stop_trials.py PROGRAM [TRIALS] [KIND ...]

KIND is one of
  kill     SIGKILL at a random moment of a long sweep: does the file end in a
           partial line? (Nothing can prevent it; the program keeps it rare.)
  int, term, hup
           the signal at a random moment of a sweep that prints the
           zero-divisor line at every point: the file must hold complete lines
           only, exactly the points the console shows as done, equal to a full
           run's first lines, and the run must end as the shell expects.
  long     SIGTERM once a 10-million-point sweep on every processor has
           written a random 1 to 120 MB into a new results file: the same
           checks on the file, and how long the run takes to end (its close
           included). One trial at a time, so that the times are its own.
Prints one summary line per kind.
"""

import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

PLAIN = "out\r\n3\r\n0.63\r\n0\r\n89\r\n0.0001\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1\r\n0\r\n"
LONG = "out\r\n3\r\n0.63\r\n0\r\n90\r\n0.000009\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1\r\n0\r\n"
ZERO = "out\r\n3\r\n0.63\r\n0\r\n1000\r\n0.001\r\n1.5\r\n0\r\n0\r\n0\r\n0.05\r\n1\r\n0\r\n"
SIGNALS = {"int": signal.SIGINT, "term": signal.SIGTERM, "hup": signal.SIGHUP, "kill": signal.SIGKILL,
           "long": signal.SIGTERM}


def start(program, folder, params, stdout):
    with open(os.path.join(folder, "a.txt"), "w", newline="") as f:
        f.write(params)

    def shell_dispositions():
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
            signal.signal(s, signal.SIG_DFL)

    return subprocess.Popen([program], cwd=folder, stdout=stdout, preexec_fn=shell_dispositions)


def reference(program, params):
    """The full run of params: every line an interrupted run may keep."""
    with tempfile.TemporaryDirectory() as folder:
        start(program, folder, params, subprocess.DEVNULL).wait()
        with open(os.path.join(folder, "out.txt"), "rb") as f:
            return f.read()


def trial(program, kind, full, seed):
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as folder:
        if kind == "kill":
            child = start(program, folder, PLAIN, subprocess.DEVNULL)
            time.sleep(rng.uniform(0.005, 0.150))
            child.send_signal(signal.SIGKILL)
            child.wait()
            try:
                with open(os.path.join(folder, "out.txt"), "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                data = b""
            return {"partial": bool(data) and not data.endswith(b"\r\n"), "bytes": len(data)}
        if kind == "long":
            results = os.path.join(folder, "out.txt")
            size = rng.randint(1 << 20, 120 << 20)
            child = start(program, folder, LONG, subprocess.DEVNULL)
            while child.poll() is None and (not os.path.exists(results) or os.path.getsize(results) < size):
                time.sleep(0.0005)
            sent = time.monotonic()
            child.send_signal(signal.SIGTERM)
            status = child.wait()
            seconds = time.monotonic() - sent
            with open(results, "rb") as f:
                data = f.read()
            ok = status == -signal.SIGTERM and (not data or data.endswith(b"\r\n")) and full.startswith(data)
            return {"ok": ok, "lines": data.count(b"\r\n"), "seconds": seconds, "status": status}
        child = start(program, folder, ZERO, subprocess.PIPE)
        # Read the console as it comes, so that the run never waits on it.
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: child.stdout.read(65536), b"")))
        reader.start()
        time.sleep(rng.uniform(0.005, 0.150))
        sent = time.monotonic()
        child.send_signal(SIGNALS[kind])
        status = child.wait()
        reader.join()
        console = b"".join(chunks)
        seconds = time.monotonic() - sent
        with open(os.path.join(folder, "out.txt"), "rb") as f:
            data = f.read()
        shown = console.count(b"ZERO")
        lines = data.count(b"\r\n")
        expected_status = 255 if kind == "int" else -SIGNALS[kind]
        ok = (
            status == expected_status
            and (not data or data.endswith(b"\r\n"))
            and lines == (max(shown, 1) - 1) // 2
            and full.startswith(data)
            and b"Runtime error" not in console
        )
        return {"ok": ok, "lines": lines, "seconds": seconds, "status": status}


def main():
    program = os.path.abspath(sys.argv[1])
    trials = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    kinds = sys.argv[3:] or ["kill", "int", "term", "hup"]
    for kind in kinds:
        full = reference(program, LONG if kind == "long" else ZERO) if kind != "kill" else b""
        with ThreadPoolExecutor(max_workers=1 if kind == "long" else 6) as pool:
            results = list(pool.map(lambda s: trial(program, kind, full, s), range(trials)))
        if kind == "kill":
            partial = sum(r["partial"] for r in results)
            print(f"kill: {trials} trials, {partial} ended in a partial line, "
                  f"files of {min(r['bytes'] for r in results)} to {max(r['bytes'] for r in results)} bytes")
        else:
            bad = sum(not r["ok"] for r in results)
            stops = sorted(r["seconds"] for r in results)
            print(f"{kind}: {trials} trials, {bad} failed; kept {min(r['lines'] for r in results)} to "
                  f"{max(r['lines'] for r in results)} lines; median stop {stops[len(stops) // 2]:.3f} s, "
                  f"slowest {stops[-1]:.3f} s; "
                  f"statuses {sorted(set(r['status'] for r in results))}")


if __name__ == "__main__":
    main()
