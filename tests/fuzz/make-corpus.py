#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

The seeds are the kinds of files the tests use: the track description the
program writes, descriptions with silence and continuation entries and each
rate marker, fragments of a few coded frames (packed here from a fixed
allocation and pseudo-random codes), silent fragments, minimal WAVE files of
each format, WAVE files with extra chunks, and short PCM signals. All are a
few hundred bytes to a few KB; rerun this script to remake them.
"""
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import tracktext  # noqa: E402

# The fixed allocation (bits per sample per sub-band) and a made-up one
# that uses the high codes too.
FIXED = [12, 11, 10, 7, 7, 6, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2,
         2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0]


def track_text(entries, rate="44", title=""):
    """entries: (stem or "", frames, start)."""
    return tracktext.track_text(entries, rate, title).encode()


def own_track_text(stem, n):
    """The description exactly as an encode run writes it."""
    return tracktext.written_track_text(stem, n).encode()


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, n, v):
        for i in range(n - 1, -1, -1):
            self.bits.append((v >> i) & 1)

    def bytes(self, size):
        b = bytearray(size)
        for i, bit in enumerate(self.bits[: size * 8]):
            if bit:
                b[i // 8] |= 0x80 >> (i % 8)
        return bytes(b)


def coded_frame(rng, alloc, header=b"\xff\xff\xc0\x00", size=420):
    """A layer I stereo frame: allocation nibbles, scale factors, codes."""
    w = Bits()
    for k in range(32):
        a0 = alloc[0][k] - 1 if alloc[0][k] else 0
        a1 = alloc[1][k] - 1 if alloc[1][k] else 0
        w.put(4, a0)
        w.put(4, a1)
    for k in range(32):
        for h in range(2):
            if alloc[h][k]:
                w.put(6, rng.randrange(0, 63))
    for s in range(12):
        for k in range(32):
            for h in range(2):
                nb = alloc[h][k]
                if nb:
                    # An all-ones code is the forbidden one of layer I.
                    w.put(nb, rng.randrange(0, (1 << nb) - 1))
    return header + w.bytes(size - 4)


def silent_frame(header=b"\xff\xff\xc0\x00", size=420):
    return header + bytes(size - 4)


def wave(channels, rate, bits, data, fmt_size=16, before_data=b"", fmt_first=True, tag=1):
    bps = 2 if bits == 16 else 1
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * bps, channels * bps, bits)[:fmt_size]
    fmt_chunk = b"fmt " + struct.pack("<I", fmt_size) + fmt + (b"\0" if fmt_size & 1 else b"")
    data_chunk = b"data" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")
    body = (fmt_chunk + before_data + data_chunk) if fmt_first else (data_chunk + fmt_chunk)
    return b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body


PCM_GUID = bytes.fromhex("0100000000001000800000aa00389b71")


def extensible_fmt(channels, rate, bits, valid_bits, guid=PCM_GUID):
    bps = (bits + 7) // 8
    return struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * channels * bps, channels * bps, bits,
                       22, valid_bits, 3 if channels == 2 else 4) + guid


def with_fmt(wav, fmt_body):
    """The file with its 16-byte format chunk replaced by fmt_body."""
    size = struct.unpack_from("<I", wav, 16)[0]
    new = b"fmt " + struct.pack("<I", len(fmt_body)) + fmt_body + wav[20 + size:]
    return b"RIFF" + struct.pack("<I", 4 + len(new)) + b"WAVE" + new


def sizes_unknown(wav, riff=0xFFFFFFFF, data=0xFFFFFFFF):
    """The RIFF and data sizes as a writer to a pipe leaves them."""
    at = wav.index(b"data")
    return b"RIFF" + struct.pack("<I", riff) + wav[8:at + 4] + struct.pack("<I", data) + wav[at + 8:]


def rf64(wav, riff=None, data=None):
    """The file as RF64: "ds64" first, its 32-bit sizes 0xFFFFFFFF."""
    at = wav.index(b"data")
    n = struct.unpack_from("<I", wav, at + 4)[0]
    body = wav[12:at + 4] + struct.pack("<I", 0xFFFFFFFF) + wav[at + 8:]
    total = 4 + 36 + len(body)
    ds64 = b"ds64" + struct.pack("<IQQQI", 28, total if riff is None else riff, n if data is None else data, 0, 0)
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + body


def pcm(channels, bits, frames, signal):
    out = bytearray()
    for n in range(frames):
        for c in range(channels):
            v = signal(n, c)
            if bits == 16:
                out += struct.pack("<h", max(-32768, min(32767, int(v * 32767))))
            else:
                out.append(max(0, min(255, int(v * 127) + 128)))
    return bytes(out)


def sine(freq, rate):
    return lambda n, c: 0.7 * math.sin(2 * math.pi * freq * (1 + 0.5 * c) * n / rate)


def write(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    rng = random.Random(5)
    fixed = [FIXED, FIXED]
    wide = [[rng.choice([0, 2, 3, 5, 8, 12, 15]) for _ in range(32)] for _ in range(2)]
    # Keep the wide allocation within a 420-byte frame.
    while 256 + sum(6 + 12 * nb for h in wide for nb in h if nb) > 416 * 8:
        h, k = rng.randrange(2), rng.randrange(32)
        wide[h][k] = max(0, wide[h][k] - 3) if wide[h][k] > 3 else 0
    two = b"\x2c\x00" + coded_frame(rng, fixed) + coded_frame(rng, wide)

    # (a) track descriptions
    write("trk_parser", "own-2-frames.trk", own_track_text("AF000001", 2))
    write("trk_parser", "own-0-frames.trk", own_track_text("AF000007", 0))
    write("trk_parser", "silence-and-continuations.trk",
          track_text([("AF000001", 2, 0), ("", 3, 0), ("AF000002", 4, 1), ("", 0, 7)]))
    write("trk_parser", "rate-48-title.trk",
          track_text([("AF000003", 5, 3)], "48", 'Fragment{8 "BF000001"3 0 }'))
    write("trk_parser", "rate-32-negative.trk", track_text([("AF000001", -1, 2), ("", -5, 0)], "32"))

    # (b) fragment bytes behind the fixed description; the first byte picks
    # the rate marker (low two bits), mono (0x40) and 8 bits (0x80).
    write("track_decode", "two-frames.mpp", two)
    write("track_decode", "silence.mpp", b"\x2c\x00" + silent_frame() * 2)
    write("track_decode", "two-frames-mono-8bit.mpp", b"\xec\x00" + two[2:])
    write("track_decode", "48khz.mpp", b"\x01\x00" + coded_frame(rng, fixed, b"\xff\xff\xc4\x00", 384))
    write("track_decode", "32khz.mpp", b"\x02\x00" + coded_frame(rng, fixed, b"\xff\xff\xc8\x00", 576))

    # (b') description length, description, fragment
    def any_track(text, fragment):
        return struct.pack("<H", len(text)) + text + fragment

    write("track_any", "own-2-frames.bin", any_track(own_track_text("AF000001", 2), two))
    write("track_any", "fragment-twice-with-silence.bin",
          any_track(track_text([("AF000001", 1, 1), ("", 2, 0), ("AF000001", 1, 0)]), two))
    write("track_any", "48khz.bin",
          any_track(track_text([("AF000001", 1, 0)], "48"),
                    b"\x2c\x00" + coded_frame(rng, fixed, b"\xff\xff\xc4\x00", 384)))
    write("track_any", "short-fragment.bin", any_track(own_track_text("AF000001", 3), two))

    # (c) WAVE files
    write("wave_read", "44k-16-stereo.wav", wave(2, 44100, 16, pcm(2, 16, 400, sine(440, 44100))))
    write("wave_read", "22k-16-mono.wav", wave(1, 22050, 16, pcm(1, 16, 200, sine(440, 22050))))
    write("wave_read", "11k-8-mono.wav", wave(1, 11025, 8, pcm(1, 8, 100, sine(440, 11025))))
    write("wave_read", "44k-8-stereo-fact.wav",
          wave(2, 44100, 8, pcm(2, 8, 390, sine(440, 44100)), before_data=b"fact\x04\0\0\0\x86\x01\0\0"))
    write("wave_read", "list-before-data.wav",
          wave(2, 22050, 16, pcm(2, 16, 10, sine(440, 22050)), before_data=b"LIST\x04\0\0\0INFO"))
    write("wave_read", "fmt-14-odd-data.wav", wave(1, 11025, 16, pcm(1, 16, 97, sine(300, 11025))[:-1],
                                                   fmt_size=14))
    write("wave_read", "data-before-fmt.wav", wave(2, 44100, 16, pcm(2, 16, 8, sine(440, 44100)), fmt_first=False))
    plain = wave(2, 44100, 16, pcm(2, 16, 400, sine(440, 44100)))
    write("wave_read", "fmt-18.wav", wave(2, 22050, 16, pcm(2, 16, 200, sine(440, 22050)), fmt_size=18))
    write("wave_read", "extensible-16.wav", with_fmt(plain, extensible_fmt(2, 44100, 16, 16)))
    write("wave_read", "extensible-24.wav", with_fmt(plain, extensible_fmt(2, 44100, 24, 24)))
    write("wave_read", "extensible-float.wav",
          with_fmt(plain, extensible_fmt(2, 44100, 32, 32, b"\x03" + PCM_GUID[1:])))
    write("wave_read", "streamed.wav", sizes_unknown(plain))
    write("wave_read", "streamed-data-0.wav", sizes_unknown(wave(1, 11025, 8, pcm(1, 8, 100, sine(440, 11025))),
                                                            riff=36, data=0))
    write("wave_read", "rf64.wav", rf64(plain))
    write("wave_read", "rf64-pipe.wav", rf64(wave(1, 22050, 16, pcm(1, 16, 200, sine(440, 22050))), riff=0, data=0))

    # (d) the selector byte then PCM: 0x01 mono, 0x02 8 bits, (>>2)&3 the rate
    # (44100, 22050, 11025, 44100), 0x10 the adaptive allocation.
    write("encode", "44k-16-stereo-fixed.pcm", b"\x00" + pcm(2, 16, 400, sine(1000, 44100)))
    write("encode", "44k-16-stereo-adaptive.pcm", b"\x10" + pcm(2, 16, 400, sine(3000, 44100)))
    write("encode", "22k-8-mono-adaptive.pcm", b"\x17" + pcm(1, 8, 200, sine(500, 22050)))
    write("encode", "11k-16-mono-fixed.pcm", b"\x09" + pcm(1, 16, 100, lambda n, c: 1.0 if n % 8 < 4 else -1.0))
    write("encode", "44k-8-stereo-silence.pcm", b"\x12" + bytes([128]) * 800)


if __name__ == "__main__":
    sys.exit(main())
