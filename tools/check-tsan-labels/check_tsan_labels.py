#!/usr/bin/env python3
"""The check tsan_labels: every test suite that runs threads carries the
ctest label `tsan`, so that `make tsan` runs it under ThreadSanitizer, and
every suite with that label is seen running threads.

Which suites run threads is seen, not guessed: every test program links the
thread census (tests/support/thread_census.cpp), which notes in the census
folder that the program ran (ran/<program>) and, when the program starts its
first thread, the program itself (<program>). The test run empties the folder
first (the fixture thread_census_reset), and this check runs after every
other test of the run (it depends on them all). It fails when it could not
see:

  - the census probe (one thread), run with a folder of its own, must leave
    its file: a census that stopped working fails here;
  - every test that runs a program of the test folder (--programs) must hand
    it the census folder in its environment: a suite the census does not
    reach would pass unseen;
  - the census folder must exist and hold the notes of this run: programs
    that ran, and programs that started threads;
  - for each program that started threads, the tests that run it
    (`ctest --show-only=json-v1`): those that start it directly must carry
    the label, or, when only a wrapper starts it (xvfb-run), one of those;
  - each suite labelled tsan that ran must have been seen starting threads,
    unless it also carries the label tsan-child (its threads are in a
    program of ours that it starts, which has no census of its own).

  check_tsan_labels.py --build DIR --ctest CTEST --census DIR --programs DIR --probe PROGRAM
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
        name = os.path.basename(probe)
        if not os.path.exists(os.path.join(folder, "ran", name)):
            print("tsan_labels: the census did not note that the probe ran: "
                  "the test programs no longer note their start")
            return False
        if not os.path.exists(os.path.join(folder, name)):
            print("tsan_labels: the census did not see the probe's thread: "
                  "pthread_create is no longer taken over in the test programs")
            return False
    return True


def tests_of(build, ctest):
    out = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, capture_output=True,
                         text=True, check=True, timeout=300).stdout
    tests = []
    for t in json.loads(out).get("tests", []):
        labels, env = [], []
        for p in t.get("properties", []):
            if p.get("name") == "LABELS":
                labels = p.get("value", [])
            elif p.get("name") == "ENVIRONMENT":
                env = p.get("value", [])
        tests.append({"name": t["name"], "command": t.get("command", []), "labels": labels, "env": env})
    return tests


def files_in(folder):
    if not os.path.isdir(folder):
        return set()
    return {f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f))}


def not_reached(tests, programs, census):
    """Tests that run a test program without handing it the census folder
    (this check aside: it runs the probe with a folder of its own)."""
    programs = os.path.realpath(programs)
    want = "ORVANE_THREAD_CENSUS=" + census
    out = []
    for t in tests:
        if t["name"] == "tsan_labels":
            continue
        runs_one = any(os.path.isabs(a) and os.path.dirname(os.path.realpath(a)) == programs
                       for a in t["command"])
        if runs_one and want not in t["env"]:
            out.append(t["name"])
    return out


def report(problem, names):
    """Prints the problem and each name under it; whether there was any."""
    if not names:
        return False
    print("tsan_labels: " + problem + ":")
    for name in sorted(names):
        print("  " + name)
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--ctest", required=True)
    ap.add_argument("--census", required=True)
    ap.add_argument("--programs", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()

    if not probe_works(args.probe):
        return 1
    tests = tests_of(args.build, args.ctest)
    if report("these tests do not hand their program the census folder %s (declare them through "
              "orvane_test_environment, cmake/OrvaneTesting.cmake)" % args.census,
              not_reached(tests, args.programs, args.census)):
        return 1
    if not os.path.isdir(args.census):
        print("tsan_labels: the census folder %s is missing: no test program of this run noted anything "
              "(did the tests run, with ORVANE_THREAD_CENSUS set?)" % args.census)
        return 1
    ran = files_in(os.path.join(args.census, "ran"))
    threaded = files_in(args.census)
    if not ran:
        print("tsan_labels: the census %s is empty: no test program of this run noted its start" % args.census)
        return 1
    if not threaded:
        print("tsan_labels: no test program of this run noted a thread in the census %s "
              "(%d programs ran)" % (args.census, len(ran)))
        return 1

    def programs_of(t):
        names = [os.path.basename(a) for a in t["command"]]
        return names[:1], names[1:]

    missing, seen = [], []
    for program in sorted(threaded):
        direct = [t for t in tests if programs_of(t)[0] == [program]]
        wrapped = [t for t in tests if program in programs_of(t)[1]]
        if direct:
            seen += [t["name"] for t in direct]
            missing += [t["name"] for t in direct if "tsan" not in t["labels"]]
        elif wrapped:
            seen += [t["name"] for t in wrapped]
            if not any("tsan" in t["labels"] for t in wrapped):
                missing.append(" or ".join(t["name"] for t in wrapped))
    # The suites labelled tsan that ran in this run, and of those the ones
    # whose program noted no thread.
    labelled, unseen = [], []
    for t in tests:
        if "tsan" not in t["labels"] or "tsan-child" in t["labels"]:
            continue
        direct, wrapped = programs_of(t)
        own = [p for p in direct + wrapped if p in ran]
        if not own:
            continue
        labelled.append(t["name"])
        if not any(p in threaded for p in own):
            unseen.append(t["name"])
    print("tsan_labels: %d test programs ran, %d of them started threads of their own; %d tests run those: %s"
          % (len(ran), len(threaded), len(seen), " ".join(sorted(seen))))
    unlabelled = report("these run threads but have no label tsan (give them TSAN or TSAN_SUITES "
                        "where they are declared, cmake/OrvaneTesting.cmake)", missing)
    threadless = report("these are labelled tsan and ran, but the census saw no thread of theirs "
                        "(the census did not reach them, or they start none: then drop the label)", unseen)
    if unlabelled or threadless:
        return 1
    print("tsan_labels: every one is labelled tsan, and each of the %d suites labelled tsan that ran "
          "was seen starting threads" % len(labelled))
    return 0


if __name__ == "__main__":
    sys.exit(main())
