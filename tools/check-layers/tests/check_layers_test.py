#!/usr/bin/env python3
"""The layering checker on small trees with planted includes: each include
against the tables is reported with its file and line, and only those."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_layers  # noqa: E402

DOC = """# Layers

| layer | folder | may use |
|---|---|---|
| low | `low/` | nothing of ours |
| middle | `middle/` | low |
| high | `high/` | middle, Qt |
| program | `prog/` | all of the above, Qt |

| part of low | folder | may use |
|---|---|---|
| bottom | `low/bottom` | nothing of ours |
| top | `low/top` | bottom |
| helpers (tools and tests) | `low/helpers` | any layer |

| library | include |
|---|---|
| Qt | `<Q` |
"""

# Every file of the clean tree and what it includes.
CLEAN = {
    "low/bottom/b.h": ["<cstdint>"],
    "low/top/t.h": ['"low/bottom/b.h"'],
    "low/helpers/h.h": ['"high/hi.h"'],
    "low/tests/t_test.cpp": ['"low/top/t.h"', '"low/helpers/h.h"', "<QImage>"],
    "middle/m.h": ['"low/top/t.h"'],
    "high/hi.h": ['"middle/m.h"', '"low/bottom/b.h"', "<QWidget>", '"ui_generated.h"'],
    "prog/main.cpp": ['"high/hi.h"', '"low/top/t.h"', "<QApplication>"],
}


class CheckLayersTest(unittest.TestCase):
    def tree(self, plant=None, doc=DOC):
        """A tree of the clean files with plant = (file, include) added as the
        file's last line; returns the checker's faults."""
        root = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(root))
        files = {k: list(v) for k, v in CLEAN.items()}
        if plant:
            files.setdefault(plant[0], []).append(plant[1])
        for rel, includes in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write("// %s\n" % rel)
                for inc in includes:
                    f.write("#include %s\n" % inc)
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "architecture.md"), "w") as f:
            f.write(doc)
        return root, files

    def test_clean_tree_passes(self):
        root, _ = self.tree()
        self.assertEqual(check_layers.check(root, os.path.join(root, "docs", "architecture.md")), [])
        self.assertEqual(check_layers.main(["--root", root]), 0)

    def test_planted_includes_are_named_with_file_and_line(self):
        cases = [
            # (file, planted include, expected in the fault)
            # a layer's part upwards, out of the layer
            ("low/bottom/b.h", '"middle/m.h"', "bottom (low/bottom) may not use middle (middle)"),
            # upwards between layers
            ("middle/m.h", '"high/hi.h"', "middle (middle) may not use high (high)"),
            # upwards inside a layer
            ("low/bottom/b.h", '"low/top/t.h"', "bottom (low/bottom) may not use top (low/top)"),
            # a part for tools and tests does not count as its layer
            ("middle/m.h", '"low/helpers/h.h"', "middle (middle) may not use helpers (tools and tests)"),
            ("prog/main.cpp", '"low/helpers/h.h"', "program (prog) may not use helpers (tools and tests)"),
            # an outside library the row does not name
            ("middle/m.h", "<QString>", "includes <QString>: middle (middle) does not use Qt"),
            # a source folder no row holds
            ("other/o.cpp", '"low/top/t.h"', "other/o.cpp: no layer of docs/architecture.md holds"),
        ]
        for rel, include, expected in cases:
            with self.subTest(rel=rel, include=include):
                root, files = self.tree((rel, include))
                faults = check_layers.check(root, os.path.join(root, "docs", "architecture.md"))
                self.assertEqual(len(faults), 1, faults)
                if rel in CLEAN:
                    line = len(files[rel]) + 1  # the comment line, then one line per include
                    self.assertTrue(faults[0].startswith("%s:%d: " % (rel, line)), faults[0])
                self.assertIn(expected, faults[0])
                self.assertEqual(check_layers.main(["--root", root]), 1)

    def test_a_table_it_cannot_read_stops_the_check(self):
        root, _ = self.tree(doc=DOC.replace("| middle, Qt |", "| middel, Qt |"))
        self.assertEqual(check_layers.main(["--root", root]), 2)


if __name__ == "__main__":
    unittest.main()
