#!/usr/bin/env python3
"""Checks, with no Mac and no network, everything the Apple build compiles.

  configure  configures the project for Darwin on this machine
             (cmake/toolchains/darwin_arm64_on_linux.cmake, with the apple
             preset's settings and a throwaway ICU prefix made of Debian's
             headers, empty archives and the full data the Linux build
             extracted) and prints CMake's output, its configuration summary
             included. Its compile_commands.json is what a Mac compiles.
  check      checks every file on that list and prints what checked each:
               - a file in a macos/ folder must be type-checked against the
                 Apple declarations (tests/macos_typecheck);
               - no file may come from a linux/ folder;
               - a C file compiles as plain POSIX C, a C++ file against
                 libc++, the C++ library of macOS;
               - no file, nor a project header it includes, names an
                 interface of linux_only_interfaces.txt;
               - assembly the build generates assembles for the Darwin
                 target and defines its symbol.
  planted    plants faults into copies of shared files and checks that the
             check reports each, and that a name in a comment is no fault.

Each prints one line per file or case and closes with "N passed, N failed".
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
from dataclasses import dataclass, field
from pathlib import Path

# --- the list of Linux-only interfaces ----------------------------------------


@dataclass
class Interface:
    text: str
    reason: str
    macos_has: bool = False  # macOS has the name, with another meaning ("~name")

    def kind(self):
        if self.text.startswith("<"):
            return "header"
        if self.text.startswith("/"):
            return "path"
        return "prefix" if self.text.endswith("*") else "name"


def load_interfaces(path):
    interfaces = []
    for number, line in enumerate(Path(path).read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 1)
        if len(parts) < 2:
            raise ValueError(f"{path}:{number}: {parts[0]} has no reason")
        macos_has = parts[0].startswith("~")
        interfaces.append(Interface(parts[0][macos_has:], parts[1].strip(), macos_has))
    return interfaces


# --- reading C, C++ and Objective-C source ------------------------------------

RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\ \t\n]{0,16})\(')
IDENTIFIER_CHAR = re.compile(r"[A-Za-z0-9_]")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*(?:include|import)[ \t]*([<"])([^>"\n]+)[>"]', re.MULTILINE)


def blank(chars, start, end):
    for i in range(start, end):
        if chars[i] != "\n":
            chars[i] = " "


def split_source(text):
    """Two copies of `text`, the same length: `code` with comments and the
    contents of literals blanked, `visible` with only comments blanked."""
    code, visible = list(text), list(text)
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(code, i, end)
            blank(visible, i, end)
            i = end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(code, i, end)
            blank(visible, i, end)
            i = end
            continue
        raw = RAW_STRING.match(text, i)
        if raw and (i == 0 or not IDENTIFIER_CHAR.match(text[i - 1])):
            closing = ")" + raw.group(1) + '"'
            end = text.find(closing, raw.end())
            end = n if end < 0 else end
            blank(code, raw.end(), end)
            i = end + len(closing)
            continue
        quote = text[i]
        # A quote after a digit is C++'s digit separator (1'000), not a literal.
        if quote in "\"'" and not (quote == "'" and i > 0 and text[i - 1].isdigit()):
            j = i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(code, i + 1, min(j, n))
            i = j + 1
            continue
        i += 1
    return "".join(code), "".join(visible)


def line_of(text, position):
    return text.count("\n", 0, position) + 1


def forbidden_names(text, interfaces):
    """(line, interface) for every use of a listed interface in `text`."""
    code, visible = split_source(text)
    # A header's name is the header entry's to find: <sys/sysinfo.h> does not
    # also name sysinfo.
    chars = list(code)
    for match in INCLUDE.finditer(code):
        blank(chars, match.start(2), match.end(2))
    code = "".join(chars)
    found = []
    for interface in interfaces:
        kind = interface.kind()
        if kind == "header":
            header = interface.text[1:]
            for match in INCLUDE.finditer(visible):
                target = match.group(2)
                if (target == header[:-1] if header.endswith(">") else target.startswith(header)):
                    found.append((line_of(text, match.start()), interface))
            continue
        if kind == "path":
            pattern, where = re.escape(interface.text), visible
        elif kind == "prefix":
            pattern, where = rf"(?<![A-Za-z0-9_]){re.escape(interface.text[:-1])}\w*", code
        else:
            pattern, where = rf"(?<![A-Za-z0-9_]){re.escape(interface.text)}(?![A-Za-z0-9_])", code
        for match in re.finditer(pattern, where):
            found.append((line_of(text, match.start()), interface))
    return sorted(found, key=lambda item: item[0])


# --- the compile database -----------------------------------------------------

# Options of a compile command that say what the code sees; the rest (target,
# architecture, output, optimisation) belong to the Mac's compiler.
OPTIONS_WITH_VALUE = {"-I", "-D", "-U", "-isystem", "-iquote", "-idirafter", "-include"}
SKIPPED_WITH_VALUE = {"-o", "-arch", "-isysroot", "-target", "-MF", "-MT", "-MQ", "-Xclang"}
OPTION_PREFIXES = ("-I", "-D", "-U", "-W", "-std=")


@dataclass
class Entry:
    file: Path
    directory: Path
    arguments: list

    @staticmethod
    def from_json(item):
        arguments = item.get("arguments") or shlex.split(item["command"])
        directory = Path(item["directory"])
        return Entry(Path(directory, item["file"]), directory, arguments)

    def source_options(self):
        kept, words = [], iter(self.arguments[1:])
        for word in words:
            if word in OPTIONS_WITH_VALUE:
                kept += [word, next(words, "")]
            elif word in SKIPPED_WITH_VALUE:
                next(words, None)
            elif word.startswith(OPTION_PREFIXES) and not word.startswith("-Wl,"):
                kept.append(word)
        return kept

    def include_dirs(self):
        dirs, words = [], iter(self.arguments[1:])
        for word in words:
            if word in ("-iquote", "-I", "-isystem", "-idirafter"):
                dirs.append(Path(self.directory, next(words, "")))
            elif word.startswith("-I") and len(word) > 2:
                dirs.append(Path(self.directory, word[2:]))
        return dirs

    def output(self):
        words = self.arguments
        for i, word in enumerate(words[:-1]):
            if word == "-o":
                return Path(self.directory, words[i + 1])
        return None


def load_database(path):
    return [Entry.from_json(item) for item in json.loads(Path(path).read_text())]


# --- the checks ---------------------------------------------------------------


@dataclass
class Setting:
    """What the checks need besides the file: where the project lies, what
    the type check covers, the list of names and the compilers."""
    roots: list  # source roots, the first the repository's
    build_dir: Path  # the Darwin build, whose generated files are checked too
    typechecked: set
    interfaces: list
    clang: str
    clangxx: str
    cmake: str = "cmake"


@dataclass
class Result:
    label: str
    checks: list = field(default_factory=list)  # what checked it
    faults: list = field(default_factory=list)


def inside(path, folder):
    try:
        path.resolve().relative_to(folder.resolve())
        return True
    except ValueError:
        return False


def project_label(path, setting):
    if inside(path, setting.build_dir):
        return "<Apple build>/" + path.resolve().relative_to(setting.build_dir.resolve()).as_posix()
    for root in setting.roots:
        if inside(path, root):
            return path.resolve().relative_to(root.resolve()).as_posix()
    return None


def folders(label):
    return label.split("/")[:-1]


def project_headers(entry, setting):
    """The project headers `entry` includes, at any depth, as (label, path):
    every quoted include found where the compiler would find it, inside the
    project (third-party headers are included with <>)."""
    search = [entry.file.parent] + entry.include_dirs()
    seen, pending, found = set(), [entry.file], []
    while pending:
        current = pending.pop()
        try:
            _, visible = split_source(current.read_text(errors="replace"))
        except OSError:
            continue
        for match in INCLUDE.finditer(visible):
            if match.group(1) != '"':
                continue
            for folder in [current.parent] + search[1:]:
                candidate = folder / match.group(2)
                if candidate.is_file():
                    real = candidate.resolve()
                    label = project_label(candidate, setting)
                    if label is not None and real not in seen:
                        seen.add(real)
                        found.append((label, candidate))
                        pending.append(candidate)
                    break
    return found


def scan(entry, label, setting, result):
    headers = project_headers(entry, setting)
    for header_label, _ in headers:
        if "linux" in folders(header_label):
            result.faults.append(f"includes {header_label}, from a linux/ folder")
    for where, path in [(label, entry.file)] + headers:
        # A name macOS has with another meaning means macOS's in a macos/ file.
        interfaces = [interface for interface in setting.interfaces
                      if not (interface.macos_has and "macos" in folders(where))]
        text = path.read_text(errors="replace")
        for line, interface in forbidden_names(text, interfaces):
            result.faults.append(f"{where}:{line}: names {interface.text} ({interface.reason})")
    count = len(headers)
    result.checks.append(f"no Linux-only name (with {count} project header{'' if count == 1 else 's'})")


def compile_check(command, cwd, result, what):
    run = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if run.returncode == 0:
        result.checks.append(what)
        return
    errors = [line for line in run.stderr.splitlines() if "error" in line] or [run.stderr.strip()]
    result.faults.append(f"{what}: " + "\n        ".join(errors[:5]))


# One build tool at a time in the Darwin build folder.
BUILDING = threading.Lock()


def assemble(entry, setting, result):
    """Builds the object with the Darwin build's own command, then reads the
    Mach-O object back: arm64, and ICU's data entry point defined."""
    output = entry.output()
    with BUILDING:
        run = subprocess.run([setting.cmake, "--build", str(setting.build_dir), "--target",
                              os.path.relpath(output, setting.build_dir)],
                             capture_output=True, text=True)
    if run.returncode != 0:
        result.faults.append("the Darwin build could not make it:\n        " +
                             run.stdout[-800:] + run.stderr[-800:])
        return
    symbol = "_" + re.sub(r"[lbe]_dat$", "_dat", entry.file.stem)  # icudt72l_dat -> _icudt72_dat
    try:
        cpu, symbols = macho_object_symbols(output.read_bytes())
    except ValueError as error:
        result.faults.append(f"{output.name}: {error}")
        return
    if cpu != CPU_TYPE_ARM64:
        result.faults.append(f"{output.name}: CPU type {cpu:#x}, not arm64")
    elif symbol not in symbols:
        result.faults.append(f"{output.name} does not define {symbol}")
    else:
        package = entry.file.with_name(re.sub(r"_dat$", "", entry.file.stem) + ".dat")
        size = f", package {package.stat().st_size:,} bytes" if package.is_file() else ""
        result.checks.append(f"assembled for the Darwin target, defines {symbol}{size}")


