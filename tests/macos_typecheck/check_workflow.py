#!/usr/bin/env python3
"""Checks the Mac job's workflow (.github/workflows/macos.yml), which no
machine here can run, for what keeps it reproducible and least-privileged:

  - it reads as YAML (with PyYAML where it is installed, and always with
    the small reader below, which takes the block style the file is
    written in and refuses anything else);
  - its token may only read the repository;
  - it builds with an Xcode pinned by version (XCODE_VERSION), selected
    before anything is built, and prints xcodebuild's and clang's versions;
  - ICU's cache key names that version;
  - the tests run once, through CTest;
  - every action is one whose action.yml, at the tag pinned, runs on
    Node 24 (NODE24_ACTIONS);
  - the tools are started as built, between the build and the sign step,
    and again signed, after the sign step and the archive
    (tests/bundle/start_tools.py started), each time with the unified log
    checked;
  - nothing waits on a Contacts prompt: no step runs probe or lookup, and
    a start bounds its Contacts probe to 60 s.

Then it edits copies of the workflow, each breaking one rule, and checks
that each is reported. Prints one line per check and closes with
"N passed, N failed".
"""

import argparse
import re
import sys
from pathlib import Path

# --- a reader for the block style of YAML -------------------------------------


class Unsupported(ValueError):
    pass


def scalar(text):
    """A plain or quoted scalar, resolved as PyYAML resolves it (YAML 1.1)."""
    if text[:1] == '"':
        if len(text) < 2 or not text.endswith('"'):
            raise Unsupported(f"unclosed quote: {text}")
        return re.sub(r'\\(["\\])', r"\1", text[1:-1])
    if text[:1] == "'":
        if len(text) < 2 or not text.endswith("'"):
            raise Unsupported(f"unclosed quote: {text}")
        return text[1:-1].replace("''", "'")
    if text[:1] in tuple("[{&*!|>%@`"):
        raise Unsupported(f"not read here: {text}")
    if text in ("", "~", "null", "Null", "NULL"):
        return None
    words = {"true": True, "yes": True, "on": True, "false": False, "no": False, "off": False}
    if text.lower() in words and text in (text.lower(), text.capitalize(), text.upper()):
        return words[text.lower()]
    if re.fullmatch(r"[-+]?(0|[1-9][0-9_]*)", text):
        return int(text.replace("_", ""))
    if re.fullmatch(r"[-+]?([0-9][0-9_]*)?\.[0-9_]*([eE][-+][0-9]+)?", text) and text != ".":
        return float(text.replace("_", ""))
    return text


def without_comment(text):
    """`text` up to a comment: " #" outside quotes."""
    quote = None
    for i, char in enumerate(text):
        if quote:
            quote = None if char == quote else quote
        elif char in "\"'" and (i == 0 or text[i - 1] in " :-"):
            quote = char
        elif char == "#" and (i == 0 or text[i - 1] == " "):
            return text[:i].rstrip()
    return text.rstrip()


