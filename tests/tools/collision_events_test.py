#!/usr/bin/env python3
"""The demo collision table names its reactions by fighter event id: each numbered reaction must be
the position (from 1) of the event its comment names in fighter/Game_event.lua's event_table."""
import re
import sys
from pathlib import Path

DATA = Path(sys.argv[1])
REACTION = re.compile(r"^local ([A-Z_]+) = (\d+) +-- (\S+)$", re.M)


def main() -> int:
    events_text = (DATA / "fighter/Game_event.lua").read_text(encoding="utf-8")
    table = events_text.split("event_table = {", 1)[1].split("}", 1)[0]
    events = re.findall(r'^\s*"([^"]+)",', table, re.M)
    reactions = REACTION.findall((DATA / "fighter/collision_table.lua").read_text(encoding="utf-8"))
    if not reactions:
        print("collision_events: no reactions found in fighter/collision_table.lua")
        return 1
    faults = [f"{local} = {number}: event {number} is "
              f"{events[int(number) - 1] if 0 < int(number) <= len(events) else 'missing'}, not {name}"
              for local, number, name in reactions
              if not (0 < int(number) <= len(events) and events[int(number) - 1] == name)]
    for fault in faults:
        print("collision_events:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
