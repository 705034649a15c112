#!/usr/bin/env python3
"""Writes the seed corpora of the container, settings-string and catalog fuzz
targets into corpus/<target>/ beside this script (run it from anywhere).

ContainerReadFuzz  the first byte chooses reader, encryption object and
                   cancel (see ContainerReadFuzz.cpp), the rest is a container
                   of tests/fixtures/engine/make_containers.py (password
                   "Fixture pass"): gz as the suite and as other programs
                   write it, gze, the ten-byte and the bare .enc, the plain
                   and the AES single-file zip, and a gze cancelled at its
                   first report.
SettingsStringFuzz the first byte chooses the form (bit 0 hexadecimal) and the
                   key (bit 1); the rest is a stored text: plain records (a
                   one-byte and a two-byte length prefix, a zero group that
                   Ascii85 writes as "z") and a text that no key deciphers.
MoCatalogFuzz      small GNU catalogs in both byte orders with a header entry,
                   a plain entry and one with plural forms.
"""
import base64
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "engine"))
import make_containers  # noqa: E402


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def record(text):
    """The plain record of a settings string: its length prefix and text."""
    n = len(text)
    prefix = bytes([n + 33]) if n < 223 else bytes([(n >> 8) & 31, n & 255])
    return prefix + text


def mo(entries, big_endian):
    """A GNU message catalog of (id, translation) byte pairs, without hash table."""
    order = ">" if big_endian else "<"
    entries = sorted(entries)
    count = len(entries)
    originals = 28
    translations = originals + 8 * count
    data_start = translations + 8 * count
    table_o, table_t, blob = b"", b"", b""
    for key, value in entries:
        table_o += struct.pack(order + "II", len(key), data_start + len(blob))
        blob += key + b"\0"
    for key, value in entries:
        table_t += struct.pack(order + "II", len(value), data_start + len(blob))
        blob += value + b"\0"
    head = struct.pack(order + "IIIIIII", 0x950412DE, 0, count, originals, translations, 0, 0)
    return head + table_o + table_t + blob


def main():
    with tempfile.TemporaryDirectory() as fixtures:
        sys.argv = ["make_containers.py", fixtures]
        make_containers.main()

        def fixture(name):
            with open(os.path.join(fixtures, name), "rb") as f:
                return f.read()

        for name, choice, source in [
            ("plain-gz", 0x00, "plain.gz"),
            ("foreign-gz", 0x03, "foreign.gz"),
            ("gze", 0x04, "cipher.gze"),
            ("ten-enc", 0x05, "ten.enc"),
            ("bare-enc", 0x05, "bare.enc"),
            ("single-zip", 0x02, "single.zip"),
            ("aes-zip", 0x06, "cipher.zip"),
            ("gze-cancelled", 0x14, "cipher.gze"),
        ]:
            write("ContainerReadFuzz", name, bytes([choice]) + fixture(source))

    plain = record(b"secret password")
    long = record(b"x" * 300)
    zeros = record(b"ab\0\0\0\0cd")
    write("SettingsStringFuzz", "ascii85", b"\x00" + base64.a85encode(plain))
    write("SettingsStringFuzz", "hex", b"\x01" + plain.hex().upper().encode())
    write("SettingsStringFuzz", "two-byte-prefix", b"\x00" + base64.a85encode(long))
    write("SettingsStringFuzz", "zero-group", b"\x00" + base64.a85encode(zeros))
    write("SettingsStringFuzz", "foreign-key", b"\x02" + base64.a85encode(bytes(range(40))))

    entries = [
        (b"", b"Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);\n"),
        (b"Copy", b"Kopieren"),
        (b"file\0files", b"Datei\0Dateien"),
    ]
    write("MoCatalogFuzz", "little-endian.mo", mo(entries, False))
    write("MoCatalogFuzz", "big-endian.mo", mo(entries, True))


if __name__ == "__main__":
    main()
