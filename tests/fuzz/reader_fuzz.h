// One fuzzing step per data reader, shared by the seeded replay of the suite and the libFuzzer
// targets: each runs the reader the game runs on the bytes, through the entry the game uses, and
// then uses what was read the way the game will.
//
// Every Lua state made while a step runs is held to an instruction budget and a memory cap (see
// lua_budget.cpp), so a script's own endless loop or hoard ends as a script error of that file,
// never as a hang of the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace reader_fuzz {

struct Outcome {
    bool loaded = false;  // the reader took the file
    std::string broken;   // the first broken promise of the reader; empty when none
};

using Step = Outcome (*)(std::span<const uint8_t> bytes);

// The stroke language: compile, describe, and compile the description again.
Outcome Stroke(std::span<const uint8_t> bytes);
// "fighter/command_table.lua" through the command table factory, and the fighters' tables built.
Outcome CommandTable(std::span<const uint8_t> bytes);
// "fighter/collision_table.lua" through the collision engine, and its banks' rectangles asked.
Outcome CollisionTable(std::span<const uint8_t> bytes);
// A stage's "_conf.lua" run by a stage root in the stage language, and the tree built.
Outcome StageConfig(std::span<const uint8_t> bytes);
// A fighter bank's script loaded as a bank, its objects made, their actions changed and ticked.
Outcome BankScript(std::span<const uint8_t> bytes);
// A sprite generator manifest (".fig") read and, when small enough, drawn into a container.
Outcome Figure(std::span<const uint8_t> bytes);

// The instructions the scripts of one step may run, and the bytes all Lua states may hold, before
// the budget stops them.
inline constexpr int64_t kInstructionBudget = 1'000'000;
inline constexpr size_t kLuaMemoryCap = size_t{64} << 20;

// Every step starts the budget afresh; whether it stopped a script since.
void StartBudget();
bool BudgetSpent();

}  // namespace reader_fuzz
