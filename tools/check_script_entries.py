#!/usr/bin/env python3
"""Checks that every entry from the engine's native code into Lua goes through the script gate.

The gate (src/script/script_gate.h) runs each entry under the limits of its kind. Outside the files
listed in GATE_FILES, no source under base/, shim/, src/ or tools/ may call Lua's protected calls
and resumes, or the state's chunk run and the protected-call templates the gate is built on. Each
breach is printed as `FILE:LINE: CALL outside the script gate (use ScriptGate)` and the check exits
1 after a summary line; when every entry passes the gate it prints one summary line.

Usage: tools/check_script_entries.py [--root DIR]   (DIR defaults to the repository holding this script)
"""

import argparse
import os
import re
import sys

# The trees whose files are checked, and the file endings of C and C++ sources and headers.
CHECKED_TREES = ["base", "shim", "src", "tools"]
SOURCE_ENDINGS = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx")

# The calls that enter Lua from native code.
ENTRY_CALL = re.compile(r"(?<!\w)(lua_pcall|lua_cpcall|lua_resume|luaL_dostring|luaL_dofile|CallProtected|"
                        r"CallCatching)\s*\(|(?:->|\.)(RunChunk)\s*\(")

# The files that may make those calls, each with the reason.
GATE_FILES = {
    "src/script/script_gate.h": "the gate",
    "src/script/script_gate.cpp": "the gate",
    "src/script/protected_call.h": "the protected calls the gate makes",
    "src/script/lua_state.h": "the chunk run the gate makes",
    "src/script/lua_state.cpp": "the chunk run the gate makes",
    "base/lua_xpcall.cpp": "the scripts' own xpcall, called by a script inside its entry",
    "shim/ui/src/script_api.cpp": "the movie kit's own script entries, each under its entry budget",
}

# A line comment, dropped before matching.
LINE_COMMENT = re.compile(r"//.*$")


def checked_files(root):
    for tree in CHECKED_TREES:
        for folder, _, names in os.walk(os.path.join(root, tree)):
            for name in sorted(names):
                if name.endswith(SOURCE_ENDINGS):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def breaches(root):
    for relative, path in checked_files(root):
        if relative in GATE_FILES:
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                for match in ENTRY_CALL.finditer(LINE_COMMENT.sub("", line)):
                    yield f"{relative}:{number}: {match.group(1) or match.group(2)} outside the script gate (use ScriptGate)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    root = parser.parse_args().root
    found = list(breaches(root))
    for line in found:
        print(line)
    if found:
        print(f"script entries: {len(found)} outside the gate")
        return 1
    print("script entries: every entry from native code passes the script gate")
    return 0


if __name__ == "__main__":
    sys.exit(main())
