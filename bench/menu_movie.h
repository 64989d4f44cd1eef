// The menu movie of the UI benchmarks: 150 display objects (25 animated item clips of 5 shapes
// each, every shape kind among them) and 6 text fields on a 1280 x 720 stage, with a script that
// can hang 50 `on_frame` handlers; and a file opener that answers it for every path.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "uikit/file.h"
#include "uikit/memory_file.h"

namespace menu_movie {

inline constexpr int kItems = 25;  // clips of five shapes: 150 objects
inline constexpr int kTextFields = 6;
inline constexpr int kFps = 60;
inline constexpr int kRootFrames = 600;
inline constexpr int kMaxCatchup = 2;
inline constexpr const char* kMoviePath = "bench/menu.gfx";

// The menu: items slide in on the root timeline and pulse on their own; the script can hang an
// `on_frame` handler on every item clip and on its icon (2 x 25 = 50).
inline std::string MenuMovie() {
    char line[256];
    std::string text = "gfx 1\nstage 1280 720 fps " + std::to_string(kFps) + " bg #102030\n";
    text +=
        "symbol item frames 60 loop 1\n"
        "  rect back 0 0 360 22 fill #203040CC line #FFFFFF radius 6\n"
        "  gradient shade 2 2 356 8 #FFFFFF40 #FFFFFF00 vertical\n"
        "  ellipse icon 12 11 8 8 fill #FFD040\n"
        "  poly arrow 340 5 fill #FFFFFF pts 0 0 10 6 0 12\n"
        "  line rule 24 20 #80A0C0 pts 0 0 300 0\n"
        "  key 0 icon alpha 1\n  key 30 icon alpha 0.4 ease inout\n  key 59 icon alpha 1 ease inout\n"
        "  key 0 arrow x 340\n  key 30 arrow x 346 ease out\n  key 59 arrow x 340 ease in\n"
        "end\n";
    text += "root frames " + std::to_string(kRootFrames) + "\n";
    for (int i = 1; i <= kItems; ++i) {
        std::snprintf(line, sizeof line,
                      "  use item%d item %d %d\n  key 0 item%d x -360\n  key 40 item%d x %d ease out\n", i,
                      40 + (i % 3) * 400, 20 + ((i - 1) / 3) * 80, i, i, 40 + (i % 3) * 400);
        text += line;
    }
    for (int t = 1; t <= kTextFields; ++t) {
        std::snprintf(line, sizeof line, "  text caption%d 40 %d 400 28 size 18 color #FFFFFF \"Menu entry %d\"\n", t,
                      680 - t * 30, t);
        text += line;
    }
    text += "end\nscript\n";
    std::snprintf(line, sizeof line, "function attach_handlers()\n  for i = 1, %d do\n", kItems);
    text += line;
    text +=
        "    local item = _root['item' .. i]\n"
        "    item.on_frame = function(self) self.rot = self.rot + 0.5 end\n"
        "    item.icon.on_frame = function(self) self.sx = 1 + (self.sx % 0.5) end\n"
        "  end\n"
        "end\n";
    return text;
}

class MovieOpener final : public uikit::FileOpener {
public:
    explicit MovieOpener(std::string text) : text_(std::move(text)) {}
    uikit::Ref<uikit::File> open(const char* path) override { return uikit::make_ref<uikit::MemoryFile>(path, text_); }

private:
    std::string text_;
};

}  // namespace menu_movie
