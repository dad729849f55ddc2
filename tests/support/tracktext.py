#!/usr/bin/env python3
"""Track description texts for the scripts, the same as tests/support/TrackText.h.

As a module: track_text(entries, rate, title) and written_track_text(stem, n,
rate). As a program: `tracktext.py STEM N [RATE]` prints the description an
encode run writes for a fragment of N frames.
"""
import sys


def head(title=""):
    return 'A-IO=5 Track{%d "%s"=5 Stack{1 3 [' % (len(title), title)


def entry(stem, frames, start=0, first=True):
    """One entry; an empty stem makes a silence entry."""
    t = "=8 Fragment{" if first else "c2 {"
    t += '0 ""' if not stem else '8 "%s"' % stem
    return t + "%s %s }" % (frames, start)


def tail(rate="44", total=0):
    return ']}c1 {0 0 []}%s 0 ""%s }' % (rate, total)


def track_text(entries, rate="44", title="", total=0):
    """entries: (stem or "", frames, start); the frame total is ignored by reading."""
    body = "".join(entry(s, f, st, i == 0) for i, (s, f, st) in enumerate(entries))
    return head(title) + body + tail(rate, total)


def written_track_text(stem, n, rate="44"):
    """The description exactly as an encode run writes it."""
    return head() + entry(stem, n) + tail(rate, n)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: tracktext.py STEM N [RATE]")
    sys.stdout.write(written_track_text(sys.argv[1], int(sys.argv[2]), *sys.argv[3:]))
