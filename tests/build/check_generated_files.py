#!/usr/bin/env python3
"""Checks that every file the build generates has one maker.

A custom command whose output several targets carry runs once per target
under CMake's Makefile generators, the default one on Linux and macOS, and
under -j two runs of it can overlap and spoil each other's work. Ninja runs
it once, so the presets never show it. This configures the project with
"Unix Makefiles" into a folder of its own and reads every target's rules
(CMakeFiles/<target>.dir/build.make): a file that the rules of two targets
make is reported, with the targets.

  project  configures --source into --work and checks it
  planted  runs "project" on two small projects: one whose output two
           targets carry must be reported and exit 1, and one where a
           target owns it and the others depend on that target must pass
           and exit 0

Each prints what it found and exits 1 when a check failed.
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path

# "<file>: <prerequisites>" at the start of a line; a recipe line starts
# with a tab.
RULE = re.compile(r"^(?P<made>(?:\\.|[^\s:\\])+)\s*:(?!=)")


def configure(cmake, source, work, options=()):
    if work.exists():
        shutil.rmtree(work)
    result = subprocess.run([cmake, "-S", str(source), "-B", str(work), "-G", "Unix Makefiles",
                             *options], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"configuring {source} with Unix Makefiles failed:\n{result.stdout}{result.stderr}")


def makers(work):
    """Each file a rule with a recipe makes, and the targets whose rules make it."""
    made_by = defaultdict(set)
    for rules in work.rglob("CMakeFiles/*.dir/build.make"):
        target = str(rules.parent.relative_to(work)).removesuffix(".dir").replace("CMakeFiles/", "")
        made = None
        for line in rules.read_text().splitlines():
            if line.startswith("\t"):
                if made is not None:
                    made_by[made].add(target)
                continue
            match = RULE.match(line)
            made = match.group("made") if match else None
    return made_by


def shared(work):
    return {made: targets for made, targets in makers(work).items() if len(targets) > 1}


def report(work):
    found = shared(work)
    for made, targets in sorted(found.items()):
        print(f"FAILED {made}: made by {len(targets)} targets ({', '.join(sorted(targets))})")
    if not found:
        print(f"ok     {len(makers(work))} files, each made by the rules of one target")
    return not found


PLANTED = """cmake_minimum_required(VERSION 3.25)
project(planted NONE)
add_custom_command(OUTPUT shared.txt COMMAND "${CMAKE_COMMAND}" -E touch shared.txt)
"""
CARRIED_BY_TWO = """add_custom_target(one ALL DEPENDS shared.txt)
add_custom_target(two ALL DEPENDS shared.txt)
"""
OWNED_BY_ONE = """add_custom_target(maker DEPENDS shared.txt)
foreach(name one two)
  add_custom_command(OUTPUT ${name}.txt COMMAND "${CMAKE_COMMAND}" -E copy shared.txt ${name}.txt
                     DEPENDS shared.txt)
  add_custom_target(${name} ALL DEPENDS ${name}.txt)
  add_dependencies(${name} maker)
endforeach()
"""


def planted(cmake):
    """Runs this script's "project" check, as CTest runs it, on each small
    project: its exit status and what it reports must both say the fault."""
    ok = True
    with tempfile.TemporaryDirectory() as scratch:
        for name, body, expected in (("carried by two targets", CARRIED_BY_TWO, {"shared.txt"}),
                                     ("owned by one target", OWNED_BY_ONE, set())):
            source = Path(scratch) / "source"
            source.mkdir(exist_ok=True)
            (source / "CMakeLists.txt").write_text(PLANTED + body)
            run = subprocess.run([sys.executable, __file__, "project", "--cmake", cmake,
                                  "--source", str(source), "--work", str(Path(scratch) / "build")],
                                 capture_output=True, text=True)
            found = set(re.findall(r"^FAILED (\S+): made by", run.stdout, re.MULTILINE))
            status = 1 if expected else 0
            passed = found == expected and run.returncode == status
            ok = ok and passed
            print(f"{'ok    ' if passed else 'FAILED'} {name}: reported {sorted(found) or 'nothing'}, "
                  f"exit status {run.returncode} (expected {status})")
            if not passed:
                print(run.stdout + run.stderr)
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["project", "planted"])
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--source", type=Path)
    parser.add_argument("--work", type=Path)
    parser.add_argument("-D", dest="defines", action="append", default=[], metavar="NAME=VALUE",
                        help="a cache entry for the configure")
    args = parser.parse_args()
    if args.command == "planted":
        return 0 if planted(args.cmake) else 1
    configure(args.cmake, args.source, args.work, [f"-D{define}" for define in args.defines])
    return 0 if report(args.work) else 1


if __name__ == "__main__":
    sys.exit(main())
