// pcs_dump FILE.pcs: prints a container's chunks, pages and images; exits 1 when the reader
// refuses it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "pcs/pcs_dump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.pcs\n", argv[0]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s: cannot be opened\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::string text;
    const bool loaded = application::pcs_tools::DumpContainer(bytes, text);
    std::fputs(text.c_str(), stdout);
    return loaded ? 0 : 1;
}
