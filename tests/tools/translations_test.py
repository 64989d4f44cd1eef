#!/usr/bin/env python3
"""Every message id the demo's screens show has its English and its French text: the "@" + id texts
of the movies and scripts, the ids the scripts translate with Translated (literal ones, the "UI_" ids
their tables of texts hold, and the training page's values and the replays page's choices, which
the scripts name by word), must each be
an entry of ui/translate.lua with an "en" and an "fr" text; and no text a movie builds its screen
with is plain English left out of the translator."""
import re
import sys
from pathlib import Path

DATA = Path(sys.argv[1])
ENTRY = re.compile(r"^\s*([A-Z0-9_]+) = \{([^{}]*)\}", re.M)
TEXT = re.compile(r'\b(en|fr) = "((?:[^"\\]|\\.)*)"')
AT_ID = re.compile(r'"@([A-Z0-9_]*[A-Z0-9])"')
TRANSLATED = re.compile(r'(?:Translated\(|game\.TranslateMessage\(|ext\.call\("game\.TranslateMessage", )"([A-Z0-9_]*[A-Z0-9])"')
# Ids the scripts keep in tables of texts and translate when they show them ("UI_" + the rest).
TABLED = re.compile(r'"(UI_[A-Z0-9_]*[A-Z0-9])"')
# Texts a movie's layout may keep as they are: numbers, marks, the players' short names, the game's name.
PLAIN = re.compile(r'^[0-9 /:%<>.∞-]*$|^(1P|2P|GRAVNOR)$')
# Words the scripts turn into ids ("UI_" + word): the training settings' values, the replay choices.
WORD_LISTS = [("script/training.lua", re.compile(r"values = \{([^}]*)\}")),
              ("script/menu.lua", re.compile(r"kReplayChoices = \{([^}]*)\}"))]


def entries(text):
    found = {}
    for entry_id, body in ENTRY.findall(text):
        found[entry_id] = dict(TEXT.findall(body))
    return found


def main() -> int:
    table = entries((DATA / "ui/translate.lua").read_text(encoding="utf-8"))
    sources = sorted((DATA / "ui").glob("*.gfx")) + sorted((DATA / "ui").glob("*.lua")) + \
        sorted((DATA / "script").glob("*.lua"))
    wanted = {}
    faults = []
    for path in sources:
        text = path.read_text(encoding="utf-8")
        for entry_id in AT_ID.findall(text) + TRANSLATED.findall(text) + TABLED.findall(text):
            wanted.setdefault(entry_id, path.name)
        if path.suffix == ".gfx":
            for line in text.splitlines():
                shown = re.match(r'text\s.*"([^"]*)"$', line.strip())
                if shown and shown.group(1) and not shown.group(1).startswith("@") and not PLAIN.match(shown.group(1)):
                    faults.append(f"{path.name}: the screen's text \"{shown.group(1)}\" is not translated")
    for name, pattern in WORD_LISTS:
        for values in pattern.findall((DATA / name).read_text(encoding="utf-8")):
            for word in re.findall(r'"([A-Z_]+)"', values):
                wanted.setdefault("UI_" + word, name)
    if len(wanted) < 100:
        faults.append(f"only {len(wanted)} message ids found: the sources are not read as they should be")
    for entry_id, where in sorted(wanted.items()):
        texts = table.get(entry_id)
        if texts is None:
            faults.append(f"{where}: {entry_id} has no entry in ui/translate.lua")
        elif not texts.get("en") or not texts.get("fr"):
            faults.append(f"{where}: {entry_id} lacks its English or its French text")
    for fault in faults:
        print("translations:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
