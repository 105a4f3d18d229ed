#!/usr/bin/env python3
"""Generates a synthetic address book and handle list for the peerdex benchmark.

Writes <out>/contacts/ with one .vcf file per contact, as vdirsyncer and khard
keep a folder, and <out>/handles.json, the JSON array that `peerdex lookup`
takes. The same seed always gives the same files.

    make_address_book.py --out /tmp/book --contacts 10000 --handles 1000
    XDG_DATA_HOME=/tmp/book peerdex lookup "$(cat /tmp/book/handles.json)"
"""

import argparse
import json
import random
import shutil
import uuid
from pathlib import Path

FIRST_NAMES = [
    "Ada", "Ben", "Chloé", "Dmitri", "Elif", "Farah", "Gustav", "Hana", "Ines", "Jonas",
    "Kemal", "Lena", "Mateo", "Nia", "Oskar", "Priya", "Quentin", "Rosa", "Sven", "Tomás",
    "Uma", "Viktor", "Wen", "Xavier", "Yara", "Zoë", "Łukasz", "Søren", "Amélie", "Björn",
]
LAST_NAMES = [
    "Abbott", "Brennan", "Castillo", "Dubois", "Eriksen", "Fischer", "García", "Haddad",
    "Ivanova", "Jensen", "Kowalski", "Lindqvist", "Moreau", "Nakamura", "O'Neill", "Petrov",
    "Quinn", "Rossi", "Schäfer", "Tanaka", "Underwood", "Varga", "Whitfield", "Xu", "Yilmaz",
    "Zielinski", "Müller", "Núñez", "Ødegaard", "Park",
]
COMPANIES = [
    "Northwind Traders", "Acme Tools", "Blue Harbor Dental", "Cedar & Pine LLP",
    "Delta Courier", "Evergreen Clinic", "Foxglove Studio", "Granite Bank",
    "Harbourview Hotel", "Ironbridge Garage",
]
US_AREA_CODES = ["212", "303", "415", "512", "555", "617", "702", "808", "917"]
UK_AREA_CODES = [("20", 8), ("161", 7), ("131", 7), ("117", 7)]  # code, subscriber digits


class Numbers:
    """Distinct subscriber numbers, US and UK."""

    def __init__(self, rng):
        self.rng = rng
        self.used = set()

    def _fresh(self, make):
        while True:
            number = make()
            if number not in self.used:
                self.used.add(number)
                return number

    def us(self):
        return self._fresh(lambda: ("1", self.rng.choice(US_AREA_CODES),
                                    str(self.rng.randint(200, 999)),
                                    f"{self.rng.randint(0, 9999):04d}"))

    def uk(self):
        def make():
            code, length = self.rng.choice(UK_AREA_CODES)
            subscriber = "".join(str(self.rng.randint(0, 9)) for _ in range(length))
            return ("44", code, subscriber[:length - 4], subscriber[length - 4:])
        return self._fresh(make)


def written_us(number, rng, version):
    """One of the ways people and phones write a US number."""
    _, area, exchange, line = number
    forms = [
        f"+1 ({area}) {exchange}-{line}",
        f"{area}.{exchange}.{line}",
        f"1{area}{exchange}{line}",
        f"({area}) {exchange}-{line}",
        f"{area}-{exchange}-{line}",
        f"+1{area}{exchange}{line}",
    ]
    if version == "4.0" and rng.random() < 0.3:
        return f"tel:+1-{area}-{exchange}-{line}", True
    return rng.choice(forms), False


def written_uk(number, rng):
    _, code, head, tail = number
    return rng.choice([f"+44 {code} {head} {tail}", f"0{code} {head} {tail}",
                       f"+44{code}{head}{tail}"])


def escape(text):
    return text.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;")


def quoted_printable(text):
    return "".join(c if c.isascii() and c.isalnum() or c == " " else
                   "".join(f"={b:02X}" for b in c.encode()) for c in text)


