// ai_probe: the opponent probe on the command line.
//
//   ai_probe DATA_DIR FRAMES [--seed N] [--difficulty D] [--fighter ID] [--opponent ID]
//            [--commands FILE]
//
// DATA_DIR is a data folder as data/ holds it: the probe reads "fighter/ai_config.lua",
// "script/ai.lua" and, unless --commands names another file, "fighter/command_table.lua" there.
// The computer drives fighter ID (default 0) on side 1 against a fake fighter OPPONENT (default
// 0) for FRAMES frames. D is the difficulty in 0..1 (default 0.5; the four levels start at 0,
// 0.25, 0.5 and 0.75). The same seed (default 1) gives the same words.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "ai_probe/ai_probe.h"

namespace {

constexpr const char* kUsage =
    "usage: ai_probe DATA_DIR FRAMES [--seed N] [--difficulty D] [--fighter ID] [--opponent ID] "
    "[--commands FILE]\n";

bool ReadFile(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A whole number argument; false when the text is not one.
bool ParseLong(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return *text != '\0' && *end == '\0';
}

int Fail(const std::string& message) {
    std::cerr << "ai_probe: " << message << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) return Fail(kUsage);
    const std::string data = argv[1];
    ai_probe::ProbeSetup setup;
    long frames = 0;
    if (!ParseLong(argv[2], frames) || frames < 0 || frames > 1'000'000) {
        return Fail(std::string("bad frame count ") + argv[2]);
    }
    setup.frames = static_cast<int32_t>(frames);
    std::string commands = data + "/fighter/command_table.lua";
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        long number = 0;
        if (option == "--commands") {
            commands = value;
        } else if (option == "--difficulty") {
            char* end = nullptr;
            const float d = std::strtof(value, &end);
            if (*value == '\0' || *end != '\0' || !(d >= 0 && d <= 1)) {
                return Fail(std::string("bad difficulty ") + value);
            }
            setup.difficulty = d;
        } else if (!ParseLong(value, number)) {
            return Fail("bad number " + std::string(value) + " for " + option);
        } else if (option == "--seed" && number >= 0 && number <= 0xFFFFFFFFl) {
            setup.seed = static_cast<uint32_t>(number);
        } else if (option == "--fighter" && number >= 0 && number < 38) {
            setup.computerFighter = static_cast<int32_t>(number);
        } else if (option == "--opponent" && number >= 0 && number < 38) {
            setup.dummyFighter = static_cast<int32_t>(number);
        } else {
            return Fail("bad option " + option + " " + value + "\n" + kUsage);
        }
    }
    if (!ReadFile(data + "/fighter/ai_config.lua", setup.configText)) return Fail("cannot read " + data + "/fighter/ai_config.lua");
    if (!ReadFile(data + "/script/ai.lua", setup.scriptText)) return Fail("cannot read " + data + "/script/ai.lua");
    if (!ReadFile(commands, setup.commandTableText)) return Fail("cannot read " + commands);
    std::cout << ai_probe::RunProbe(setup);
    return 0;
}
