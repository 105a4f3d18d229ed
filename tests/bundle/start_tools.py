#!/usr/bin/env python3
"""Starts the built tools as the application does and checks what they
answer. The Mac job runs it on the tools as built (unsigned) and again once
they are signed, so a tool that cannot start there (a library it cannot
load, ICU's data, the signature, the embedded property list) fails the job.

  started  with --peerdex and --tidewrit:
             - peerdex alone: {"error":"missing_mode"}, exit status 1;
             - peerdex frob, and lookup without its handle argument:
               {"error":"invalid_mode"}, exit status 1. Neither asks
               Contacts anything;
             - tidewrit with one and with two arguments: the usage line on
               stderr, nothing on stdout, exit status 1;
           with --log (macOS): tidewrit writes an info and an error entry,
             each with a marker of its own, and `log stream`, started first
             and filtered on the subsystem, or else `log show --info`, must
             find each with its category and type. A 4,000-byte message is
             written too, and how much of it the log shows is printed;
           with --signed (macOS): `codesign --verify --strict` passes on
             both tools;
           with --contacts-probe-seconds N: `peerdex probe`, ended after N
             seconds at most. A runner cannot answer a Contacts prompt, so
             what it answered, or that it was still waiting, is printed and
             never fails the check.
  planted  runs "started" on stand-in tools, each answering one thing
           wrongly, and checks that each is reported, naming the tool and
           what it printed; and that stand-ins answering rightly pass.

Every tool is started with a time limit. Each check prints one line, a
failure with the tool, its exit status and what it printed; the run closes
with "N passed, N failed".
"""

import argparse
import json
import os
import queue
import shlex
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
from pathlib import Path

USAGE_LINE = "usage: tidewrit <category> <level> <message>\n"
# The unified log's names for the types tidewrit selects.
LOG_TYPES = {"info": "Info", "error": "Error"}


class Checks:
    def __init__(self, quiet=False):
        self.passed = self.failed = 0
        self.quiet = quiet
        self.failures = []  # (name, detail)

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            self.failures.append((name, detail))
        if not self.quiet:
            print(f"ok    {name}" if ok else f"FAIL  {name}\n" + textwrap.indent(detail, "      "))
        return ok

    def note(self, text):
        """Prints what is shown and not judged."""
        if not self.quiet:
            first, _, rest = text.partition("\n")
            print(f"note  {first}" + ("\n" + textwrap.indent(rest, "      ") if rest else ""))


class Run:
    """One start of a tool: its command, exit status (None when it did not
    end in time or could not start), and what it printed."""

    def __init__(self, command, limit):
        self.command = command
        self.status = None
        self.stdout = self.stderr = ""
        self.problem = ""
        try:
            done = subprocess.run(command, capture_output=True, timeout=limit,
                                  stdin=subprocess.DEVNULL)
            self.status = done.returncode
            self.stdout = done.stdout.decode(errors="replace")
            self.stderr = done.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired as expired:
            self.problem = f"still running after {limit} s, stopped"
            self.stdout = (expired.stdout or b"").decode(errors="replace")
            self.stderr = (expired.stderr or b"").decode(errors="replace")
        except OSError as error:
            self.problem = f"could not start: {error}"

    def report(self):
        """The command and what came of it, for a failure's detail."""
        if self.problem:
            ended = self.problem
        elif self.status < 0:
            ended = f"ended by signal {-self.status}"
        else:
            ended = f"exit status {self.status}"
        return (f"$ {shlex.join(self.command)}\n{ended}\n"
                f"stdout: {self.stdout!r}\nstderr: {self.stderr!r}")


def check_answers(c, args, label):
    """The answers neither tool needs a service for."""
    limit = args.time_limit
    for words, error in (([], "missing_mode"), (["frob"], "invalid_mode"),
                         (["lookup"], "invalid_mode")):
        run = Run([args.peerdex, *words], limit)
        c.check(f"peerdex ({label}) {' '.join(words) or 'alone'}: {{\"error\":\"{error}\"}}, "
                "exit status 1",
                run.status == 1 and run.stdout == f'{{"error":"{error}"}}\n' and run.stderr == "",
                f"peerdex is {args.peerdex}\n" + run.report())
    for words in (["Net"], ["Net", "info"]):
        run = Run([args.tidewrit, *words], limit)
        c.check(f"tidewrit ({label}) {' '.join(words)}: the usage line on stderr, exit status 1",
                run.status == 1 and run.stdout == "" and run.stderr == USAGE_LINE,
                f"tidewrit is {args.tidewrit}\n" + run.report())


