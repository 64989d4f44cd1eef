// Writing a .pcs container's chunks byte for byte from its textures and images.
#include "pcs/pcs_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace application::pcs_tools {

// Serialises a container description from the inside out. Each payload is built whole as a string
// before Chunk puts its length in front, so no length is patched in afterwards. WriteContainer
// wraps the texture payloads in one list chunk and the image payloads, with their nested primitive
// chunks, in a second. Integers go through AppendU32.
void AppendU32(std::string& out, uint32_t value) {
    // Lowest byte first whatever the host's byte order: 0x00000200 is written as 00 02 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

std::string Chunk(std::string_view tag, std::string_view payload) {
    // Longer tags are cut and shorter ones padded, so the length field always starts at the same
    // offset.
    std::string out(tag.substr(0, pcs_format::kTagSize));
    out.resize(pcs_format::kTagSize, '\0');
    const uint64_t length = payload.size();
    AppendU32(out, static_cast<uint32_t>(length));
    AppendU32(out, static_cast<uint32_t>(length >> 32));
    out.append(payload);
    return out;
}

std::string Deflate(std::string_view bytes, int level) {
    // On entry the size is the buffer's capacity, the worst case for this input; compress2
    // replaces it with the stream's real length, to which the string is cut below.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), level) != Z_OK)
        throw std::runtime_error("zlib could not compress a page");
    out.resize(size);
    return out;
}

// A zip texture whose streams would not all fit the reader's limit is stored raw instead.
std::string TexturePayload(const TextureSpec& texture) {
    std::vector<std::string> streams;
    bool zip = texture.zip;
    // Stops at the first stream over the limit. Storage is chosen for the whole texture, so the
    // streams already made are then ignored and every page goes out raw.
    for (size_t i = 0; zip && i < texture.pages.size(); ++i) {
        streams.push_back(Deflate(texture.pages[i], texture.zipLevel));
        zip = streams.back().size() <= pcs_format::MaxZipPageBytes(texture.pages[i].size());
    }
    std::string out;
    AppendU32(out, texture.fourCc);
    AppendU32(out, zip ? pcs_format::kStorageZip : pcs_format::kStorageRaw);
    AppendU32(out, 0);
    AppendU32(out, texture.sideLog2);
    AppendU32(out, static_cast<uint32_t>(texture.pages.size()));
    AppendU32(out, texture.tileShift);
    for (size_t i = 0; i < texture.pages.size(); ++i) {
        if (!zip) {
            out += texture.pages[i];
            continue;
        }
        // Only zip pages carry a length, as their size varies; raw pages follow each other with
        // nothing between them.
        AppendU32(out, static_cast<uint32_t>(streams[i].size()));
        out += streams[i];
    }
    return out;
}

std::string PrimitivePayload(const PrimitiveSpec& primitive, bool withSecondTexture) {
    std::string out;
    // Negative positions keep their two's complement bits: an x of -1 is written as FF FF FF FF.
    for (uint32_t field : {static_cast<uint32_t>(primitive.x), static_cast<uint32_t>(primitive.y), primitive.width,
                           primitive.height, primitive.firstTexture, primitive.firstTile})
        AppendU32(out, field);
    if (withSecondTexture) {
        AppendU32(out, primitive.secondTexture);
        AppendU32(out, primitive.secondTile);
    }
    return out;
}

std::string ImagePayload(const ImageSpec& image) {
    std::string out(image.kindTag.substr(0, pcs_format::kTagSize));
    out.resize(pcs_format::kTagSize, '\0');
    // Decided once from the kind, so all primitives of an image have the same payload length.
    const bool second = pcs_format::HasSecondTexture(pcs_format::ImageKindNamed(image.kindTag));
    for (const PrimitiveSpec& primitive : image.primitives)
        out += Chunk(pcs_format::kPrimitiveTag, PrimitivePayload(primitive, second));
    return out;
}

std::string WriteContainer(const ContainerSpec& container) {
    std::string textures;
    for (const TextureSpec& texture : container.textures)
        textures += Chunk(pcs_format::kTextureTag, TexturePayload(texture));
    std::string out = Chunk(pcs_format::kTexListTag, textures);
    if (container.images.empty()) return out;
    std::string images;
    for (const ImageSpec& image : container.images) images += Chunk(pcs_format::kImageTag, ImagePayload(image));
    return out + Chunk(pcs_format::kImgListTag, images);
}

}  // namespace application::pcs_tools