def make_card(rng, numbers, index):
    """One contact: its vCard text and what the handle list may refer to."""
    version = rng.choices(["3.0", "4.0", "2.1"], weights=[60, 32, 8])[0]
    first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
    organisation_only = rng.random() < 0.08
    company = rng.choice(COMPANIES) if organisation_only or rng.random() < 0.3 else None
    lines = ["BEGIN:VCARD", f"VERSION:{version}"]
    if version != "2.1":
        lines.append("PRODID:-//Velloway//peerdex benchmark//EN")
    lines.append(f"UID:{uuid.UUID(int=rng.getrandbits(128), version=4)}")
    if organisation_only:
        lines += ["FN:", "N:;;;;", "X-ABShowAs:COMPANY"]
    elif version == "2.1" and not (first + last).isascii():
        name = f"{first} {last}"
        lines.append(f"FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:{quoted_printable(name)}")
        lines.append("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:"
                     f"{quoted_printable(last)};{quoted_printable(first)};;;")
    else:
        lines += [f"FN:{escape(first)} {escape(last)}", f"N:{escape(last)};{escape(first)};;;"]
    if company:
        lines.append(f"ORG:{escape(company)};")

    phones = []  # (number, written form)
    for position in range(rng.choices([1, 2, 3], weights=[60, 30, 10])[0]):
        if rng.random() < 0.75:
            number = numbers.us()
            text, is_uri = written_us(number, rng, version)
        else:
            number = numbers.uk()
            text, is_uri = written_uk(number, rng), False
        if rng.random() < 0.05:
            text += f" ext. {rng.randint(10, 999)}"
            is_uri = False
        kind = rng.choice(["CELL", "HOME", "WORK"])
        if version == "2.1":
            lines.append(f"TEL;{kind}:{text}")
        elif is_uri:
            lines.append(f"TEL;VALUE=uri;TYPE={kind.lower()}:{text}")
        elif position == 1 and rng.random() < 0.5:
            lines += [f"item{position}.TEL:{text}", f"item{position}.X-ABLabel:_$!<Mobile>!$_"]
        else:
            lines.append(f"TEL;TYPE={kind}:{text}")
        phones.append((number, text))

    emails = []
    if rng.random() < 0.5:
        local = f"{first}.{last}{index}".lower().replace("'", "")
        address = f"{local}@example.{rng.choice(['com', 'org', 'net'])}"
        lines.append(f"EMAIL;TYPE=INTERNET:{address}")
        emails.append(address)
    if rng.random() < 0.2:
        lines.append("NOTE:Met at the 2019 conference\\, follow up about the quote.")
    lines += ["REV:2024-05-01T12:00:00Z", "END:VCARD"]
    return "\r\n".join(lines) + "\r\n", phones, emails


def vary_case(address, rng):
    return "".join(c.upper() if rng.random() < 0.4 else c for c in address)


class HandleSource:
    """What the handle list draws on: the stored numbers and addresses."""

    def __init__(self, contacts):
        phones = [(number, text) for phones, _ in contacts for number, text in phones
                  if "ext" not in text]
        self.us = [number for number, _ in phones if number[0] == "1"]
        self.uk = [(number, text) for number, text in phones if number[0] == "44"]
        self.emails = [address for _, emails in contacts for address in emails]


def make_handle(rng, source, numbers):
    """A handle of one of the kinds the lookup meets."""
    kind = rng.choices(["variant", "last10", "miss", "email", "email-miss"],
                       weights=[40, 20, 20, 15, 5])[0]
    if kind == "email" and source.emails:
        return vary_case(rng.choice(source.emails), rng)
    if kind in ("email", "email-miss"):
        return f"nobody{rng.randint(0, 10**6)}@example.invalid"
    if kind == "variant" and source.us:
        # Any US form: one of the query variants has the stored digits.
        _, area, exchange, line = rng.choice(source.us)
        return rng.choice([f"({area}) {exchange}-{line}", f"+1 {area}.{exchange}.{line}",
                           f"1{area}{exchange}{line}", f"{area}-{exchange}-{line}"])
    if kind == "last10" and source.uk:
        # A UK number written the other way round: no query variant has the
        # stored digits, only the last ten agree.
        (_, code, head, tail), text = rng.choice(source.uk)
        return f"+44 {code} {head} {tail}" if text.startswith("0") else f"0{code} {head} {tail}"
    _, area, exchange, line = numbers.us()  # never stored
    return f"+1 ({area}) {exchange}-{line}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=Path, help="folder to write into")
    parser.add_argument("--contacts", type=int, default=10000, help="number of contacts")
    parser.add_argument("--handles", type=int, default=1000, help="number of handles")
    parser.add_argument("--seed", type=int, default=1, help="random seed")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    numbers = Numbers(rng)
    folder = args.out / "contacts"
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)

    contacts = []
    for index in range(args.contacts):
        text, phones, emails = make_card(rng, numbers, index)
        name = uuid.UUID(int=rng.getrandbits(128), version=4)
        (folder / f"{name}.vcf").write_bytes(text.encode())
        contacts.append((phones, emails))

    source = HandleSource(contacts)
    handles = [make_handle(rng, source, numbers) for _ in range(args.handles)]
    (args.out / "handles.json").write_text(json.dumps(handles, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
