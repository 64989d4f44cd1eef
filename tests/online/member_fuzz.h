// One fuzzing step over the ranges the peer's exchanged records are brought into, shared by the
// seeded replay test and the libFuzzer target. The bytes become a received member record and a
// received player data block (cycled to fill both; zeros when there are none); both are brought
// into range as the front does when they arrive, then read every way the game reads them: the
// member functions of the menus' "game" table (the name, the card's figures and levels, the team,
// the net level, the readiness, the member count), the peer's team entries and every colour-edit
// record.
//
// Promises checked: nothing crashes; every value read lies in its range; the name is whole UTF-8
// within its 32 bytes; bringing a record into range a second time changes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace member_fuzz {

struct Outcome {
    std::string broken;  // the first broken promise; empty when none
};

Outcome ClampAndRead(std::span<const uint8_t> bytes);

}  // namespace member_fuzz