class BlockReader:
    """Mappings, sequences and literal or folded block scalars, nested by
    indentation with spaces; no flow collections, anchors or tags."""

    def __init__(self, text):
        if "\t" in "".join(line[:len(line) - len(line.lstrip())] for line in text.split("\n")):
            raise Unsupported("a tab in indentation")
        self.lines = text.split("\n")
        self.at = 0

    def peek(self):
        """(indent, text) of the next line with content, or None."""
        while self.at < len(self.lines):
            line = self.lines[self.at]
            if line.strip() and not line.lstrip().startswith("#"):
                return len(line) - len(line.lstrip()), line.strip()
            self.at += 1
        return None

    def node(self, indent):
        line = self.peek()
        if line is None or line[0] < indent:
            return None
        if line[1] == "-" or line[1].startswith("- "):
            return self.sequence(line[0])
        return self.mapping(line[0])

    def block_scalar(self, indicator, parent):
        lines = []
        self.at += 1
        while self.at < len(self.lines):
            line = self.lines[self.at]
            if line.strip() and len(line) - len(line.lstrip()) <= parent:
                break
            lines.append(line)
            self.at += 1
        while lines and not lines[-1].strip():
            lines.pop()
        content = [line for line in lines if line.strip()]
        if not content:
            return ""
        margin = min(len(line) - len(line.lstrip()) for line in content)
        body = [line[margin:] for line in lines]
        if indicator[0] == ">":
            raise Unsupported("folded block scalars are not read here")
        text = "\n".join(body)
        return text if indicator.endswith("-") else text + "\n"

    def value(self, rest, indent):
        """The value after "key:" or "- " on a line indented `indent`."""
        if rest in ("|", "|-", ">", ">-"):
            return self.block_scalar(rest, indent)
        self.at += 1
        if rest:
            return scalar(rest)
        return self.node(indent + 1)

    def mapping(self, indent):
        result = {}
        while (line := self.peek()) is not None and line[0] >= indent:
            if line[0] > indent:
                raise Unsupported(f"line {self.at + 1}: indented deeper than its mapping")
            if line[1] == "-" or line[1].startswith("- "):
                break
            match = re.fullmatch(r'("[^"]*"|\'[^\']*\'|[^\'"#:][^:#]*?)\s*:(?:\s+(.*))?',
                                 without_comment(line[1]))
            if match is None:
                raise Unsupported(f"line {self.at + 1}: not a key: {line[1]}")
            key = scalar(match.group(1))
            if key in result:
                raise Unsupported(f"line {self.at + 1}: {key} twice")
            result[key] = self.value(match.group(2) or "", indent)
        return result

    def sequence(self, indent):
        result = []
        while (line := self.peek()) is not None and line[0] == indent and (
                line[1] == "-" or line[1].startswith("- ")):
            rest = without_comment(line[1][1:].lstrip())
            if re.match(r'("[^"]*"|\'[^\']*\'|[^\'"#:\s][^:#]*?)\s*:(\s|$)', rest):
                # "- key: value" opens a mapping whose keys stand where the
                # first one does.
                raw = self.lines[self.at]
                dash = raw.index("-")
                self.lines[self.at] = raw[:dash] + " " + raw[dash + 1:]
                result.append(self.mapping(len(raw) - len(raw[dash + 1:].lstrip())))
            else:
                result.append(self.value(rest, indent))
        return result


def read_block_yaml(text):
    reader = BlockReader(text)
    document = reader.node(0)
    if reader.peek() is not None:
        raise Unsupported(f"line {reader.at + 1}: left unread")
    return document


# --- the rules ----------------------------------------------------------------

READ_ONLY = {"read", "none"}

# The actions the job may use, each at the first major whose action.yml,
# read at that tag, declares `runs: using: node24`. The majors before run on
# Node 20, which GitHub's runners no longer carry; upload-artifact v5 and
# download-artifact v5 and v6 only "support" Node 24 and still declare
# node20. Another action, or another tag, is added here once its action.yml
# has been read at that tag.
NODE24_ACTIONS = {
    "actions/checkout": "v5",
    "actions/cache": "v5",
    "actions/cache/restore": "v5",
    "actions/cache/save": "v5",
    "actions/upload-artifact": "v6",
    "actions/download-artifact": "v7",
}
PINNED_VERSION = re.compile(r"[0-9]+\.[0-9]+(\.[0-9]+)?")


def steps_of(workflow):
    jobs = workflow.get("jobs") or {}
    return [step for job in jobs.values() for step in (job.get("steps") or [])]


def runs(step):
    return step.get("run") or ""


