// The object probe: loads an object bank, runs one of its objects for a number of frames with
// events, holds and slow-motion requests given per frame, and answers one trace line per frame:
//
//   FRAME a=ACTION s=STEP left=FRAMES_LEFT st=STATE fa=FLAGS_A fb=FLAGS_B x=X y=Y d=DRAW_ITEMS
//
// ("FRAME gone" once the object has been deleted). The caller provides the environment: a
// renderer with a device and a file opener on the file contents cache. The probe runs the IO
// jobs of the bank's loads itself, on the calling thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace application::anim_probe {

struct ProbeOptions {
    std::string bank;    // base name of the .lua and .pcs files
    std::string object;  // the object's name in "objects"; empty: an object without states
    int32_t action = 0;  // an action the owner starts before the first frame (0: none)
    int frames = 0;
    float rate = 1.0f;                   // frames per tick
    int32_t actionEndId = -1;            // the id of the action-end event (-1: as bound)
    std::multimap<int, int32_t> events;  // frame -> event id posted before that frame's tick
    std::map<int, uint32_t> holds;       // frame -> hold frames given before that frame's tick
    std::map<int, int32_t> slowMotion;   // frame -> half-speed frames requested before that frame
};

// Reads --bank NAME [--object NAME] [--action N] [--frames N] [--rate R] [--action-end ID]
// [--event FRAME:ID]... [--hold FRAME:N]... [--slow FRAME:N]... and, when given, --data DIR (the
// folder the files are read from). Answers false with a reason on the first bad argument.
bool ParseArguments(const std::vector<std::string>& arguments, ProbeOptions& options, std::string& dataFolder,
                    std::string& error);

// Runs the probe; false with a reason when the bank fails to load or the object cannot be made.
bool RunProbe(const ProbeOptions& options, std::vector<std::string>& trace, std::string& error);

}  // namespace application::anim_probe
