// pcs_write MANIFEST OUTPUT: builds a .pcs container from a manifest and the images it names.
#include <cstdio>
#include <fstream>
#include <span>

#include "assets/pcs_container.h"
#include "pcs/pcs_manifest.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MANIFEST OUTPUT.pcs\n", argv[0]);
        return 2;
    }
    application::pcs_tools::ContainerSpec container;
    std::string error;
    if (!application::pcs_tools::BuildFromManifest(argv[1], container, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string bytes = application::pcs_tools::WriteContainer(container);
    // Nothing the game's reader would refuse is written.
    const application::PcsParseResult check = application::ParsePcsFile(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!check) {
        std::fprintf(stderr, "%s: the game would refuse this container: %s\n", argv[1], check.error.c_str());
        return 1;
    }
    // Written beside the output and renamed into place, so a failed run leaves no partial file.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
