#!/usr/bin/python3
"""Compares the data block of a conv-track HTML report with the one that
tests/report_sample.py computes from the same points.

    report_data_check.py [--summary-only] REPORT.html TRACK.json

TRACK.json holds the points and the dump's figures as report_sample.py
--points takes them. Every member must be equal, doubles within a part in
10^9 (the program sums lengths with faster formulas). The geography,
which comes from the program's data file, is left out. With --summary-only
the points drawn (track) are left out: the program thins a long track as
its points stream in, the reference once at the end, so past a few hundred
points they may keep different points. Exit status 0 when equal, 1 with the
differences listed.
"""

import argparse
import json
import math
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing left in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import report_sample  # noqa: E402

DATA = re.compile(r'<script id="report-data" type="application/json">(.*?)</script>',
                  re.S)


def differences(got, want, path="data"):
    if isinstance(want, dict):
        if not isinstance(got, dict) or list(got) != list(want):
            return ["%s: members %s, want %s" % (path, list(got)[:20], list(want))]
        return [d for k in want for d in differences(got[k], want[k], path + "." + k)]
    if isinstance(want, list):
        if not isinstance(got, list) or len(got) != len(want):
            return ["%s: %r, want %r" % (path, got, want)]
        return [d for i, (g, w) in enumerate(zip(got, want))
                for d in differences(g, w, "%s[%d]" % (path, i))]
    if isinstance(want, float) and not isinstance(want, bool):
        if isinstance(got, (int, float)) and math.isclose(got, want, rel_tol=1e-9,
                                                          abs_tol=1e-9):
            return []
    elif type(got) is type(want) and got == want:
        return []
    return ["%s: %s, want %s" % (path, str(got)[:100], str(want)[:100])]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--summary-only", action="store_true",
                    help="leave out the points drawn")
    ap.add_argument("report")
    ap.add_argument("track")
    args = ap.parse_args()
    with open(args.report, encoding="utf-8") as f:
        blocks = DATA.findall(f.read())
    if len(blocks) != 1:
        print("%s: %d data blocks" % (args.report, len(blocks)))
        return 1
    got = json.loads(blocks[0])
    with open(args.track, encoding="utf-8") as f:
        want = report_sample.report_data(json.load(f))
    if args.summary_only:
        del got["track"], want["track"]
    # The reference reads no geography file.
    if isinstance(got, dict) and "geography" in got:
        got["geography"] = None
    found = differences(got, want)
    for d in found[:20]:
        print(d)
    print("%s: %s" % (args.report,
                      "%d differences" % len(found) if found else "as computed"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
