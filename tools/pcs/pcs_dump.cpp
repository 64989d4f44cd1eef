// The container dump: the chunk tree as the bytes lay it out, then the tables the reader makes.
#include "pcs/pcs_dump.h"

#include <cstdio>
#include <cstring>

#include "assets/pcs_container.h"
#include "assets/pcs_format.h"

namespace application::pcs_tools {

namespace {

namespace fmt = pcs_format;

// The deepest chunk of a container: a primitive (2) inside an image (1) inside the image list (0).
// Lists nested deeper are malformed; the dump names them without descending.
constexpr int kDeepestChunk = 2;

template <class... Args>
void Print(std::string& text, const char* format, Args... args) {
    // Holds one formatted line. snprintf cuts anything past 255 characters, and the closing
    // newline goes with it, so text of unbounded length, such as the refusal reason, is appended
    // to the string directly.
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    text += line;
}

// Lists the chunks in [begin, end), descending into the lists and images no deeper than the
// format goes; stops at the first chunk that does not fit.
void ListChunks(std::span<const uint8_t> bytes, size_t begin, size_t end, int depth, std::string& text) {
    size_t at = begin;
    // `at` never passes `end`, so this unsigned subtraction cannot wrap.
    while (end - at >= fmt::kChunkHeaderSize) {
        const uint8_t* header = bytes.data() + at;
        // The length is 64 bits wide, stored as a low word followed by a high word.
        const uint64_t length = fmt::LoadU32(header + 8) | uint64_t{fmt::LoadU32(header + 12)} << 32;
        const std::string tag = fmt::TagText(header);
        Print(text, "%*s%-8s at %zu, %llu bytes\n", depth * 2, "", tag.c_str(), at,
              static_cast<unsigned long long>(length));
        at += fmt::kChunkHeaderSize;
        // Comparing with the bytes that remain avoids computing at + length, which a huge length
        // could wrap. Past this test the payload lies wholly inside the parent's range.
        if (length > end - at) {
            Print(text, "%*s(runs past its end)\n", depth * 2 + 2, "");
            return;
        }
        // An image's payload opens with its kind tag, so its nested chunks start one tag further
        // in. An image too short for a tag is listed from its first byte.
        size_t inner = at;
        if (fmt::TagMatches(header, fmt::kImageTag) && length >= fmt::kTagSize) {
            Print(text, "%*skind %s\n", depth * 2 + 2, "", fmt::TagText(bytes.data() + at).c_str());
            inner += fmt::kTagSize;
        }
        const bool holdsChunks = fmt::TagMatches(header, fmt::kTexListTag) ||
                                 fmt::TagMatches(header, fmt::kImgListTag) || fmt::TagMatches(header, fmt::kImageTag);
        // The top call has depth 0, so lists are opened at depths 0 and 1 and the recursion stays
        // bounded however deeply a file nests them.
        if (holdsChunks && depth < kDeepestChunk) {
            ListChunks(bytes, inner, at + length, depth + 1, text);
        } else if (holdsChunks) {
            Print(text, "%*s(nested deeper than a container goes)\n", depth * 2 + 2, "");
        }
        at += length;
    }
    // Fewer bytes than a header are left here, too few to be another chunk.
    if (at < end) Print(text, "%*s%zu trailing bytes\n", depth * 2, "", end - at);
}

// Needs a successful parse: both tables are read without a test, and DumpContainer returns before
// this call when the reader refuses.
void DescribeTables(const PcsParseResult& result, std::string& text) {
    const auto& records = result.textures->records;
    Print(text, "%zu textures\n", records.size());
    for (size_t t = 0; t < records.size(); ++t) {
        const auto& record = records[t];
        // Sums the stored sizes of all the record's pages, while PageSize below is the size of a
        // single page.
        size_t stored = 0;
        for (const std::string& page : record.pages) stored += page.size();
        Print(text,
              "texture %zu: %s, %u texels a side, %u tiles a side, %zu pages of %zu bytes, %zu bytes compressed\n", t,
              std::string(fmt::FindEngineFormat(record.format)->name).c_str(), record.side, 1u << record.tileShift,
              record.pages.size(), pcsdata_detail::TexTable::PageSize(record), stored);
    }
    const ImageTable& table = *result.images;
    Print(text, "%zu images\n", table.images.size());
    // Indexed by the image's kind value, so the order here has to follow the numbering of the
    // kinds.
    static const char* const kKinds[] = {"other", "DBLPLT", "MAPPLT", "NORMAL"};
    for (size_t i = 0; i < table.images.size(); ++i) {
        const PcsImage& image = table.images[i];
        Print(text, "image %zu: %s, textures %u and %u, %u primitives\n", i, kKinds[image.kind], image.firstTexture,
              image.secondTexture, image.primitiveCount);
        for (uint32_t p = 0; p < image.primitiveCount; ++p) {
            const PcsPrimitive& primitive = table.primitives[image.firstPrimitive + p];
            // The primitive's four vertices lie together in the table; 0 and 3 are opposite
            // corners and give the quad's extent.
            const PcsVertex* quad = &table.vertices[primitive.firstVertex];
            Print(text, "  quad (%g, %g)-(%g, %g) u %u v %u, tile %u (column %u, row %u), second tile %u\n", quad[0].x,
                  quad[0].y, quad[3].x, quad[3].y, quad[3].u, quad[3].v, primitive.firstTile, quad[0].firstTileColumn,
                  quad[0].firstTileRow, primitive.secondTile);
        }
    }
}

}  // namespace

bool DumpContainer(std::span<const uint8_t> bytes, std::string& text) {
    Print(text, "%zu bytes\n", bytes.size());
    ListChunks(bytes, 0, bytes.size(), 0, text);
    // Parsing comes after the chunk list, so a refused container still shows its layout.
    const PcsParseResult result = ParsePcsFile(bytes);
    if (!result) {
        text += "refused: " + result.error + "\n";
        return false;
    }
    DescribeTables(result, text);
    return true;
}

}  // namespace application::pcs_tools
