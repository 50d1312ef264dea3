#!/usr/bin/env python3
"""The floor check on a small tree of its own: each way an include can reach up is caught."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_floors  # noqa: E402

FLOORS = {
    "norvane_common": {"folders": ["src/common"], "links": []},
    "norvane_discovery": {"folders": ["src/discovery"], "links": ["norvane_common"]},
    "norvane_ui": {"folders": ["src/app", "src/discovery/ui"], "links": ["norvane_discovery"]},
    "norvane-cli": {"folders": ["cli"], "links": ["norvane_discovery"]},
}
TREE = {
    "src/common/text.h": "#pragma once\n#include <string>\n",
    "src/discovery/probe.h": '#pragma once\n#include "common/text.h"\n',
    "src/discovery/probe.cpp": '#include "discovery/probe.h"\n#include "probe.h"\n',
    "src/discovery/ui/panel.cpp": '#include "app/window.h"\n#include "discovery/probe.h"\n',
    "src/app/window.h": '#pragma once\n#include <QWidget>\n#include "common/text.h"\n',
    "cli/main.cpp": '#include "cli/options.h"\n#include "discovery/probe.h"\n',
    "cli/options.h": "#pragma once\n",
}


class FloorCheck(unittest.TestCase):
    def wrong_with(self, extra):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for name, text in {**TREE, **extra}.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text, encoding="utf-8")
            return check_floors.check(FLOORS, root)

    def test_a_tree_that_keeps_its_floors_passes(self):
        self.assertEqual(self.wrong_with({}), [])

    def test_each_way_up_is_named(self):
        cases = {
            "upward": ("src/common/log.cpp", '#include "discovery/probe.h"\n',
                       "includes discovery/probe.h (norvane_discovery), which norvane_common"),
            "dot-dot": ("src/common/log.cpp", '#include "../app/window.h"\n',
                        "includes ../app/window.h through .."),
            "angle brackets": ("src/discovery/scan.cpp", "#include <app/window.h>\n",
                               "includes the tree's app/window.h in angle brackets"),
            "a .hpp of the front end": ("cli/window_bits.hpp", '#include "app/window.h"\n',
                                        "which norvane-cli does not link"),
            "the services into the window's section": (
                "src/discovery/mdns.cpp", '#include "discovery/ui/panel.h"\n',
                "(norvane_ui), which norvane_discovery does not link"),
            "no library's folder": ("src/stray/x.cpp", '#include "common/text.h"\n',
                                    "in no library's folder"),
        }
        extra_header = {"src/discovery/ui/panel.h": "#pragma once\n"}
        for case, (name, text, expected) in cases.items():
            with self.subTest(case):
                wrong = self.wrong_with({name: text, **extra_header})
                self.assertEqual(len(wrong), 1, wrong)
                self.assertIn(name, wrong[0])
                self.assertIn(expected, wrong[0])


if __name__ == "__main__":
    unittest.main()
