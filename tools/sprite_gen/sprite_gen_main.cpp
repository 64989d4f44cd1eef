// sprite_gen --events EVENT_LIST --out DIR [--mask] [--preview DIR] MANIFEST...: builds each
// figure manifest's object bank, palettes and customisation images below DIR (see sprite_gen.h);
// --mask stores the scripts with the data files' mask, as the runtime data folder holds them;
// --preview writes a contact sheet of each bank's frames for a look at the figures.
#include <cstdio>
#include <string>
#include <vector>

#include "sprite_gen/sprite_gen.h"

int main(int argc, char** argv) {
    namespace gen = application::sprite_gen;
    gen::Output output;
    std::string eventList;
    std::vector<std::string> manifests;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--mask") {
            output.mask = true;
        } else if (argument == "--events" && i + 1 < argc) {
            eventList = argv[++i];
        } else if (argument == "--out" && i + 1 < argc) {
            output.folder = argv[++i];
        } else if (argument == "--preview" && i + 1 < argc) {
            output.preview = argv[++i];
        } else {
            manifests.push_back(argument);
        }
    }
    if (eventList.empty() || output.folder.empty() || manifests.empty()) {
        std::fprintf(stderr, "usage: sprite_gen --events EVENT_LIST --out DIR [--mask] [--preview DIR] MANIFEST...\n");
        return 2;
    }
    std::vector<std::string> events;
    std::string error;
    if (!gen::ReadEventNames(eventList, events, error)) {
        std::fprintf(stderr, "sprite_gen: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& manifest : manifests)
        if (!gen::Generate(manifest, events, output, error)) {
            std::fprintf(stderr, "sprite_gen: %s\n", error.c_str());
            return 1;
        }
    std::printf("sprite_gen: %zu bank(s) written in %s\n", manifests.size(), output.folder.c_str());
    return 0;
}
