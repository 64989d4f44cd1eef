#!/usr/bin/env python3
"""Runs tools/check_layers.py on small fixture trees: a tree that keeps the layering passes, and
each kind of breach (an upward include, a cycle in one rank, a shim using src/, another folder's
private header, units of one folder that include one another round a circle) is reported at its file and line."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_layers.py")

# A tree that keeps the layering: local, lower-rank, shim and one-way same-rank includes; inside a
# folder, one-way includes between units and a unit's own files including one another.
CLEAN_TREE = {
    "base/thread.h": "",
    "base/log.h": '#include "base/thread.h"\n',
    "shim/gfx/include/gfx/gfx.h": '#include "base/thread.h"\n',
    "shim/gfx/src/device.cpp": '#include "gfx/gfx.h"\n#include "backend.h"\n',
    "shim/gfx/src/backend.h": "",
    "shim/video/src/player.cpp": '#include "gfx/gfx.h"\n',
    "src/engine/platform/device_base.h": '#include "gfx/gfx.h"\n',
    "src/engine/device.h": '#include "engine/platform/device_base.h"\n',
    "src/core/renderer.h": '#include "engine/device.h"\n#include "base/log.h"\n',
    "src/core/renderer_local.h": '#include "core/renderer.h"\n#include "core/frame.h"\n',
    "src/core/renderer.cpp": '#include "core/renderer_local.h"\n',
    "src/core/frame.h": "",
    "src/core/frame.cpp": '#include "core/frame.h"\n',
    "src/assets/pcs_local.h": "",
    "src/assets/pcs.cpp": '#include "pcs_local.h"\n#include "assets/pcs_local.h"\n#include <zlib.h>\n',
    "src/fighter/player.h": '#include "battle/camera.h"\n',
    "src/battle/camera.h": '#include "core/renderer.h"\n',
    "src/app/main.cpp": '#include "fighter/player.h"\n#include "lua.h"\n',
}


# Writes the clean tree with the given files added or replaced, runs the check on it, and answers
# its exit code, printed lines and summary on failure.
def run_check(extra_files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**CLEAN_TREE, **extra_files}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        result = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
        return result.returncode, result.stdout.splitlines(), result.stderr.strip()


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_layering_passes_with_a_summary(self):
        code, lines, _ = run_check({})
        self.assertEqual(code, 0, lines)
        self.assertEqual(len(lines), 1)
        self.assertIn("layering holds", lines[0])

    def test_each_breach_is_reported_at_its_line(self):
        cases = [
            ("upward include", {"src/engine/device.cpp": '#include "engine/device.h"\n#include "core/renderer.h"\n'},
             ["src/engine/device.cpp:2: src/engine may not include core/renderer.h (src/core is in a higher layer)"]),
            ("device layer above engine", {"src/engine/platform/impl.cpp": '#include "engine/device.h"\n'},
             ["src/engine/platform/impl.cpp:1: src/engine/platform may not include engine/device.h "
              "(src/engine is in a higher layer)"]),
            ("base above nothing", {"base/png.cpp": '#include "gfx/gfx.h"\n'},
             ["base/png.cpp:1: base may not include gfx/gfx.h (shim/gfx is in a higher layer)"]),
            ("cycle in one rank", {"src/battle/camera.cpp": '#include "fighter/player.h"\n'},
             ["src/battle/camera.cpp:1: src/battle may not include fighter/player.h (cycle among src/battle, src/fighter)",
              "src/fighter/player.h:1: src/fighter may not include battle/camera.h (cycle among src/battle, src/fighter)"]),
            ("cycle of three shims", {"shim/gfx/src/sound.cpp": '#include "snd/snd.h"\n',
                                      "shim/sound/include/snd/snd.h": '#include "video/video.h"\n',
                                      "shim/video/include/video/video.h": ""},
             ["shim/gfx/src/sound.cpp:1: shim/gfx may not include snd/snd.h (cycle among shim/gfx, shim/sound, shim/video)",
              "shim/sound/include/snd/snd.h:1: shim/sound may not include video/video.h "
              "(cycle among shim/gfx, shim/sound, shim/video)",
              "shim/video/src/player.cpp:1: shim/video may not include gfx/gfx.h "
              "(cycle among shim/gfx, shim/sound, shim/video)"]),
            ("shim using src", {"shim/gfx/src/device.cpp": '#include "core/renderer.h"\n'},
             ["shim/gfx/src/device.cpp:1: shim/gfx may not include core/renderer.h (a shim may not use src/)"]),
            ("private header", {"src/app/main.cpp": '#include "assets/pcs_local.h"\n'},
             ["src/app/main.cpp:1: src/app may not include assets/pcs_local.h (pcs_local.h is private to src/assets)"]),
            ("folder without a rank", {"src/tools/x.cpp": '#include "core/renderer.h"\n'},
             ["src/tools/x.cpp:1: src/tools may not include core/renderer.h (src/tools has no rank in "
              "tools/check_layers.py)"]),
            ("units of one folder include each other", {"src/core/frame.cpp": '#include "core/renderer.h"\n'},
             ["src/core/frame.cpp:1: src/core may not include core/renderer.h (frame and renderer include each other)",
              "src/core/renderer_local.h:2: src/core may not include core/frame.h "
              "(frame and renderer include each other)"]),
            ("circle of three units in one folder", {"src/core/frame.cpp": '#include "core/clock.h"\n',
                                                     "src/core/clock.h": '#include "core/renderer.h"\n'},
             ["src/core/clock.h:1: src/core may not include core/renderer.h "
              "(circle of units clock -> renderer -> frame -> clock)",
              "src/core/frame.cpp:1: src/core may not include core/clock.h "
              "(circle of units clock -> renderer -> frame -> clock)",
              "src/core/renderer_local.h:2: src/core may not include core/frame.h "
              "(circle of units clock -> renderer -> frame -> clock)"]),
            ("circle with a unit of the same loop beside it",
             {"src/core/frame.cpp": '#include "core/clock.h"\n#include "core/timer.h"\n',
              "src/core/clock.h": '#include "core/renderer.h"\n', "src/core/timer.h": '#include "core/renderer.h"\n'},
             ["src/core/clock.h:1: src/core may not include core/renderer.h "
              "(circle of units clock -> renderer -> frame -> clock, with timer in the same loop)",
              "src/core/frame.cpp:1: src/core may not include core/clock.h "
              "(circle of units clock -> renderer -> frame -> clock, with timer in the same loop)",
              "src/core/frame.cpp:2: src/core may not include core/timer.h "
              "(circle of units clock -> renderer -> frame -> clock, with timer in the same loop)",
              "src/core/renderer_local.h:2: src/core may not include core/frame.h "
              "(circle of units clock -> renderer -> frame -> clock, with timer in the same loop)",
              "src/core/timer.h:1: src/core may not include core/renderer.h "
              "(circle of units clock -> renderer -> frame -> clock, with timer in the same loop)"]),
            ("units below a shim's folder", {"shim/gfx/src/backend.h": '#include "device_local.h"\n',
                                             "shim/gfx/src/device_local.h": ""},
             ["shim/gfx/src/backend.h:1: shim/gfx may not include device_local.h "
              "(src/backend and src/device include each other)",
              "shim/gfx/src/device.cpp:2: shim/gfx may not include backend.h "
              "(src/backend and src/device include each other)"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                code, lines, _ = run_check(files)
                self.assertEqual(code, 1)
                self.assertEqual(lines, expected)

    def test_the_summary_counts_the_includes_and_each_circle_of_units_once(self):
        code, _, summary = run_check({"src/core/frame.cpp": '#include "core/renderer.h"\n',
                                      "src/engine/device.cpp": '#include "core/renderer.h"\n',
                                      "src/assets/a.h": '#include "assets/b.h"\n',
                                      "src/assets/b.h": '#include "assets/c.h"\n',
                                      "src/assets/c.h": '#include "assets/a.h"\n#include "assets/b.h"\n'})
        self.assertEqual(code, 1)
        self.assertEqual(summary, "check_layers: 7 include(s) break the layering, 2 circle(s) of units in one folder")


if __name__ == "__main__":
    unittest.main()
