// The fuzzing step over the .pcs reader: parse the bytes and use every table entry of what loads.
#include "pcs_fuzz.h"

#include <vector>

#include "assets/pcs_container.h"

namespace pcs_fuzz {

namespace {

using application::pcsdata_detail::TexTable;

// Pages larger than this are not unpacked: fuzzed sides would make each step slow, not unsafe.
constexpr size_t kLargestUnpackedPage = 1 << 20;

// Uses every page and every index of loaded tables as texture filling and drawing will.
std::string CheckTables(const application::PcsParseResult& result) {
    if (!result.images) return "textures without images";
    const auto& records = result.textures->records;
    std::vector<uint8_t> page;
    for (const auto& record : records) {
        const size_t size = TexTable::PageSize(record);
        if (size == 0) return "texture with empty pages";
        if ((record.side >> record.tileShift) == 0) return "tile smaller than a texel";
        if (size > kLargestUnpackedPage) continue;
        page.assign(size, 0);
        for (size_t p = 0; p < record.pages.size(); ++p) TexTable::UnpackPage(record, p, page);
    }

    const auto& table = *result.images;
    for (const auto& image : table.images) {
        if (image.primitiveCount > table.primitives.size() ||
            image.firstPrimitive > table.primitives.size() - image.primitiveCount)
            return "image primitives out of range";
        if (image.primitiveCount > 0 && (image.firstTexture >= records.size() || image.secondTexture >= records.size()))
            return "image texture out of range";
    }
    for (const auto& primitive : table.primitives) {
        if (primitive.firstVertex > table.vertices.size() || table.vertices.size() - primitive.firstVertex < 4)
            return "primitive vertices out of range";
    }
    return {};
}

}  // namespace

Outcome ParseAndUse(std::span<const uint8_t> bytes) {
    const application::PcsParseResult result = application::ParsePcsFile(bytes);
    if (!result) return {false, result.error.empty() ? "failed without a reason" : ""};
    return {true, CheckTables(result)};
}

}  // namespace pcs_fuzz