def check_signatures(c, args, label):
    for tool in (args.peerdex, args.tidewrit):
        run = Run(["codesign", "--verify", "--strict", "--verbose=2", tool], args.time_limit)
        c.check(f"{Path(tool).name} ({label}): codesign --verify --strict passes",
                run.status == 0, run.report())


def read_lines(stream, lines):
    for line in stream:
        lines.put(line)
    lines.put(None)


def log_entries(text):
    """The entries of `log stream` or `log show` output in the ndjson
    style; other lines (the stream's header) are passed over."""
    entries = []
    for line in text.splitlines():
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        if isinstance(entry, dict) and "eventMessage" in entry:
            entries.append(entry)
    return entries


def check_log(c, args, label):
    """tidewrit's entries as the unified log shows them."""
    marker = f"tidewrit-{label}-{os.getpid()}-{int(time.time())}"
    category = f"Check{label.capitalize()}"
    wanted = {level: f"{marker} {level}" for level in LOG_TYPES}
    long_message = f"{marker} long " + "x" * 4000
    predicate = f'subsystem == "{args.identifier}" AND category == "{category}"'
    try:
        stream = subprocess.Popen(["log", "stream", "--level", "info", "--style", "ndjson",
                                   "--predicate", predicate],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    except OSError as error:
        c.check("log stream starts (macOS's log)", False, str(error))
        return
    lines = queue.Queue()
    threading.Thread(target=read_lines, args=(stream.stdout, lines), daemon=True).start()
    seen = []
    try:
        # Entries written before the stream listens pass it by: its first
        # line (a header) is waited for, and a second more.
        try:
            first = lines.get(timeout=10)
            seen.append(first or "")
        except queue.Empty:
            c.note("log stream printed nothing in 10 s; going on")
        time.sleep(1)
        for level, message in list(wanted.items()) + [("info", long_message)]:
            run = Run([args.tidewrit, category, level, *message.split(" ", 1)], args.time_limit)
            c.check(f"tidewrit ({label}) {category} {level} <marker>: exit status 0, nothing printed",
                    run.status == 0 and run.stdout == "" and run.stderr == "",
                    f"tidewrit is {args.tidewrit}\n" + run.report())
        deadline = time.monotonic() + args.log_wait
        while time.monotonic() < deadline:
            found = {entry.get("eventMessage") for entry in log_entries("".join(seen))}
            if all(message in found for message in wanted.values()) and any(
                    message.startswith(f"{marker} long ") for message in found):
                break
            try:
                line = lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            seen.append(line)
    finally:
        stream.terminate()
        try:
            stream.wait(timeout=5)
        except subprocess.TimeoutExpired:
            stream.kill()
    streamed = log_entries("".join(seen))
    shown = []
    if not all(any(e.get("eventMessage") == m for e in streamed) for m in wanted.values()):
        show = Run(["log", "show", "--info", "--last", "5m", "--style", "ndjson",
                    "--predicate", predicate], 120)
        shown = log_entries(show.stdout)
        c.note("log show --info, after the stream missed an entry:\n" + show.report()[:2000])
    for level, message in wanted.items():
        where, entry = next(((where, e) for where, entries in (("log stream", streamed),
                                                               ("log show --info", shown))
                             for e in entries if e.get("eventMessage") == message), (None, None))
        expected = {"subsystem": args.identifier, "category": category,
                    "messageType": LOG_TYPES[level], "eventMessage": message}
        got = {key: (entry or {}).get(key) for key in expected}
        c.check(f"tidewrit ({label}) {level}: {where or 'the log'} shows the entry, "
                f"type {LOG_TYPES[level]}, category {category}",
                got == expected,
                f"tidewrit is {args.tidewrit}\nexpected {expected}\ngot {got}\n"
                "log stream printed (its last lines, each cut at 300 characters):\n"
                + "\n".join(line.rstrip("\n")[:300] for line in seen[-8:]))
    long_seen = [e.get("eventMessage", "") for e in streamed + shown
                 if e.get("eventMessage", "").startswith(f"{marker} long ")]
    if long_seen:
        c.note(f"tidewrit ({label}): a message of {len(long_message.encode())} bytes shows in the "
               f"log as {len(long_seen[0].encode())} bytes"
               + ("" if long_seen[0] == long_message else ", cut"))
    else:
        c.note(f"tidewrit ({label}): the {len(long_message.encode())}-byte message was not seen")


def probe_contacts(c, args, label):
    """peerdex probe under a time limit; its outcome is only printed."""
    run = Run([args.peerdex, "probe"], args.contacts_probe_seconds)
    c.note(f"peerdex ({label}) probe, printed only (a runner answers no prompt):\n" + run.report())


def command_started(args, c):
    label = args.label
    if args.contacts_probe_seconds is not None and not 0 < args.contacts_probe_seconds <= 60:
        c.check("the Contacts probe is bounded (1 to 60 s)", False,
                f"--contacts-probe-seconds {args.contacts_probe_seconds}")
        return
    check_answers(c, args, label)
    if args.signed:
        check_signatures(c, args, label)
    if args.log:
        check_log(c, args, label)
    if args.contacts_probe_seconds is not None:
        probe_contacts(c, args, label)


# --- planted ------------------------------------------------------------------

SOUND_PEERDEX = """#!/bin/sh
case "$#:$1" in
  0:) echo '{"error":"missing_mode"}'; exit 1 ;;
  *) echo '{"error":"invalid_mode"}'; exit 1 ;;
esac
"""
SOUND_TIDEWRIT = """#!/bin/sh
if [ $# -lt 3 ]; then printf 'usage: tidewrit <category> <level> <message>\\n' >&2; exit 1; fi
exit 0
"""

# macOS's log and codesign, for the checks that use them: tidewrit's
# stand-in appends each entry to a file, as ndjson, with the type its level
# word selects; "log stream" follows that file and "log show" prints it.
LOGGING_TIDEWRIT = SOUND_TIDEWRIT.replace("exit 0\n", """category=$1 level=$2; shift 2
case "$level" in info) type=Info ;; error) type=Error ;; *) type=Default ;; esac
python3 -c 'import json, sys; print(json.dumps(dict(zip(
    ["category", "messageType", "eventMessage", "subsystem", "eventType"],
    sys.argv[1:] + ["com.velloway.desktop", "logEvent"]))))' "$category" "$type" "$*" >> "$ENTRIES"
exit 0
""")
LOG = """#!/bin/sh
case "$1" in
  stream) echo "Filtering the log data using the predicate"; exec tail -n 0 -f "$ENTRIES" ;;
  show) cat "$ENTRIES" ;;
esac
"""
CODESIGN = "#!/bin/sh\nexit 0\n"

# (what, tool, its text (None: no such file), words of the failed checks, a
# text the failure's detail must hold), first without the macOS checks,
# then with them (tidewrit logging, log and codesign standing in).
PLANTS = [
    ("sound stand-ins", None, None, [], None),
    ("missing_mode with exit status 0", "peerdex",
     SOUND_PEERDEX.replace("missing_mode\"}'; exit 1", "missing_mode\"}'; exit 0"),
     ["alone"], "exit status 0"),
    ("a line on stderr beside the answer", "peerdex",
     SOUND_PEERDEX.replace("*) echo", "*) echo dyld: missing >&2; echo"),
     ["frob", "lookup"], "dyld: missing"),
    ("a tool that crashes at start", "peerdex", "#!/bin/sh\nkill -SEGV $$\n",
     ["alone", "frob", "lookup"], "ended by signal 11"),
    ("a tool that never ends", "peerdex", "#!/bin/sh\nexec sleep 30\n",
     ["alone", "frob", "lookup"], "still running after"),
    ("no such file", "tidewrit", None, ["usage"], "could not start"),
    ("the usage line on stdout", "tidewrit", SOUND_TIDEWRIT.replace(">&2", ""), ["usage"],
     "stdout: 'usage: tidewrit"),
    ("exit status 0 for too few arguments", "tidewrit",
     SOUND_TIDEWRIT.replace("' >&2; exit 1", "' >&2; exit 0"), ["usage"], "exit status 0"),
]
MACOS_PLANTS = [
    ("sound stand-ins, signed and logging", None, None, [], None),
    ("an error entry of the default type", "tidewrit",
     LOGGING_TIDEWRIT.replace("error) type=Error", "error) type=Default"), ["error:"],
     "'messageType': 'Default'"),
    ("entries under another category", "tidewrit",
     LOGGING_TIDEWRIT.replace('"$category" "$type"', '"Net" "$type"'), ["info:", "error:"],
     "'category': 'Net'"),
    ("no entry at all", "tidewrit", LOGGING_TIDEWRIT.replace('>> "$ENTRIES"', "> /dev/null"),
     ["info:", "error:"], "'eventMessage': None"),
    ("a tidewrit that prints while it logs", "tidewrit",
     LOGGING_TIDEWRIT.replace("exit 0\n", "echo logged; exit 0\n"), ["<marker>"],
     "stdout: 'logged\\n'"),
    ("a signature that does not verify", "codesign",
     "#!/bin/sh\necho \"$4: invalid signature\" >&2; exit 1\n", ["codesign"],
     "invalid signature"),
]


def command_planted(args, c):
    with tempfile.TemporaryDirectory() as scratch:
        plants = [(plant, False) for plant in PLANTS] + [(plant, True) for plant in MACOS_PLANTS]
        for number, ((what, tool, text, words, shown), macos) in enumerate(plants):
            folder = Path(scratch, f"plant-{number}")
            folder.mkdir()
            tools = {"peerdex": SOUND_PEERDEX, "tidewrit": SOUND_TIDEWRIT}
            if macos:
                tools.update({"tidewrit": LOGGING_TIDEWRIT, "log": LOG, "codesign": CODESIGN})
            if tool is not None:
                tools[tool] = text
            for name, body in tools.items():
                if body is not None:
                    Path(folder, name).write_text(body)
                    Path(folder, name).chmod(0o755)
            planted = argparse.Namespace(
                peerdex=str(folder / "peerdex"), tidewrit=str(folder / "tidewrit"),
                label="planted", signed=macos, log=macos, contacts_probe_seconds=None,
                time_limit=2, log_wait=3, identifier="com.velloway.desktop")
            checks = Checks(quiet=True)
            saved = dict(os.environ)
            os.environ["PATH"] = f"{folder}{os.pathsep}{os.environ.get('PATH', '')}"
            os.environ["ENTRIES"] = str(folder / "entries.ndjson")
            Path(folder, "entries.ndjson").touch()
            try:
                command_started(planted, checks)
            finally:
                os.environ.clear()
                os.environ.update(saved)
            names = [name for name, _ in checks.failures]
            missed = [word for word in words if not any(word in name for name in names)]
            unexpected = [name for name in names if not any(word in name for word in words)]
            named = all(any(str(folder / name) in detail for name in ("peerdex", "tidewrit"))
                        and shown in detail for _, detail in checks.failures)
            c.check(f"planted: {what}: " + (f"fails on {', '.join(words)}, naming the tool and "
                                            f"what it printed" if words else "passes"),
                    not missed and not unexpected and named,
                    f"did not fail: {missed}; failed unexpectedly: {unexpected}; details:\n"
                    + "\n".join(detail for _, detail in checks.failures))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    sub = commands.add_parser("started")
    sub.add_argument("--peerdex", required=True)
    sub.add_argument("--tidewrit", required=True)
    sub.add_argument("--label", required=True, help="how the tools were made, for the report")
    sub.add_argument("--identifier", default="com.velloway.desktop",
                     help="the application's identifier, tidewrit's log subsystem")
    sub.add_argument("--signed", action="store_true")
    sub.add_argument("--log", action="store_true")
    sub.add_argument("--contacts-probe-seconds", type=float)
    sub.add_argument("--time-limit", type=float, default=30,
                     help="seconds each start may take before it is stopped")
    sub.add_argument("--log-wait", type=float, default=20,
                     help="seconds the log may take to show the entries")
    sub.set_defaults(run=command_started)
    sub = commands.add_parser("planted")
    sub.set_defaults(run=command_planted)
    args = parser.parse_args()
    c = Checks()
    args.run(args, c)
    print(f"{c.passed} passed, {c.failed} failed")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
