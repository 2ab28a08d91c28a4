#!/usr/bin/env python3
"""Writes the small seed inputs of the fuzz targets into corpus/<target>/.

Run again after changing it; the files it writes are committed. Seeds that
come from the build's own fixtures (executables, disc images) are added by
tests/fuzz/CMakeLists.txt instead.
"""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def raw_deflate(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


# raw_inflate: two bytes of output capacity, then the stream.
text = b"the quick brown fox jumps over the lazy dog " * 20
put("raw_inflate", "stored", struct.pack("<H", 4096) + raw_deflate(b"abc" * 10, 0))
put("raw_inflate", "fixed", struct.pack("<H", 4096) + raw_deflate(text[:60], 1))
put("raw_inflate", "dynamic", struct.pack("<H", 4096) + raw_deflate(text, 9))
put("raw_inflate", "too_small", struct.pack("<H", 100) + raw_deflate(text, 9))


def sfo(entries):
    keys, data, records = b"", b"", b""
    for key, value in entries:
        if isinstance(value, int):
            raw, fmt, used = struct.pack("<I", value), 0x0404, 4
        else:
            raw = value.encode() + b"\0"
            fmt, used = 0x0204, len(raw)
        raw += b"\0" * (-len(raw) % 4)
        records += struct.pack("<HHIII", len(keys), fmt, used, len(raw), len(data))
        keys += key.encode() + b"\0"
        data += raw
    keys += b"\0" * (-len(keys) % 4)
    header = b"\0PSF" + struct.pack("<IIII", 0x0101, 20 + len(records), 20 + len(records) + len(keys), len(entries))
    return header + records + keys + data


put("disc_param_sfo", "game", sfo([("CATEGORY", "UG"), ("DISC_ID", "TQRZ04172"), ("PARENTAL_LEVEL", 5),
                              ("TITLE", "Zorvik Saga")]))
put("disc_param_sfo", "save", sfo([("CATEGORY", "MS"), ("SAVEDATA_DETAIL", "detail"), ("SAVEDATA_DIRECTORY", "X00"),
                              ("SAVEDATA_TITLE", "t"), ("TITLE", "Zorvik Saga")]))

put("settings_ini", "typical", b"# Project Vosk settings\nsettings.version=2\nvideo.fullscreen=1\n"
    b"video.internal_scale=2\naudio.volume=80\ndisc_image=disc.iso\n")
put("settings_ini", "odd", b"\xef\xbb\xbfkey = value\r\n=novalue\n#comment\n  spaced key=  v  \nnoequals\n"
    b"video.internal_scale=abc\ncontrols.preset=9999\n")

for name, args in {"install": [b"--install", b"image.iso", b"--in-place"],
                   "data_dir": [b"--data-dir", b"/data", b"game"],
                   "portable": [b"--portable", b"--copy-user-data"],
                   "help": [b"--help"],
                   "bad_utf8": [b"--data-dir", b"\xff\xfe"]}.items():
    put("command_line", name, b"\0".join(args))


def texture(fmt, swizzled, log_w, log_h, body):
    head = bytes([fmt, swizzled, log_w, log_h]) + struct.pack("<H", 0) + bytes([1, 0, 0xFF, 0])
    return head + struct.pack("<H", 64) + bytes([0]) + body


pattern = bytes((i * 37 + 11) & 0xFF for i in range(4096))
for fmt in range(11):
    put("texture_decode", f"format{fmt}", texture(fmt, fmt % 2, 4, 3, pattern))


def word(cmd, param=0):
    return struct.pack("<I", (cmd << 24) | (param & 0xFFFFFF))


# display_list: two bytes of stall position (0: none), then the list at
# 0x08100000. Vertices sit right after the commands.
vertices = 0x08100000 + 0x400
lst = (word(0x10, (vertices >> 8) & 0x0F0000) + word(0x01, vertices & 0xFFFFFF) +
       word(0x12, (1 << 23) | (7 << 7) | (3 << 0)) + word(0x04, (6 << 16) | 2) +
       word(0x0F) + word(0x0C))
lst += b"\0" * (0x400 - len(lst)) + bytes(range(256)) * 2
put("display_list", "sprite", struct.pack("<H", 0) + lst)
call = word(0x10, 0x080000) + word(0x0A, 0x100100) + word(0x0F) + word(0x0C)
call += b"\0" * (0x100 - len(call)) + word(0x12, 0x11F) + word(0x0B)
put("display_list", "call_return", struct.pack("<H", 0) + call)
put("display_list", "stalled", struct.pack("<H", 2) + call)

for name, path in {"savedata": b"ms0:/PSP/SAVEDATA/TQRZ04172DATA/DATA.BIN",
                   "dotdot": b"ms0:/PSP/../../../etc/passwd",
                   "link_out": b"ms0:/PSP/out/secret",
                   "link_up": b"PSP/SAVEDATA/up/up/x",
                   "backslash": b"disc0:\\PSP_GAME\\..\\SYSDIR",
                   "nul": b"ms0:/PSP/..\0x/y",
                   "drive": b"umd0:C:/Windows"}.items():
    put("guest_path", name, path)


# psmf_demuxer: packs, each behind a two-byte length (0: end of stream).
def pes(stream, payload, pts=None, dts=None):
    stamps = b""
    flags = 0
    for prefix, t in ((3 if dts is not None else 2, pts), (1, dts)):
        if t is None:
            continue
        stamps += bytes([(prefix << 4) | (((t >> 30) & 7) << 1) | 1, (t >> 22) & 0xFF,
                         (((t >> 15) & 0x7F) << 1) | 1, (t >> 7) & 0xFF, ((t & 0x7F) << 1) | 1])
    if pts is not None:
        flags = 0xC0 if dts is not None else 0x80
    body = bytes([0x81, flags, len(stamps)]) + stamps + payload
    return b"\0\0\1" + bytes([stream]) + struct.pack(">H", len(body)) + body


def pack(packets, stuffing=0):
    out = b"\0\0\1\xba\x44\0\4\0\4\1\1\x89\xc3" + bytes([0xF8 | stuffing]) + b"\xff" * stuffing
    return out + b"".join(packets)


def framed(*packs):
    return b"".join(struct.pack("<H", len(p)) + p for p in packs)


aud = b"\0\0\0\1\x09\xf0"
au_a = aud + b"\0\0\0\1\x67" + bytes(range(1, 40))
au_b = aud + b"\0\0\1\x41" + bytes(range(2, 30))
atrac = b"\x0f\xd0\x08\x02" + b"\0" * 4 + bytes(24)
put("psmf_demuxer", "video_two_units",
    framed(pack([pes(0xE0, au_a + au_b[:3], 90000, 87000)], 3), pack([pes(0xE0, au_b[3:])]), b""))
put("psmf_demuxer", "audio_units",
    framed(pack([pes(0xBD, b"\0\0\0\0" + b"\x07" + atrac + atrac[:10], 4000)]),
           pack([pes(0xBD, b"\0\0\0\0" + atrac[10:] + atrac)]), b""))
put("psmf_demuxer", "long_length", framed(pack([pes(0xE0, au_a, 500)])[:-20] + b"", b""))
put("psmf_demuxer", "mixed", framed(pack([pes(0xBE, b"\xff" * 20), pes(0xE0, au_b, 1), pes(0xBD, b"\1\0\0\0" + atrac)])))

# touch_placement: one element's place in its settings text form.
put("touch_placement", "stick", b"left 0.300 0.720 0.130 0x0000 1")
put("touch_placement", "clamped", b"centre 9 2 0.5 0x1000 1 trailing")
put("touch_placement", "octal", b"right 0.1 0.1 0.1 010 0")
put("touch_placement", "refused", b"middle 0.1 nan 0.1 0x10000 1")


# camera_readers: eight words for each place the readers look, in turn (the
# game camera's index word, its preset table and preset in use, the
# projection pointer, the quest overlay's header, the monster table, the
# view matrix), then the health word of each monster the table names.
def camera_seed(table, projection, monsters):
    words = [1] + [0] * 7
    words += [table, table + 32] + [0] * 6
    words += [table + 32, 0, 0, 0, 0x1000] + [0] * 3
    words += [projection] + [0] * 7
    words += [0x336F574D, 0, 0x09A5A580] + [0] * 5
    words += (monsters + [0] * 8)[:8]
    one = struct.unpack("<I", struct.pack("<f", 1.0))[0]
    words += [one, 0, 0, 0, 0, one, 0, 0]
    words += [100] * len(monsters)
    return struct.pack("<%dI" % len(words), *words)


put("camera_readers", "follow_camera", camera_seed(0x09990000, 0x09A00000, [0x09C20000, 0x09C20400]))
put("camera_readers", "wild_pointers", camera_seed(0xFFFFFFC0, 0x0BFFFFF0, [0x0BFFFFFC, 0x087FFFFF, 0x09FFFD20]))
# key_quests: a quest-list file: record offsets closed by 0, then records of
# 52 bytes of fields and a title with a spare NUL after it.
def quest_list(quests, spare=1):
    table = 4 * (len(quests) + 1)
    records = b""
    offsets = b""
    for key, title in quests:
        offsets += struct.pack("<I", table + len(records))
        records += bytes([0, 0, 0, 4 if key else 0]) + bytes(48) + title + b"\0" * (1 + spare)
    return offsets + b"\0\0\0\0" + records


put("key_quests", "two_keys", quest_list([(True, b"Big Hunt"), (False, b"Gather"), (True, b"Last")]))
put("key_quests", "no_room", quest_list([(True, b"First"), (True, b"Tight")], 0))
put("key_quests", "starred", quest_list([(True, b"*Done"), (True, b"New")]))

# loadouts_file: loadouts.txt lines: name, saved flag, item:count pairs.
put("loadouts_file", "four", b"name\t1\t5:3,7:10\nSecond\t0\t\n\n\tjunk\n")
put("loadouts_file", "odd", b"no tabs\r\nA\t1\t0:5,1400:1,5:100,x:1,9,12:4,99999999999:1\nB\t1\t" +
    b",".join(b"%d:1" % i for i in range(1, 40)) + b"\n")