CPU_TYPE_ARM64 = 0x0100000C


def macho_object_symbols(data):
    """(CPU type, defined external symbol names) of a thin 64-bit Mach-O
    object."""
    if len(data) < 32 or struct.unpack_from("<I", data, 0)[0] != 0xFEEDFACF:
        raise ValueError("not a thin 64-bit Mach-O object")
    cpu, _, _, ncmds = struct.unpack_from("<iiII", data, 4)
    offset, names = 32, set()
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, offset)
        if cmd == 0x2:  # LC_SYMTAB
            symoff, nsyms, stroff, _ = struct.unpack_from("<IIII", data, offset + 8)
            for i in range(nsyms):
                strx, ntype = struct.unpack_from("<IB", data, symoff + 16 * i)
                if ntype & 0x0E != 0 and ntype & 0x01:  # defined and external
                    end = data.index(b"\0", stroff + strx)
                    names.add(data[stroff + strx:end].decode())
        offset += size
    return cpu & 0xFFFFFFFF, names


def check_entry(entry, setting):
    label = project_label(entry.file, setting)
    result = Result(label or str(entry.file))
    if label is None:
        result.faults.append("neither in the project nor made by its build")
        return result
    suffix = entry.file.suffix
    generated = label.startswith("<Apple build>/")
    if "linux" in folders(label):
        result.faults.append("comes from a linux/ folder: the Apple build must not compile it")
        return result
    if generated:
        if suffix in (".S", ".s"):
            assemble(entry, setting, result)
        else:
            result.faults.append("a generated source this check does not know how to check")
        return result
    if "macos" in folders(label):
        if label in setting.typechecked:
            result.checks.append("type-checked against the Apple declarations and libc++ (macos.typecheck)")
        else:
            result.faults.append("in a macos/ folder but not among the type-checked files "
                                 "(tests/macos_typecheck/CMakeLists.txt)")
    elif suffix in (".m", ".mm"):
        result.faults.append("Objective-C outside a macos/ folder: nothing here can check it")
    elif suffix == ".c":
        options = [o for o in entry.source_options() if not o.startswith("-std=")]
        compile_check([setting.clang, "-x", "c", "-fsyntax-only", *options, "-std=c17",
                       "-U_GNU_SOURCE", "-D_POSIX_C_SOURCE=200809L",
                       "-Werror=implicit-function-declaration", str(entry.file)],
                      entry.directory, result, "plain POSIX C")
    elif suffix in (".cpp", ".cc", ".cxx"):
        compile_check([setting.clangxx, "-x", "c++", "-stdlib=libc++", "-fsyntax-only",
                       *entry.source_options(), str(entry.file)],
                      entry.directory, result, "C++ against libc++")
    else:
        result.faults.append(f"a {suffix or 'nameless'} file this check does not know how to check")
    scan(entry, label, setting, result)
    return result