def check_workflow(c, workflow):
    """The rules of the module's docstring, on the parsed workflow."""
    jobs = workflow.get("jobs") or {}
    c.equal("the token reads the repository, nothing more",
            workflow.get("permissions"), {"contents": "read"})
    c.check("no job asks for more", all(
        set((job.get("permissions") or {}).values()) <= READ_ONLY
        if isinstance(job.get("permissions"), dict) else job.get("permissions") is None
        for job in jobs.values()), {name: job.get("permissions") for name, job in jobs.items()})

    version = (workflow.get("env") or {}).get("XCODE_VERSION")
    c.check("XCODE_VERSION pins an Xcode by its version, as a string",
            isinstance(version, str) and PINNED_VERSION.fullmatch(version) is not None, version)

    steps = steps_of(workflow)
    selects = [i for i, step in enumerate(steps)
               if "/Applications/Xcode_${XCODE_VERSION}.app" in runs(step)
               and re.search(r'DEVELOPER_DIR=.*>>\s*"\$GITHUB_ENV"', runs(step))]
    builds = [i for i, step in enumerate(steps)
              if re.search(r"\b(cmake|ctest|scripts/build-icu-macos\.sh|brew)\b", runs(step))]
    c.check("a step selects that Xcode (DEVELOPER_DIR) before anything is installed or built",
            bool(selects) and (not builds or selects[0] < builds[0]), (selects, builds))
    c.check("the selecting step prints xcodebuild's and clang's versions",
            bool(selects) and all(command in runs(steps[selects[0]])
                                  for command in ("xcodebuild -version", "clang --version")))

    restores = [step for step in steps if str(step.get("uses", "")).startswith("actions/cache")
                and ".cache/icu-" in str((step.get("with") or {}).get("path", ""))
                and "key" in (step.get("with") or {})]
    c.check("ICU's cache key names the pinned Xcode version",
            bool(restores) and "${{ env.XCODE_VERSION }}" in restores[0]["with"]["key"],
            [step.get("with") for step in restores])

    tests = [i for i, step in enumerate(steps) if re.search(r"\bctest\b", runs(step))]
    direct = [i for i, step in enumerate(steps) if re.search(r"_tests\b", runs(step))]
    c.check("the tests run once: one ctest, and no test executable run on its own",
            len(tests) == 1 and not direct, {"ctest": tests, "direct": direct})

    uses = [str(step["uses"]) for step in steps if step.get("uses")]
    stale = [use for use in uses if NODE24_ACTIONS.get(use.split("@")[0]) != use.partition("@")[2]]
    c.check("every action runs on Node 24: each is at the tag whose action.yml was read to "
            "declare node24", bool(uses) and not stale, stale)

    builds = [i for i, step in enumerate(steps)
              if re.search(r"cmake --build --preset apple\s*$", runs(step), re.MULTILINE)]
    signs = [i for i, step in enumerate(steps) if "--target sign" in runs(step)]
    packs = [i for i, step in enumerate(steps) if re.search(r"\bcpack\b", runs(step))]
    starts = [(i, runs(step)) for i, step in enumerate(steps)
              if "tests/bundle/start_tools.py started" in runs(step)]
    unsigned = [i for i, text in starts if "--signed" not in text]
    signed = [i for i, text in starts if "--signed" in text]
    c.check("the tools are started as built, after the build and before the sign step "
            "(start_tools.py started, without --signed)",
            bool(builds) and bool(signs) and any(builds[0] < i < signs[0] for i in unsigned),
            {"build": builds, "sign": signs, "unsigned starts": unsigned})
    c.check("the signed tools are started after the sign step and the archive "
            "(start_tools.py started --signed)",
            bool(signs) and bool(packs) and any(i > max(signs[0], packs[0]) for i in signed),
            {"sign": signs, "archive": packs, "signed starts": signed})
    c.check("each start of the tools checks the unified log (--log)",
            bool(starts) and all(re.search(r"--log\b", text) for _, text in starts),
            [i for i, text in starts if not re.search(r"--log\b", text)])

    # A runner cannot answer a Contacts prompt: probe and lookup ask for
    # access and would wait on it for as long as the job runs.
    asking = [i for i, step in enumerate(steps)
              if re.search(r"(?<![\w-])(probe|lookup)(?![\w-])", runs(step))]
    bounds = [float(value) for _, text in starts
              for value in re.findall(r"--contacts-probe-seconds\s+([0-9.]+)", text)]
    c.check("nothing waits on a Contacts prompt: no step runs probe or lookup, and a start "
            "bounds its probe to 60 s", not asking and all(0 < bound <= 60 for bound in bounds),
            {"steps running probe or lookup": asking, "probe bounds": bounds})


# --- planted faults -----------------------------------------------------------

