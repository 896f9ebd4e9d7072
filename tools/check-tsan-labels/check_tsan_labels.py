#!/usr/bin/env python3
"""The check tsan_labels: every test suite that runs threads carries the
ctest label `tsan`, so that `make tsan` runs it under ThreadSanitizer.

Which suites run threads is seen, not guessed: every test program links the
thread census (tests/support/thread_census.cpp), which leaves a file named
after the program in the census folder when the program starts its first
thread. This check runs after every other test of the run (it depends on
them all) and reads that folder:

  - first it runs the census probe (one thread) with a folder of its own and
    fails unless the probe's file appears, so a census that stopped working
    fails here instead of passing everything;
  - then, for each program in the census folder, the tests that run it
    (`ctest --show-only=json-v1`): those that start it directly must carry
    the label, or, when only a wrapper starts it (xvfb-run), one of those.

A program with no test left (a file from an earlier build) is skipped.
  check_tsan_labels.py --build DIR --ctest CTEST --census DIR --probe PROGRAM
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def probe_works(probe):
    with tempfile.TemporaryDirectory(prefix="thread-census-") as folder:
        env = dict(os.environ, ORVANE_THREAD_CENSUS=folder)
        run = subprocess.run([probe], env=env, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            print("tsan_labels: the census probe failed (status %d)\n%s%s"
                  % (run.returncode, run.stdout, run.stderr))
            return False
        if not os.path.exists(os.path.join(folder, os.path.basename(probe))):
            print("tsan_labels: the census did not see the probe's thread: "
                  "pthread_create is no longer taken over in the test programs")
            return False
    return True


def tests_of(build, ctest):
    out = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True,
                         text=True, check=True, timeout=300).stdout
    tests = []
    for t in json.loads(out).get("tests", []):
        labels = []
        for p in t.get("properties", []):
            if p.get("name") == "LABELS":
                labels = p.get("value", [])
        tests.append((t["name"], t.get("command", []), labels))
    return tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--ctest", required=True)
    ap.add_argument("--census", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()

    if not probe_works(args.probe):
        return 1
    programs = sorted(os.listdir(args.census)) if os.path.isdir(args.census) else []
    tests = tests_of(args.build, args.ctest)
    probe_name = os.path.basename(args.probe)
    missing = []
    threaded = []
    for program in programs:
        if program == probe_name:
            continue
        direct = [t for t in tests if t[1] and os.path.basename(t[1][0]) == program]
        wrapped = [t for t in tests if any(os.path.basename(a) == program for a in t[1][1:])]
        if direct:
            threaded += [t[0] for t in direct]
            missing += [t[0] for t in direct if "tsan" not in t[2]]
        elif wrapped:
            threaded += [t[0] for t in wrapped]
            if not any("tsan" in t[2] for t in wrapped):
                missing.append(" or ".join(t[0] for t in wrapped))
    print("tsan_labels: %d tests run threads of their own: %s" % (len(threaded), " ".join(sorted(threaded))))
    if missing:
        print("tsan_labels: these run threads but have no label tsan (give them TSAN or TSAN_SUITES "
              "where they are declared, cmake/OrvaneTesting.cmake):")
        for m in sorted(missing):
            print("  " + m)
        return 1
    print("tsan_labels: every one is labelled tsan")
    return 0


if __name__ == "__main__":
    sys.exit(main())