def check_entries(entries, setting):
    jobs = max(1, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        return list(pool.map(lambda entry: check_entry(entry, setting), entries))


def print_results(results):
    failed = 0
    for result in results:
        if result.faults:
            failed += 1
            print(f"FAIL  {result.label}")
            for fault in result.faults:
                print(f"      {fault}")
        else:
            print(f"ok    {result.label}: " + "; ".join(result.checks))
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


# --- configure ----------------------------------------------------------------


def preset_settings(presets_file, name):
    """The generator and cache variables of configure preset `name`, with
    what it inherits (an earlier parent wins over a later one)."""
    presets = {p["name"]: p for p in json.loads(Path(presets_file).read_text())["configurePresets"]}

    def resolve(preset_name):
        preset = presets[preset_name]
        generator, cache = None, {}
        parents = preset.get("inherits", [])
        for parent in reversed([parents] if isinstance(parents, str) else parents):
            parent_generator, parent_cache = resolve(parent)
            generator = parent_generator or generator
            cache.update(parent_cache)
        for key, value in preset.get("cacheVariables", {}).items():
            cache[key] = value["value"] if isinstance(value, dict) else value
        return preset.get("generator", generator), cache

    return resolve(name)


def make_icu_prefix(prefix, args):
    """ICU's macOS prefix as cmake/macos/Icu.cmake expects it, made of what
    this machine has: nothing in it is built or linked."""
    shutil.rmtree(prefix, ignore_errors=True)
    for folder in ("lib", "include", "sbin", "share/icu/72.1"):
        (prefix / folder).mkdir(parents=True)
    (prefix / "include/unicode").symlink_to(Path(args.icu_include, "unicode"))
    for archive in ("libicuuc.a", "libicui18n.a"):
        (prefix / "lib" / archive).write_bytes(b"!<arch>\n")
    (prefix / "sbin/icupkg").symlink_to(args.icupkg)
    (prefix / "sbin/genccode").symlink_to(args.genccode)
    (prefix / "share/icu/72.1/icudt72l.dat").symlink_to(args.icu_full_data)


def command_configure(args):
    work = Path(args.build_dir).parent
    build, prefix = Path(args.build_dir), work / "icu-prefix"
    shutil.rmtree(build, ignore_errors=True)
    make_icu_prefix(prefix, args)
    generator, cache = preset_settings(Path(args.source_root, "CMakePresets.json"), args.preset)
    command = [args.cmake, "-S", args.source_root, "-B", str(build),
               f"-DCMAKE_TOOLCHAIN_FILE={args.toolchain}",
               f"-DVELLOWAY_ICU_MACOS_PREFIX={prefix}"]
    if generator:
        command += ["-G", generator]
    command += [f"-D{key}={value}" for key, value in cache.items()]
    print("$ " + shlex.join(command), flush=True)
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(run.stdout)
    if run.returncode != 0:
        print("The Darwin configure failed: a Mac would stop here too.")
        return 1
    if not (build / "compile_commands.json").is_file():
        print("The Darwin configure wrote no compile_commands.json")
        return 1
    return 0


# --- check --------------------------------------------------------------------


def setting_from(args, interfaces=None):
    typechecked = set(Path(args.typechecked).read_text().split())
    return Setting(
        roots=[Path(args.source_root)], build_dir=Path(args.build_dir), typechecked=typechecked,
        interfaces=load_interfaces(args.interfaces) if interfaces is None else interfaces,
        clang=args.clang, clangxx=args.clangxx, cmake=args.cmake)


def command_check(args):
    setting = setting_from(args)
    entries = load_database(Path(args.build_dir, "compile_commands.json"))
    print(f"The Apple build compiles {len(entries)} files; what checked each here:")
    results = check_entries(sorted(entries, key=lambda e: str(e.file)), setting)
    return print_results(results)


# --- planted ------------------------------------------------------------------


@dataclass
class Plant:
    what: str
    planted_in: str  # a file of the tree, or a new one, relative to the root
    text: str  # appended to it
    checked: str  # the file whose check must report it
    expected: str  # a regular expression the report must match; None: no fault
    names_listed: bool = True  # with the list of names, or with none


PLANTS = [
    Plant("pipe2 in a shared source", "text/utf16.cpp",
          "#include <unistd.h>\nint plantedPipe(int* ends) { return pipe2(ends, 0); }\n",
          "text/utf16.cpp", r"text/utf16\.cpp:\d+: names pipe2 "),
    Plant("MSG_NOSIGNAL in a project header a shared source includes", "text/white_space.h",
          "#include <sys/socket.h>\ninline constexpr int kPlantedFlags = MSG_NOSIGNAL;\n",
          "text/white_space.cpp", r"text/white_space\.h:\d+: names MSG_NOSIGNAL "),
    Plant("memfd_create in a shared source", "tidewrit/argument_record.cpp",
          "#include <sys/mman.h>\nint plantedFile() { return memfd_create(\"planted\", 0); }\n",
          "tidewrit/argument_record.cpp", r"argument_record\.cpp:\d+: names memfd_create "),
    Plant("memfd_create in a shared C file, with no names listed", "text/planted.c",
          "#include <sys/mman.h>\nint plantedFile(void) { return memfd_create(\"planted\", 0); }\n",
          "text/planted.c", r"plain POSIX C: .*implicit declaration of function 'memfd_create'",
          names_listed=False),
    Plant("/proc/ in a string literal", "tidewrit/level.cpp",
          'const char* plantedPath() { return "/proc/self/exe"; }\n',
          "tidewrit/level.cpp", r"level\.cpp:\d+: names /proc/ "),
    Plant("a standard header that only libstdc++ pulls in", "text/planted.cpp",
          "#include <functional>\nint plantedSize() { return std::vector<int>{}.size() > 0; }\n",
          "text/planted.cpp", r"C\+\+ against libc\+\+: .*error: .*'std::vector<int>'"),
    Plant("a header from a linux/ folder", "text/planted.cpp",
          '#include "tidewrit/linux/syslog_line.h"\n',
          "text/planted.cpp", r"includes tidewrit/linux/syslog_line\.h, from a linux/ folder"),
    Plant("a linux/ file on the list", "peerdex/contacts_store/linux/planted.cpp", "\n",
          "peerdex/contacts_store/linux/planted.cpp", r"comes from a linux/ folder"),
    Plant("a macos/ file the type check does not cover", "bench/macos/planted.mm", "\n",
          "bench/macos/planted.mm", r"in a macos/ folder but not among the type-checked files"),
    Plant("close_range in a shared source", "text/utf16.cpp",
          "#include <unistd.h>\nint plantedClose() { return close_range(3, ~0U, 0); }\n",
          "text/utf16.cpp", r"utf16\.cpp:\d+: names close_range "),
    Plant("two-argument pthread_setname_np in a shared source", "tidewrit/level.cpp",
          "#include <pthread.h>\n"
          "int plantedName() { return pthread_setname_np(pthread_self(), \"tidewrit\"); }\n",
          "tidewrit/level.cpp", r"level\.cpp:\d+: names pthread_setname_np "),
    Plant("<sys/sysinfo.h> and sysinfo in a shared source", "text/utf16.cpp",
          "#include <sys/sysinfo.h>\n"
          "long plantedMemory() {\n"
          "  struct sysinfo s;\n  return sysinfo(&s) == 0 ? long(s.totalram) : 0;\n}\n",
          "text/utf16.cpp",
          r"(?s)utf16\.cpp:\d+: names <sys/sysinfo\.h> .*utf16\.cpp:\d+: names sysinfo "),
    Plant("posix_spawn_file_actions_addclosefrom_np in a shared source",
          "tidewrit/argument_record.cpp",
          "#include <spawn.h>\nint plantedSpawn(posix_spawn_file_actions_t* actions) {\n"
          "  return posix_spawn_file_actions_addclosefrom_np(actions, 3);\n}\n",
          "tidewrit/argument_record.cpp",
          r"argument_record\.cpp:\d+: names posix_spawn_file_actions_addclosefrom_np "),
    Plant("O_NOATIME in a project header a shared source includes", "text/white_space.h",
          "#include <fcntl.h>\ninline constexpr int kPlantedOpenFlags = O_RDONLY | O_NOATIME;\n",
          "text/white_space.cpp", r"white_space\.h:\d+: names O_NOATIME "),
    Plant("GNU strerror_r in a shared source", "text/utf16.cpp",
          "#include <cstring>\n"
          "const char* plantedMessage(int error, char* text) {\n"
          "  return strerror_r(error, text, 64);\n}\n",
          "text/utf16.cpp", r"utf16\.cpp:\d+: names strerror_r "),
    Plant("pthread_setname_np in a macos/ file, with macOS's meaning",
          "tidewrit/macos/unified_log_macos.cpp",
          "#include <pthread.h>\nvoid plantedName() { pthread_setname_np(\"tidewrit\"); }\n",
          "tidewrit/macos/unified_log_macos.cpp", None),
    Plant("close_range in a macos/ file", "tidewrit/macos/unified_log_macos.cpp",
          "#include <unistd.h>\nint plantedClose() { return close_range(3, ~0U, 0); }\n",
          "tidewrit/macos/unified_log_macos.cpp", r"unified_log_macos\.cpp:\d+: names close_range "),
    # strchrnul is macOS's too from 15.4 on, and the tools need 26.0.
    Plant("strchrnul, which macOS has", "tidewrit/level.cpp",
          "#include <cstring>\nconst char* plantedEnd(const char* s) { return strchrnul(s, ','); }\n",
          "tidewrit/level.cpp", None),
    # One of each of these names macOS lacks or rejects, used as code would.
    *[Plant(f"{name} in a shared source", "tidewrit/level.cpp", code, "tidewrit/level.cpp",
            rf"level\.cpp:\d+: names {re.escape(name)} ")
      for name, code in [
          ("sem_init", "#include <semaphore.h>\n"
                       "int plantedSemaphore(sem_t* s) { return sem_init(s, 0, 0); }\n"),
          ("ppoll", "#include <poll.h>\n#include <ctime>\n"
                    "int plantedPoll(pollfd* f) {\n"
                    "  timespec t{};\n  return ppoll(f, 1, &t, nullptr);\n}\n"),
          ("sigtimedwait", "#include <csignal>\n#include <ctime>\n"
                           "int plantedWait(const sigset_t* s) {\n"
                           "  timespec t{};\n  return sigtimedwait(s, nullptr, &t);\n}\n"),
          ("timer_create", "#include <csignal>\n#include <ctime>\n"
                           "int plantedTimer(timer_t* t) {\n"
                           "  return timer_create(CLOCK_MONOTONIC, nullptr, t);\n}\n"),
          ("pthread_barrier*", "#include <pthread.h>\n"
                               "int plantedBarrier(pthread_barrier_t* b) {\n"
                               "  return pthread_barrier_init(b, nullptr, 2);\n}\n"),
          ("explicit_bzero", "#include <cstring>\n"
                             "void plantedWipe(char* b) { explicit_bzero(b, 16); }\n"),
          ("mremap", "#include <sys/mman.h>\n"
                     "void* plantedGrow(void* p) { return mremap(p, 4096, 8192, MREMAP_MAYMOVE); }\n"),
          ("malloc_trim", "#include <malloc.h>\nint plantedTrim() { return malloc_trim(0); }\n"),
          ("setresuid", "#include <unistd.h>\n"
                        "int plantedDrop(uid_t u) { return setresuid(u, u, u); }\n"),
          ("SIGRTMIN", "#include <csignal>\nint plantedSignal() { return SIGRTMIN + 1; }\n"),
          ("splice", "#include <fcntl.h>\n"
                     "long plantedMove(int a, int b) {\n"
                     "  return splice(a, nullptr, b, nullptr, 4096, 0);\n}\n"),
          ("F_SETPIPE_SZ", "#include <fcntl.h>\n"
                           "int plantedPipeSize(int fd) { return fcntl(fd, F_SETPIPE_SZ, 1 << 20); }\n"),
      ]],
    Plant("names in comments, in text and in longer names are no fault", "text/utf16.cpp",
          "// pipe2 and memfd_create would do; /* accept4 */ too\n"
          'const char* plantedText() { return "MSG_NOSIGNAL epoll_wait"; }\n'
          "int plantedpipe2_count = 0;\n",
          "text/utf16.cpp", None),
]


def planted_entry(plant, base_entries, setting, overlay):
    """The compile database entry that checks `plant`: the real file's, with
    the planted copy in its place (or, for a header, first on the include
    path); for a new file, a real shared C++ file's options."""
    root = setting.roots[-1]
    source = root / plant.planted_in
    target = overlay / plant.planted_in
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text((source.read_text() if source.is_file() else "") + "\n" + plant.text)

    by_file = {entry.file.resolve(): entry for entry in base_entries}
    checked = root / plant.checked
    template = by_file.get(checked.resolve())
    if template is None:
        template = next(e for e in base_entries if e.file.suffix == ".cpp"
                        and "macos" not in e.file.parts and inside(e.file, root))
    arguments = list(template.arguments)
    file = checked if (checked.is_file() and plant.planted_in != plant.checked) else target
    arguments = [str(file) if a == str(template.file) else a for a in arguments]
    if file != target:  # a planted header shadows the real one
        arguments.insert(1, f"-I{overlay}")
    return Entry(file, template.directory, arguments)


def command_planted(args):
    base_entries = load_database(Path(args.build_dir, "compile_commands.json"))
    passed = failed = 0
    for plant in PLANTS:
        with tempfile.TemporaryDirectory() as scratch:
            overlay = Path(scratch)
            setting = setting_from(args, None if plant.names_listed else [])
            setting.roots = [overlay, Path(args.source_root)]
            entry = planted_entry(plant, base_entries, setting, overlay)
            result = check_entry(entry, setting)
        report = "\n".join(result.faults)
        if plant.expected is None:
            ok = not result.faults
            detail = report
        else:
            ok = re.search(plant.expected, report) is not None
            detail = report or "the check passed"
        if ok:
            passed += 1
            # The fault that shows it, or all of them when it takes several.
            shown = (next((f for f in result.faults if re.search(plant.expected, f)), report)
                     if plant.expected else "passes")
            print(f"ok    {plant.what}: {shown}")
        else:
            failed += 1
            print(f"FAIL  {plant.what}: expected {plant.expected!r}, got:\n      {detail}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


# --- main ---------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    def common(sub):
        sub.add_argument("--source-root", required=True)
        sub.add_argument("--build-dir", required=True, help="the Darwin build folder")
        sub.add_argument("--cmake", default="cmake")

    sub = commands.add_parser("configure")
    common(sub)
    sub.add_argument("--preset", default="apple")
    sub.add_argument("--toolchain", required=True)
    sub.add_argument("--icu-include", required=True, help="the folder holding unicode/")
    sub.add_argument("--icu-full-data", required=True)
    sub.add_argument("--icupkg", required=True)
    sub.add_argument("--genccode", required=True)
    sub.set_defaults(run=command_configure)

    for name, run in (("check", command_check), ("planted", command_planted)):
        sub = commands.add_parser(name)
        common(sub)
        sub.add_argument("--typechecked", required=True,
                         help="the type-checked macOS sources, one a line, relative to the root")
        sub.add_argument("--interfaces", required=True)
        sub.add_argument("--clang", default="clang")
        sub.add_argument("--clangxx", default="clang++")
        sub.set_defaults(run=run)

    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