PLANTS = [
    # (what, text replaced in the workflow (old -> new), words of the checks
    #  that must fail)
    ("no permissions block", {"permissions:\n  contents: read\n": ""}, ["the token"]),
    ("write access to the repository", {"  contents: read\n": "  contents: write\n"},
     ["the token"]),
    ("a job that asks for more", {"    timeout-minutes: 60\n":
                                  "    timeout-minutes: 60\n    permissions:\n"
                                  "      pull-requests: write\n"}, ["no job"]),
    ("the version as a number, which YAML reads as 26.6 (26.10 as 26.1)",
     {'XCODE_VERSION: "26.6"': "XCODE_VERSION: 26.6"}, ["XCODE_VERSION"]),
    ("the image's default Xcode", {'XCODE_VERSION: "26.6"': 'XCODE_VERSION: "default"'},
     ["XCODE_VERSION"]),
    ("no Xcode selected", {'echo "DEVELOPER_DIR=$developer" >> "$GITHUB_ENV"\n': ""},
     ["selects", "prints"]),
    ("versions not printed", {"          clang --version\n": ""}, ["prints"]),
    ("a cache key without the Xcode version", {"-xcode-${{ env.XCODE_VERSION }}": ""},
     ["cache key"]),
    ("the Contacts tests run a second time",
     {"      - name: Sign ad hoc": "      - name: Contacts framework tests, again\n"
      "        run: build/apple/tests/peerdex/contacts_store/macos/"
      "peerdex_contacts_framework_tests\n\n      - name: Sign ad hoc"},
     ["run once"]),
    ("checkout still on Node 20", {"actions/checkout@v5": "actions/checkout@v4"}, ["Node 24"]),
    ("upload-artifact v5, which only supports Node 24",
     {"uses: actions/upload-artifact@v6\n        with:\n          name: signed-tools-and-check":
      "uses: actions/upload-artifact@v5\n        with:\n          name: signed-tools-and-check"},
     ["Node 24"]),
    ("an action nobody has read", {"uses: actions/cache/save@v5": "uses: someone/cache-save@v1"},
     ["Node 24"]),
    ("the unsigned tools not started",
     {"start_tools.py started --label unsigned": "start_tools.py planted --label unsigned"},
     ["as built"]),
    ("the signed tools not started signed",
     {"--label signed --signed \\\n": "--label signed \\\n"}, ["signed tools are started"]),
    ("the signed tools started without the log",
     {'--tidewrit "$shipped/tidewrit" \\\n            --identifier com.velloway.desktop --log':
      '--tidewrit "$shipped/tidewrit" \\\n            --identifier com.velloway.desktop'},
     ["unified log"]),
    ("peerdex probe run on its own",
     {"      - name: Sign ad hoc": "      - name: Contacts permission\n"
      "        run: build/apple/peerdex/peerdex probe\n\n      - name: Sign ad hoc"},
     ["Contacts prompt"]),
    ("a probe that may wait ten minutes",
     {"--contacts-probe-seconds 10 \\\n            2>&1 | tee build/apple/report/start_signed":
      "--contacts-probe-seconds 600 \\\n            2>&1 | tee build/apple/report/start_signed"},
     ["Contacts prompt"]),
]


def edited(text, replacements):
    for old, new in replacements.items():
        if text.count(old) != 1:
            raise ValueError(f"the workflow has {text.count(old)} places with {old!r}")
        text = text.replace(old, new)
    return text


class Checks:
    def __init__(self, quiet=False):
        self.passed = self.failed = 0
        self.quiet = quiet
        self.failures = []

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            self.failures.append(name)
        if not self.quiet:
            print(f"ok    {name}" if ok else f"FAIL  {name}: {detail}")
        return ok

    def equal(self, name, actual, expected):
        return self.check(name, actual == expected, f"got {actual!r}, expected {expected!r}")


def load(c, text, label):
    """The workflow as the block reader reads it; with PyYAML, also whether
    PyYAML reads it, and the same."""
    try:
        document = read_block_yaml(text)
    except Unsupported as error:
        c.check(f"{label}: reads as block-style YAML", False, str(error))
        return None
    try:
        import yaml
    except ImportError:
        if not c.quiet:
            print("note  PyYAML is not installed: the block reader alone read the workflow")
        return document
    try:
        parsed = yaml.safe_load(text)
    except yaml.YAMLError as error:
        c.check(f"{label}: PyYAML reads it", False, str(error))
        return None
    c.equal(f"{label}: PyYAML reads it as the block reader does", document, parsed)
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--workflow", required=True)
    args = parser.parse_args()
    text = Path(args.workflow).read_text()

    c = Checks()
    workflow = load(c, text, "macos.yml")
    if workflow is not None:
        check_workflow(c, workflow)
    for what, replacements, expected in PLANTS:
        checks = Checks(quiet=True)
        planted = load(checks, edited(text, replacements), what)
        if planted is not None:
            check_workflow(checks, planted)
        missed = [word for word in expected if not any(word in f for f in checks.failures)]
        unexpected = [f for f in checks.failures if not any(word in f for word in expected)]
        c.check(f"planted: {what}: fails on " + ", ".join(expected), not missed and not unexpected,
                f"did not fail: {missed}; failed unexpectedly: {unexpected}")
    print(f"{c.passed} passed, {c.failed} failed")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main())
