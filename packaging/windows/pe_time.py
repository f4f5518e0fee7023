#!/usr/bin/env python3
"""The time stamp in a PE file's COFF header, which makensis sets to the time it runs.

    pe_time.py get FILE          prints the time stamp (seconds since 1970)
    pe_time.py set FILE SECONDS  writes SECONDS there and brings the optional header's
                                 checksum up to date when the file carries one

Only the header is read and rewritten; signed files are refused (their signature covers it).
"""
import struct
import sys


def header(data):
    if data[:2] != b"MZ":
        raise ValueError("not an MZ executable")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe : pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    coff = pe + 4
    optional = coff + 20
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic not in (0x10B, 0x20B):
        raise ValueError("unknown optional header 0x%x" % magic)
    # The certificate table's data directory: entry 4, after 96 (PE32) or 112 (PE32+) bytes.
    directories = optional + (96 if magic == 0x10B else 112)
    certificates = struct.unpack_from("<II", data, directories + 4 * 8)
    return coff + 4, optional + 64, certificates


def checksum(data, checksum_offset):
    padded = bytearray(data + b"\0" * (len(data) % 2))
    # The checksum field itself counts as zero.
    padded[checksum_offset : checksum_offset + 4] = b"\0\0\0\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main(argv):
    if len(argv) == 3 and argv[1] == "get":
        with open(argv[2], "rb") as f:
            stamp, _, _ = header(f.read())
        with open(argv[2], "rb") as f:
            f.seek(stamp)
            print(struct.unpack("<I", f.read(4))[0])
        return 0
    if len(argv) == 4 and argv[1] == "set":
        with open(argv[2], "rb") as f:
            data = bytearray(f.read())
        stamp, sum_offset, certificates = header(data)
        if certificates != (0, 0):
            raise ValueError("%s is signed" % argv[2])
        struct.pack_into("<I", data, stamp, int(argv[3]) & 0xFFFFFFFF)
        if struct.unpack_from("<I", data, sum_offset)[0] != 0:
            struct.pack_into("<I", data, sum_offset, checksum(bytes(data), sum_offset))
        with open(argv[2], "wb") as f:
            f.write(data)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
