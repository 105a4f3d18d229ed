#!/usr/bin/env python3
"""Runs `peerdex lookup` against address books too large for the test command.

For each book: the time (wall, and user + system), the peak resident memory,
and a check that the run printed one JSON line, nothing on stderr, exit
status 0, that the good cards still resolve and that no card outside the
book does. The books of small cards are measured against the memory budget
of 1.5 x the folder's bytes plus 8 MiB, the crafted ones against a limit of
CPU time; some books run with a descriptor limit, or with most descriptors
already taken, and a run under a limit of address space may also end with
the out-of-memory document.

    hostile_books.py <peerdex> <work folder> [--only NAME ...]
"""

import argparse
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
COLLIDING_KEYS = None  # the bench build's colliding_keys, beside peerdex's folder (main)
MIB = 1024 * 1024
GOOD_CARD = b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Good Card\r\nTEL:555 010 0000\r\nEND:VCARD\r\n"
GOOD = {"555 010 0000": "Good Card"}

FIRST = ["Ada", "Ben", "Chloé", "Dmitri", "Elif", "Farah", "Gustav", "Hana", "Ines", "Jonas"]
LAST = ["Abbott", "Brennan", "Castillo", "Dubois", "Eriksen", "Fischer", "García", "Haddad"]


def generated_card(i):
    """A card like the benchmark's, with numbers and an address unique to i."""
    first, last = FIRST[i % 10], LAST[i // 10 % 8]
    return (f"BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Velloway//peerdex benchmark//EN\r\n"
            f"UID:{i:08x}-0000-4000-8000-{i:012x}\r\nFN:{first} {last} {i}\r\n"
            f"N:{last};{first};;;\r\nORG:Company {i % 1000};\r\n"
            f"TEL;TYPE=CELL:+1 (555) {i // 10000 % 1000:03d}-{i % 10000:04d}\r\n"
            f"TEL;TYPE=HOME:020 {i // 10000 % 10000:04d} {i % 10000:04d}\r\n"
            f"EMAIL;TYPE=INTERNET:{first.lower()}.{last.lower()}{i}@example.com\r\n"
            f"NOTE:Met at the 2019 conference\\, follow up about the quote.\r\n"
            f"REV:2024-05-01T12:00:00Z\r\nEND:VCARD\r\n").encode()


def generated_name(i):
    return f"{FIRST[i % 10]} {LAST[i // 10 % 8]} {i}"


def generated_handle(i):
    return f"555-{i // 10000 % 1000:03d}-{i % 10000:04d}"


def write_repeated(path, size, piece_of):
    """Writes pieces until the file holds `size` bytes; returns how many."""
    count = 0
    with open(path, "wb") as out:
        written, batch = 0, []
        while written < size:
            batch.append(piece_of(count))
            written += len(batch[-1])
            count += 1
            if len(batch) == 1000:
                out.write(b"".join(batch))
                batch = []
        out.write(b"".join(batch))
    return count


def compact_card(i):
    """A card of about 200 bytes: a name, an organisation, one number, one address."""
    return (f"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:urn:uuid:{i:08x}-0000-4000-8000-000000000000\r\n"
            f"FN:{generated_name(i)}\r\nORG:Company {i % 1000}\r\nTEL;TYPE=CELL:+1 556 {i:07d}\r\n"
            f"EMAIL:card{i}@example.com\r\nEND:VCARD\r\n").encode()


def compact_files(contacts):
    def make(folder):
        for start in range(0, contacts, 1000):
            part = folder / f"{start // 1000:03d}"
            part.mkdir()
            for i in range(start, min(start + 1000, contacts)):
                (part / f"{i:06d}.vcf").write_bytes(compact_card(i))
        picks = [0, contacts // 2, contacts - 1]
        return [f"+1 556 {i:07d}" for i in picks], {f"+1 556 {i:07d}": generated_name(i) for i in picks}
    return make


def three_line_cards(folder):
    count = 200000
    (folder / "book.vcf").write_bytes(b"".join(
        f"BEGIN:VCARD\r\nFN:Card {i}\r\nTEL:+1 556 {i:07d}\r\nEND:VCARD\r\n".encode()
        for i in range(count)))
    picks = [0, count // 2, count - 1]
    return [f"556{i:07d}" for i in picks], {f"556{i:07d}": f"Card {i}" for i in picks}


def colliding(kind, count=200000):
    """Cards whose numbers or addresses collide under the unseeded std::hash."""
    def make(folder):
        keys = subprocess.run([str(COLLIDING_KEYS), kind, str(count)], check=True,
                              capture_output=True, text=True).stdout.split()
        prefix = "TEL" if kind == "phone" else "EMAIL"
        (folder / "flood.vcf").write_bytes(b"".join(
            f"BEGIN:VCARD\r\nFN:Flood {i}\r\n{prefix}:{key}\r\nEND:VCARD\r\n".encode()
            for i, key in enumerate(keys)))
        picks = [0, count // 2, count - 1]
        return [keys[i] for i in picks], {keys[i]: f"Flood {i}" for i in picks}
    return make


def handle_list(kind, count=16300):
    """No book beyond the good card, asked for `count` five-character handles:
    `crafted` ones that fall into one bucket of the unseeded std::hash's
    unordered containers (colliding_keys), or `random` ones. 16,300 fill an
    argument."""
    def make(folder):
        if kind == "crafted":
            handles = subprocess.run([str(COLLIDING_KEYS), "handles", str(count)], check=True,
                                     capture_output=True, text=True).stdout.split()
        else:
            letters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
            pick = random.Random(count)
            handles = list({"".join(pick.choice(letters) for _ in range(5)): None
                            for _ in range(count * 2)})[:count]
        return handles, {}
    return make


def one_big_card(handles_of):
    """One card of 200,000 numbers, asked for by the handles handles_of gives."""
    def make(folder):
        numbers = [f"20{i:08d}" for i in range(200000)]  # 9,000 fit in one argument
        with open(folder / "big.vcf", "wb") as out:
            out.write(b"BEGIN:VCARD\r\nFN:Big Card\r\n")
            out.write("".join(f"TEL:{number}\r\n" for number in numbers).encode())
            out.write(b"END:VCARD\r\n")
        handles = handles_of(numbers)
        return handles, {handle: "Big Card" for handle in handles}
    return make


def many_tiny_numbers(value, count=2000000):
    """One card of `count` TEL lines of `value` each, and a number of its own."""
    def make(folder):
        with open(folder / "tiny.vcf", "wb") as out:
            out.write(b"BEGIN:VCARD\r\nFN:Tiny Lines\r\n")
            out.write(f"TEL:{value}\r\n".encode() * count)
            out.write(b"TEL:555 010 0009\r\nEND:VCARD\r\n")
        return ["555 010 0009"], {"555 010 0009": "Tiny Lines"}
    return make


def many_blank_names(count=2000000):
    """One card of `count` blank FN lines, then its name and a number."""
    def make(folder):
        with open(folder / "names.vcf", "wb") as out:
            out.write(b"BEGIN:VCARD\r\n")
            out.write(b"FN: \r\n" * count)
            out.write(b"FN:Many Names\r\nTEL:555 010 0010\r\nEND:VCARD\r\n")
        return ["555 010 0010"], {"555 010 0010": "Many Names"}
    return make


def crafted_line(head, piece, tail, handle, name):
    """One card whose line is `head`, 200 MiB of `piece` repeated, then `tail`."""
    def make(folder):
        with open(folder / "crafted.vcf", "wb") as out:
            out.write(b"BEGIN:VCARD\r\nVERSION:3.0\r\n" + head)
            chunk = piece * (MIB // len(piece))
            for _ in range(200):
                out.write(chunk)
            out.write(tail + b"\r\nEND:VCARD\r\n")
        return [handle], {handle: name}
    return make


def padded_numbers(count=2000, padding=100 * 1024):
    """`count` cards, each a TEL of `padding` blanks before its digits."""
    def make(folder):
        with open(folder / "padded.vcf", "wb") as out:
            for i in range(count):
                out.write(f"BEGIN:VCARD\r\nFN:Padded {i}\r\nTEL:".encode() + b" " * padding +
                          f"770 100 {i:04d}\r\nEND:VCARD\r\n".encode())
        picks = [0, count // 2, count - 1]
        return ([f"770100{i:04d}" for i in picks], {f"770100{i:04d}": f"Padded {i}" for i in picks})
    return make


def small_files(contacts):
    def make(folder):
        subprocess.run([sys.executable, str(HERE / "make_address_book.py"), "--out",
                        str(folder.parent), "--contacts", str(contacts), "--handles", "1000"],
                       check=True, stdout=subprocess.DEVNULL)
        handles = json.loads((folder.parent / "handles.json").read_text())
        return handles, {}
    return make


def many_cards(folder):
    count = write_repeated(folder / "book.vcf", 1024 * MIB, generated_card)
    picks = [0, count // 2, count - 1]
    return [generated_handle(i) for i in picks], {generated_handle(i): generated_name(i) for i in picks}


def one_line(folder):
    piece = b"BEGIN:VCARD;FN:Line;TEL:555 999 0000;" * 100
    write_repeated(folder / "line.vcf", 200 * MIB, lambda _: piece)
    return ["555 999 0000"], {}


def photo(folder):
    with open(folder / "photo.vcf", "wb") as out:
        out.write(generated_card(1) + b"BEGIN:VCARD\r\nFN:Pictured\r\nPHOTO;ENCODING=b:")
        out.write(b"QUJD" * (5 * MIB))
        out.write(b"\r\nTEL:555 010 0002\r\nEND:VCARD\r\n" + generated_card(2))
    handles = [generated_handle(1), "555 010 0002", generated_handle(2)]
    return handles, {generated_handle(1): generated_name(1), "555 010 0002": "Pictured",
                     generated_handle(2): generated_name(2)}


def nul_bytes(folder):
    # Written, not truncated to size: the reader passes over a hole unread.
    write_repeated(folder / "nul.vcf", 256 * MIB, lambda _: bytes(MIB))
    return [], {}


def sparse_terabyte(folder):
    """A 1 TiB file of two cards, one at each end, and a hole between (8 KiB on disk)."""
    tail = b"\r\n" + generated_card(5)
    with open(folder / "sparse.vcf", "wb") as out:
        out.write(generated_card(4))
        out.seek(1024 ** 4 - len(tail))
        out.write(tail)
    picks = [4, 5]
    return [generated_handle(i) for i in picks], {generated_handle(i): generated_name(i) for i in picks}


def deep_tree(folder):
    deep = folder.joinpath(*["d"] * 200)
    deep.mkdir(parents=True)
    (deep / "deep.vcf").write_bytes(generated_card(3))
    return [generated_handle(3)], {generated_handle(3): generated_name(3)}


def shared_number(folder):
    (folder / "shared.vcf").write_bytes(b"".join(
        f"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Sharer {i}\r\nTEL:+1 555 010 1111\r\nEND:VCARD\r\n".encode()
        for i in range(20000)))
    forms = ["(555) 010-1111", "555-010-1111", "+1 555 010 1111", "15550101111"]
    return [forms[i % 4] for i in range(1000)], {form: "Sharer 0" for form in forms}


def linked_file(folder):
    """One file of about 360 KB, and 2,000 links to it."""
    count = write_repeated(folder / "target.vcf", 360 * 1024, generated_card)
    for i in range(2000):
        (folder / f"link-{i:04d}.vcf").symlink_to("target.vcf")
    picks = [0, count - 1]
    return [generated_handle(i) for i in picks], {generated_handle(i): generated_name(i) for i in picks}


def make_chain(folder, depth, fill):
    """Makes a chain of `depth` folders named "d" in `folder` through
    descriptors (its paths may be far longer than the system lets a path
    be), calling fill(level, descriptor) in each."""
    parent = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    for level in range(depth):
        os.mkdir("d", dir_fd=parent)
        child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=parent)
        os.close(parent)
        parent = child
        fill(level, parent)
    return parent


def write_at(directory, name, data):
    file = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=directory)
    os.write(file, data)
    os.close(file)


def nested_folders(depth):
    """A chain of `depth` folders with one card in each, after the folder
    below it in store order, so that every folder is needed again once the
    walk climbs back."""
    def make(folder):
        os.close(make_chain(folder, depth,
                            lambda level, directory: write_at(directory, "e.vcf", generated_card(level))))
        picks = [0, depth // 2, depth - 1]
        return [generated_handle(i) for i in picks], {generated_handle(i): generated_name(i) for i in picks}
    return make


def three_depths(folder):
    """A card at the top, one a folder down and one two folders down."""
    (folder / "sub" / "deeper").mkdir(parents=True)
    paths = ["top.vcf", "sub/mid.vcf", "sub/deeper/deep.vcf"]
    for i, path in enumerate(paths, start=7):
        (folder / path).write_bytes(generated_card(i))
    picks = range(7, 7 + len(paths))
    return [generated_handle(i) for i in picks], {generated_handle(i): generated_name(i) for i in picks}


def nested_linking_chain(depth):
    """A chain of `depth` folders, each holding two links to folders of
    their own at the top, one before the folder below it in store order
    ("a") and one after ("l"), and a card between ("e.vcf"); each folder at
    the top holds a card 8 folders down, deep enough that a walk short of
    descriptors lets go of the link's folder meanwhile. The links are
    absolute: a relative one could not climb that far."""
    def make(folder):
        below = Path(*["x"] * 8)
        for level in range(2 * depth):
            (folder / f"s{level:05d}" / below).mkdir(parents=True)
            (folder / f"s{level:05d}" / below / "c.vcf").write_bytes(generated_card(depth + level))

        def fill(level, directory):
            os.symlink(str(folder / f"s{2 * level:05d}"), "a", dir_fd=directory)
            os.symlink(str(folder / f"s{2 * level + 1:05d}"), "l", dir_fd=directory)
            write_at(directory, "e.vcf", generated_card(level))
        os.close(make_chain(folder, depth, fill))
        picks = [0, depth // 2, depth - 1, depth, depth + 1, 2 * depth, 3 * depth - 1]
        return [generated_handle(i) for i in picks], {generated_handle(i): generated_name(i) for i in picks}
    return make


def chain_at_top(count):
    """`count` folders at the top, each holding a card and a link to the
    next ("../next"): each folder is entered once, by the link that comes
    first in store order."""
    def make(folder):
        for i in range(count):
            (folder / f"f{i:05d}").mkdir()
            (folder / f"f{i:05d}" / "c.vcf").write_bytes(generated_card(i))
            if i + 1 < count:
                os.symlink(f"../f{i + 1:05d}", folder / f"f{i:05d}" / "next")
        picks = [0, count // 2, count - 1]
        return [generated_handle(i) for i in picks], {generated_handle(i): generated_name(i) for i in picks}
    return make


def links_in_folder(count, depth):
    """`count` links to one card file beside them, in a folder `depth` levels deep."""
    def make(folder):
        deep = make_chain(folder, depth, lambda level, directory: None)
        write_at(deep, "target.vcf", generated_card(6))
        for i in range(count):
            os.symlink("target.vcf", f"link-{i:05d}.vcf", dir_fd=deep)
        os.close(deep)
        return [generated_handle(6)], {generated_handle(6): generated_name(6)}
    return make


def sparse_on_ramfs(folder):
    """A 4 GiB sparse file holding 8 KiB, on a file system that reports no
    holes (ramfs: mounted over the book's folder, so only as root)."""
    subprocess.run(["mount", "-t", "ramfs", "ramfs", str(folder)], check=True)
    tail = b"\r\n" + generated_card(5)
    with open(folder / "sparse.vcf", "wb") as out:
        out.write(generated_card(4))
        out.seek(4 * 1024 ** 3 - len(tail))
        out.write(tail)
    picks = [4, 5]
    return [generated_handle(i) for i in picks], {generated_handle(i): generated_name(i) for i in picks}


def linked_outside(folder):
    """A book whose real path is longer than the system lets a path be (its
    path goes through links), with links to a card and a folder outside it."""
    home = folder.parent
    (home / "outside").mkdir()
    (home / "outside" / "o.vcf").write_bytes(generated_card(4))
    (home / "real").mkdir()
    name = "l" * 250
    parent = os.open(home / "real", os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(24):
        os.mkdir(name, dir_fd=parent)
        child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=parent)
        os.close(parent)
        parent = child
    os.close(parent)
    segment = Path(*[name] * 8)
    (home / "step1").symlink_to(home / "real" / segment)
    (home / "step2").symlink_to(home / "step1" / segment)
    folder.rmdir()
    folder.symlink_to(home / "step2" / segment)
    (folder / "outside.vcf").symlink_to(home / "outside" / "o.vcf")
    (folder / "outside").symlink_to(home / "outside")
    return [generated_handle(4)], {generated_handle(4): None}


# Each book: its name, what makes it, and what its run is held to: "budget"
# (the memory budget applies), "cpu" (a limit of CPU seconds: the crafted
# books cost as much as plain ones of their size), "address_space" (a limit
# in KiB under which the tool runs, and may answer that memory ran out),
# "limit" (the descriptor limit), "inherited" (descriptors already open) and
# "root" (the book needs root to be made, and is skipped without it).
BOOKS = [
    ("10,000 one-card files", small_files(10000), {"budget": True}),
    ("50,000 one-card files", small_files(50000), {"budget": True}),
    ("100,000 one-card files", small_files(100000), {"budget": True}),
    ("100,000 one-card files of 200 bytes", compact_files(100000), {"budget": True}),
    # Cards of 60 bytes: a card's fixed cost is more than 1.5 x its bytes.
    ("200,000 three-line cards in one file", three_line_cards, {}),
    ("a card of 2,000,000 empty TEL lines", many_tiny_numbers(""), {"budget": True}),
    ("a card of 2,000,000 TEL lines of one digit", many_tiny_numbers("1"), {"budget": True}),
    ("a card of 2,000,000 blank FN lines", many_blank_names(), {"budget": True}),
    # Past the caps: a number keeps its property, value and digits, a name
    # is cut on a whole character, and memory stays bounded by the caps.
    ("a TEL whose 200 MiB of parameters pass the header cap",
     crafted_line(b"FN:Noted\r\nTEL;X-NOTE=", b"n", b":7800000001", "7800000001", "Noted"),
     {"budget": True}),
    ("a TEL of 200 MiB of blanks before its digits",
     crafted_line(b"FN:Spaced\r\nTEL:", b" ", b"7700000002", "7700000002", "Spaced"),
     {"budget": True}),
    ("a TEL of 200 MiB of digits",
     crafted_line(b"FN:Digits\r\nTEL:", b"1", b"7700000003", "7700000003", "Digits"),
     {"budget": True}),
    ("2,000 cards of a TEL of 100 KiB of blanks, then digits", padded_numbers(),
     {"budget": True}),
    ("an FN of 200 MiB of U+674E",
     crafted_line(b"TEL:770 000 0004\r\nFN:", "\u674e".encode(), b"", "7700000004",
                  "\u674e" * 21845),
     {"budget": True}),
    ("a 1 GiB file of many cards", many_cards, {}),
    ("a 200 MiB file of one line", one_line, {}),
    ("a 20 MiB PHOTO line beside cards", photo, {}),
    ("a 256 MiB file of NUL bytes", nul_bytes, {}),
    ("a 1 TiB sparse file, a card at each end", sparse_terabyte, {}),
    ("a 4 GiB sparse file, a card at each end, on ramfs (root)", sparse_on_ramfs, {"root": True}),
    ("a tree 200 folders deep", deep_tree, {}),
    # Below the hard limit on descriptors of a common system (often 20,000
    # or more): each folder on the way down is held open.
    ("15,000 one-card files", small_files(15000), {"budget": True}),
    ("15,000 nested folders, a card in each", nested_folders(15000), {}),
    ("5,000 nested folders, a card in each, ulimit -n 9", nested_folders(5000), {"limit": 9}),
    ("300 nested folders, 1,000 descriptors open, limit 1,024", nested_folders(300),
     {"limit": 1024, "inherited": 1000}),
    ("300 nested folders, 1,017 descriptors open, limit 1,024", nested_folders(300),
     {"limit": 1024, "inherited": 1017}),
    ("a card at three depths, 1 descriptor free", three_depths, {"limit": 5}),
    ("a card at three depths, 1,023 of 1,024 open", three_depths, {"limit": 1024, "inherited": 1023}),
    ("4,000 nested folders, each linking to one at the top", nested_linking_chain(4000), {}),
    ("4,000 nested folders linking to the top, 1,017 of 1,024 open", nested_linking_chain(4000),
     {"limit": 1024, "inherited": 1017}),
    ("6,000 nested folders linking to the top, 1,017 of 1,024 open", nested_linking_chain(6000),
     {"limit": 1024, "inherited": 1017}),
    ("4,000 nested folders linking to the top, 2 descriptors free", nested_linking_chain(4000),
     {"limit": 6}),
    ("4,000 nested folders linking to the top, 1 descriptor free", nested_linking_chain(4000),
     {"limit": 5}),
    ("4,000 folders at the top, each linking to the next", chain_at_top(4000), {}),
    ("4,000 folders at the top linking to the next, 1,023 of 1,024 open", chain_at_top(4000),
     {"limit": 1024, "inherited": 1023}),
    ("2,000 links to one 360 KB file", linked_file, {}),
    ("10,000 links to one file, at the top", links_in_folder(10000, 0), {}),
    ("10,000 links to one file, 1,900 folders deep", links_in_folder(10000, 1900), {}),
    ("50,000 links to one file, 1,900 folders deep", links_in_folder(50000, 1900), {}),
    ("links out of a book whose real path is too long", linked_outside, {}),
    ("20,000 cards sharing a number, 1,000 handles of it", shared_number, {}),
    ("200,000 cards of colliding numbers", colliding("phone"), {"cpu": 5}),
    ("200,000 cards of colliding e-mail addresses", colliding("email"), {"cpu": 5}),
    ("16,300 handles in one bucket of the unseeded std::hash", handle_list("crafted"),
     {"cpu": 0.2}),
    ("16,300 random five-character handles", handle_list("random"), {"cpu": 0.2}),
    ("a card of 200,000 numbers, its first asked 9,000 times",
     one_big_card(lambda numbers: [numbers[0]] * 9000), {"cpu": 5}),
    ("a card of 200,000 numbers, 9,000 of them asked",
     one_big_card(lambda numbers: numbers[:9000]), {"cpu": 5}),
    ("100,000 one-card files in 50,000 KiB of address space", small_files(100000),
     {"address_space": 50000}),
    ("100,000 one-card files in 25,000 KiB of address space", small_files(100000),
     {"address_space": 25000}),
]
OUT_OF_MEMORY = b'{"error":"out_of_memory"}\n'



def remove(path):
    """Removes a folder at any depth (shutil.rmtree recurses, and stops near 1,000 levels)."""
    subprocess.run(["rm", "-rf", "--", str(path)], check=True)


def folder_bytes(folder):
    return sum(entry.stat().st_size for entry in folder.rglob("*") if entry.is_file())


def run(peerdex, home, handles, address_space=None, limit=None, inherited=0):
    """One lookup: its output, the wall and CPU seconds, and its peak memory in KiB.

    GNU time reports the figures: its own memory is small, while a child
    started from this script would count the script's memory in its peak.
    prlimit, when there is a limit of address space, execs what it starts.
    With `limit`, the run may open descriptors numbered below it only; with
    `inherited`, descriptors 0 to inherited - 1 are open when it starts (the
    last of them is GNU time's own file; without it, 0 to 3 are).
    """
    prlimit = ["prlimit", f"--as={address_space * 1024}"] if address_space else []
    spare = [os.open("/dev/null", os.O_RDONLY) for _ in range(3, max(inherited - 1, 3))]

    def restrict():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

    try:
        with tempfile.NamedTemporaryFile("r") as figures:
            result = subprocess.run(
                ["/usr/bin/time", "-f", "%e %U %S %M", "-o", figures.name, *prlimit, peerdex,
                 "lookup", json.dumps(handles, ensure_ascii=False, separators=(",", ":"))],
                env={**os.environ, "XDG_DATA_HOME": str(home)}, capture_output=True,
                pass_fds=spare, preexec_fn=restrict)
            wall, user, system, peak = figures.read().split()[-4:]
    finally:
        for descriptor in spare:
            os.close(descriptor)
    return result, float(wall), float(user) + float(system), int(peak)


def problems(result, found, held_to, cpu, peak, budget):
    """What is wrong with one run's answer and cost, if anything."""
    wrong = []
    if budget is not None and peak > budget:
        wrong.append("over the memory budget")
    if "cpu" in held_to and cpu > held_to["cpu"]:
        wrong.append(f"over {held_to['cpu']} s of CPU")
    if "address_space" in held_to and result.stdout == OUT_OF_MEMORY and not result.stderr \
            and result.returncode == 1:
        return wrong  # the documented answer when memory runs out
    if result.returncode != 0:
        wrong.append(f"exit status {result.returncode}")
    if result.stderr:
        wrong.append("stderr not empty")
    lines = result.stdout.split(b"\n")
    if len(lines) != 2 or lines[1] != b"":
        wrong.append("not exactly one line")
    try:
        document = json.loads(lines[0])
        for handle, name in found.items():
            if name is None and handle in document["results"]:
                wrong.append(f"{handle} resolved from outside the book")
            elif name is not None and document["results"].get(handle, {}).get("display_name") != name:
                wrong.append(f"{handle} not resolved to {name}")
    except (ValueError, KeyError, AttributeError):
        wrong.append("not the JSON document")
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("peerdex")
    parser.add_argument("work", type=Path)
    parser.add_argument("--only", nargs="*", help="run only the books whose name holds one of these")
    args = parser.parse_args()
    global COLLIDING_KEYS
    COLLIDING_KEYS = Path(args.peerdex).resolve().parents[1] / "bench" / "colliding_keys"

    print(f"{'address book':56} {'wall s':>7} {'cpu s':>7} {'peak MiB':>9} {'budget':>7}  check")
    failed = False
    for name, make, held_to in BOOKS:
        if args.only and not any(word in name for word in args.only):
            continue
        if held_to.get("root") and os.geteuid() != 0:
            print(f"{name:56} skipped: needs root", flush=True)
            continue
        home = args.work / "book"
        remove(home)
        folder = home / "contacts"
        folder.mkdir(parents=True)
        handles, found = make(folder)
        (folder / "good.vcf").write_bytes(GOOD_CARD)
        handles, found = handles + list(GOOD), {**found, **GOOD}
        # A run to bring the files into the page cache, then the measured one.
        subprocess.run([args.peerdex, "lookup", "[]"], env={**os.environ, "XDG_DATA_HOME": str(home)},
                       capture_output=True)
        result, wall, cpu, peak = run(args.peerdex, home, handles, held_to.get("address_space"),
                                      held_to.get("limit"), held_to.get("inherited", 0))
        budget = (1.5 * folder_bytes(folder) + 8 * MIB) / 1024 if held_to.get("budget") else None
        wrong = problems(result, found, held_to, cpu, peak, budget)
        failed = failed or bool(wrong)
        shown_budget = f"{budget / 1024:7.1f}" if budget is not None else ""
        verdict = "; ".join(wrong) or ("ok: out of memory" if result.stdout == OUT_OF_MEMORY else "ok")
        print(f"{name:56} {wall:7.2f} {cpu:7.2f} {peak / 1024:9.1f} {shown_budget:>7}  {verdict}",
              flush=True)
        if held_to.get("root"):
            subprocess.run(["umount", str(folder)], check=True)
        remove(home)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
