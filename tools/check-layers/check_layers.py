#!/usr/bin/env python3
"""Checks every #include of the tree against the layer tables of
docs/architecture.md.

The tables are read from the document itself, so the document stays the one
place that says which layer may use which:

  * every table whose header has the columns "folder" and "may use" gives
    layers: the folders of a row (in backticks) and the names it may use
    (comma-separated; a name is a layer's folder, or the last part of it,
    or an outside library; "nothing of ours" and "all of the above" are
    understood, words after the name are remarks: "infra timers");
  * a row whose folder lies inside another row's folder is a part of that
    layer: it may use what its siblings in its own table allow and what the
    whole layer may use, and from outside the layer it counts as the layer;
  * the table with the columns "library" and "include" says which headers
    belong to which outside library (an include starting with one of the
    prefixes in backticks).

A file belongs to the row with the longest folder that contains it.  Our own
layers may be used through the layers between (what a layer may use, it may
use along with everything those may use); an outside library only where the
row names it.  A file in a "tests" folder may also use any outside library
and every folder of the rows whose name ends in "(tools and tests)"; "all of
the above" leaves those rows out.  Quoted includes are read
from the project root; one that is not there is the folder's own or
generated, and is left alone.

Exit status 0 when every include keeps to the tables; 1 with one line per
include that does not ("file:line: ..."); 2 when the tables cannot be read.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
TOOLS_AND_TESTS = "(tools and tests)"


class TableError(Exception):
    pass


class Row:
    def __init__(self, name, folders, uses, table, line, tools_and_tests):
        self.name = name
        self.folders = folders
        self.uses = uses
        self.table = table
        self.line = line
        self.tools_and_tests = tools_and_tests
        self.parent = None
        self.layers = set()  # rows it may use, itself and the way down
        self.libraries = set()


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def read_tables(doc_path):
    """The markdown tables of the document: (header, rows, first line)."""
    tables = []
    with open(doc_path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        if lines[i].lstrip().startswith("|") and i + 1 < len(lines) and re.match(r"^\s*\|[\s|:-]+\|\s*$", lines[i + 1]):
            header = [h.lower() for h in cells(lines[i])]
            body = []
            j = i + 2
            while j < len(lines) and lines[j].lstrip().startswith("|"):
                body.append((j + 1, cells(lines[j])))
                j += 1
            tables.append((header, body))
            i = j
        else:
            i += 1
    return tables


def folder_key(folder):
    return folder.strip().strip("`").strip("/")


def load_rules(doc_path):
    rows = []
    libraries = {}  # name -> [prefixes]
    for t, (header, body) in enumerate(read_tables(doc_path)):
        if "library" in header and "include" in header:
            ni, ii = header.index("library"), header.index("include")
            for _, c in body:
                libraries[c[ni]] = re.findall(r"`([^`]+)`", c[ii])
        elif "folder" in header and "may use" in header:
            fi, ui = header.index("folder"), header.index("may use")
            for line, c in body:
                folders = [folder_key(f) for f in re.findall(r"`([^`]+)`", c[fi])]
                if not folders:
                    raise TableError("%s:%d: a layer row without a folder" % (doc_path, line))
                rows.append(Row(c[0], folders, c[ui], t, line, TOOLS_AND_TESTS in c[0]))
    if not rows:
        raise TableError("%s: no table with the columns 'folder' and 'may use'" % doc_path)

    # Parts: a row whose folder lies inside another row's folder.
    for r in rows:
        for other in rows:
            if other is r:
                continue
            if all(any(f.startswith(o + "/") for o in other.folders) for f in r.folders):
                if r.parent is None or len(other.folders[0]) > len(r.parent.folders[0]):
                    r.parent = other

    def lookup(name, row):
        # The row's own table first (a part names its siblings), then all.
        for scope in ([x for x in rows if x.table == row.table], rows):
            found = [x for x in scope if x is not row and any(name == f or name == f.split("/")[-1] for f in x.folders)]
            if len(found) == 1:
                return found[0]
            if len(found) > 1:
                raise TableError("%s:%d: '%s' names more than one layer" % (doc_path, row.line, name))
        return None

    direct = {}
    for r in rows:
        uses, libs = set(), set()
        for item in [u.strip() for u in r.uses.split(",") if u.strip()]:
            item = item.replace("`", "")
            if item in ("nothing of ours", "any layer"):
                if item == "any layer":
                    uses.update(x for x in rows if x is not r)
                    libs.update(libraries)
                continue
            if item == "all of the above":
                uses.update(x for x in rows if x.table == r.table and x.line < r.line and not x.tools_and_tests)
                continue
            word = item.split()[0]
            if word in libraries:
                libs.add(word)
                continue
            target = lookup(word.strip("/"), r)
            if target is None:
                raise TableError("%s:%d: '%s' is neither a layer nor an outside library of the tables" %
                                 (doc_path, r.line, item))
            uses.add(target)
        direct[id(r)] = uses
        r.libraries = libs

    # What a row may use: itself, the closure of its uses, and for a part
    # what its whole layer may use (not the layer itself: that would be
    # every sibling).
    def closure(r, seen):
        if id(r) in seen:
            return set()
        seen.add(id(r))
        out = {r}
        uses = set(direct[id(r)])
        p = r.parent
        while p is not None:
            uses |= direct[id(p)]
            p = p.parent
        for u in uses:
            out |= closure(u, seen)
        return out

    for r in rows:
        r.layers = closure(r, set())
    return rows, libraries


def row_of(path, rows):
    best, best_len = None, -1
    for r in rows:
        for f in r.folders:
            if (path == f or path.startswith(f + "/")) and len(f) > best_len:
                best, best_len = r, len(f)
    return best


def within(row, ancestor):
    """row is ancestor or one of its parts; a part for tools and tests never
    counts as the layer around it."""
    while row is not None:
        if row is ancestor:
            return True
        if row.tools_and_tests:
            return False
        row = row.parent
    return False


def may_use(src, dst):
    if within(dst, src):
        return True  # a layer's own parts
    return any(within(dst, allowed) for allowed in src.layers)


def library_of(header, libraries):
    for name, prefixes in libraries.items():
        if any(header.startswith(p.lstrip("<")) for p in prefixes):
            return name
    return None


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames
                             if not d.startswith(".") and not d.startswith("build")
                             and not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt")))
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def check(root, doc_path):
    rows, libraries = load_rules(doc_path)
    support = [r for r in rows if r.tools_and_tests]
    faults = []
    for rel in source_files(root):
        src = row_of(rel, rows)
        if src is None:
            faults.append("%s: no layer of docs/architecture.md holds this folder" % rel)
            continue
        is_test = "tests" in rel.split("/")[:-1]
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                kind, header = m.groups()
                where = "%s:%d" % (rel, number)
                if kind == "<":
                    lib = library_of(header, libraries)
                    if lib is None or lib in src.libraries or is_test:
                        continue
                    faults.append("%s: includes <%s>: %s (%s) does not use %s" %
                                  (where, header, src.name, ", ".join(src.folders), lib))
                    continue
                if not os.path.isfile(os.path.join(root, header)):
                    continue  # the folder's own or a generated header
                dst = row_of(header, rows)
                if dst is None:
                    faults.append('%s: includes "%s", which no layer holds' % (where, header))
                    continue
                if may_use(src, dst) or (is_test and any(within(dst, s) for s in support)):
                    continue
                faults.append('%s: includes "%s": %s (%s) may not use %s (%s)' %
                              (where, header, src.name, ", ".join(src.folders), dst.name, ", ".join(dst.folders)))
    return faults


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."),
                        help="the project root (default: two folders up)")
    parser.add_argument("--doc", help="the layer document (default: ROOT/docs/architecture.md)")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    doc = args.doc or os.path.join(root, "docs", "architecture.md")
    try:
        faults = check(root, doc)
    except (TableError, OSError) as e:
        print("check_layers: %s" % e, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print("check_layers: %d include(s) against the layer tables of %s" % (len(faults), os.path.relpath(doc, root)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
