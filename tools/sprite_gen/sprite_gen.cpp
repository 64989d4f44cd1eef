// The sprite generator's container, script and file writing (see sprite_gen.h).
#include "sprite_gen/sprite_gen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "assets/data_files.h"
#include "assets/pcs_format.h"
#include "base/png_codec.h"
#include "pcs/dxt.h"
#include "sprite_gen/raster.h"

namespace application::sprite_gen {
namespace {

namespace fs = std::filesystem;
namespace fmt = pcs_format;
using pcs_tools::ContainerSpec;
using pcs_tools::ImageSpec;
using pcs_tools::PrimitiveSpec;
using pcs_tools::TextureSpec;

// Pages: 1024 texels a side in 32 tiles of 32 for the frames, 512 in 16 tiles of 32 for effects.
constexpr uint32_t kFramePageLog2 = 10;
constexpr uint32_t kEffectPageLog2 = 9;
constexpr uint32_t kTileLog2 = 5;
// A palette image's texture coordinates count in 16/128 of a tile (the container's rule for the
// palette kinds), so its primitives cover whole steps of this many texels; the padding beyond the
// canvas stays transparent.
constexpr int kPaletteStep = (1 << kTileLog2) * 16 / 128;

// n rounded up to a whole number of steps.
int RoundUp(int n, int step) { return (n + step - 1) / step * step; }

// A texture while tiles are laid into its pages.
struct PageLayout {
    uint32_t sideLog2;
    uint32_t bytesPerTexel;
    std::vector<std::vector<uint8_t>> pages;
    uint32_t nextTile = 0;

    uint32_t Side() const { return 1u << sideLog2; }
    uint32_t TilesPerSide() const { return Side() >> kTileLog2; }

    // Copies a tile of the canvas into the next free tile and answers its number.
    uint32_t Place(const Canvas& canvas, int x, int y, int w, int h) {
        const uint32_t perPage = TilesPerSide() * TilesPerSide(), tile = nextTile++;
        const size_t pageBytes = size_t{Side()} * Side() * bytesPerTexel;
        while (pages.size() <= tile / perPage) pages.emplace_back(pageBytes, 0);
        const uint32_t within = tile % perPage, tileSide = 1u << kTileLog2;
        const size_t left = (within % TilesPerSide()) * tileSide, top = (within / TilesPerSide()) * tileSide;
        for (int row = 0; row < h; ++row) {
            const uint8_t* from = &canvas.texels[(size_t(y + row) * size_t(canvas.width) + size_t(x)) * bytesPerTexel];
            uint8_t* to = &pages[tile / perPage][((top + size_t(row)) * Side() + left) * bytesPerTexel];
            std::copy_n(from, size_t(w) * bytesPerTexel, to);
        }
        return tile;
    }
};

// True when no pixel of the tile shows: index 0, or alpha 0.
bool EmptyTile(const Canvas& canvas, uint32_t bytesPerTexel, int x, int y, int w, int h) {
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (canvas.texels[(size_t(y + row) * size_t(canvas.width) + size_t(x + col)) * bytesPerTexel + bytesPerTexel - 1])
                return false;
    return true;
}

// The image of a canvas cut into tiles, placed with the point (originX, originY) of the canvas at
// the image's origin.
ImageSpec CutImage(const Canvas& canvas, PageLayout& layout, uint32_t texture, bool palette, int originX, int originY) {
    ImageSpec image{std::string(palette ? fmt::kDoublePaletteTag : fmt::kNormalTag), {}};
    const int tile = 1 << kTileLog2;
    for (int y = 0; y < canvas.height; y += tile)
        for (int x = 0; x < canvas.width; x += tile) {
            const int w = std::min(tile, canvas.width - x), h = std::min(tile, canvas.height - y);
            if (EmptyTile(canvas, layout.bytesPerTexel, x, y, w, h)) continue;
            const uint32_t placed = layout.Place(canvas, x, y, w, h);
            PrimitiveSpec primitive{x - originX, y - originY, uint32_t(w), uint32_t(h), texture, placed, 0, 0};
            if (palette) {  // the palette kinds name their page twice and cover whole steps
                primitive.width = uint32_t(RoundUp(w, kPaletteStep));
                primitive.height = uint32_t(RoundUp(h, kPaletteStep));
                primitive.secondTexture = texture;
                primitive.secondTile = placed;
            }
            image.primitives.push_back(primitive);
        }
    return image;
}

bool ReadAll(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes through a temporary name renamed into place, unless the same bytes are there already.
bool WriteIfChanged(const fs::path& path, const std::string& bytes, std::string& error) {
    std::string existing;
    if (ReadAll(path, existing) && existing == bytes) return true;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::path temp = path;
    temp += ".writing";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            error = temp.string() + ": cannot be written";
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) error = path.string() + ": " + ec.message();
    return !ec;
}

// A Lua string literal of any bytes.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// An image name of a fighter and a number: "palette/%04X_%02X.png" of a colour set,
// "customize/%04X_%02X.png" of a part.
std::string ImageName(const char* format, int fighter, int number) {
    char name[40];
    std::snprintf(name, sizeof name, format, static_cast<unsigned>(fighter), static_cast<unsigned>(number));
    return name;
}

// Encodes RGBA pixels as a PNG file below the folder, stored with the mask its name calls for (the
// UI's pictures are scrambled, the palettes are not), unless the same bytes are there already.
bool WriteImage(const fs::path& folder, const std::string& name, int width, int height,
                const std::vector<uint8_t>& rgba, std::string& error) {
    const vorlin::PngPixels image{
        static_cast<uint32_t>(width), static_cast<uint32_t>(height), vorlin::PngPixelFormat::kRgba, rgba.data(), {}};
    std::vector<uint8_t> png;
    if (!vorlin::EncodePng(image, png)) {
        error = name + " cannot be encoded";
        return false;
    }
    UnmaskDataFile(name, png.data(), png.size());
    return WriteIfChanged(folder / name, std::string(png.begin(), png.end()), error);
}

// The bust-up: the pose's upper part (kBustUpShare of the drawn figure's height from its top),
// centred and scaled to fill the picture's height, nearest texel, in colour set 0.
constexpr const char* kBustUpPose = "win_1";
constexpr double kBustUpShare = 0.55;

// The rows and columns of the canvas that hold a drawn pixel: {left, top, right, bottom}, right
// and bottom past the last; all 0 for an empty canvas.
std::array<int, 4> DrawnBounds(const Canvas& canvas) {
    std::array<int, 4> bounds = {canvas.width, canvas.height, 0, 0};
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            if (canvas.texels[size_t(y) * size_t(canvas.width) + size_t(x)] != kTransparent)
                bounds = {std::min(bounds[0], x), std::min(bounds[1], y), std::max(bounds[2], x + 1),
                          std::max(bounds[3], y + 1)};
    if (bounds[2] == 0) return {0, 0, 0, 0};
    return bounds;
}

// Sheet cells: the frame canvas, or the largest effect.
constexpr uint8_t kSheetBackground = 0xD8;

}  // namespace

Sheet ContactSheet(const Figure& figure, int columns) {
    std::vector<Canvas> cells;
    const std::vector<uint8_t> palette = PaletteRows(figure, 0);
    for (const Frame& frame : figure.frames) {
        const Canvas indexed = DrawFrame(FigureOfFrame(figure, frame), frame.pose);
        Canvas rgba{indexed.width, indexed.height, std::vector<uint8_t>(indexed.texels.size() * 4, 0)};
        for (size_t i = 0; i < indexed.texels.size(); ++i)
            if (indexed.texels[i] != kTransparent) std::copy_n(&palette[size_t{indexed.texels[i]} * 4], 4, &rgba.texels[i * 4]);
        cells.push_back(std::move(rgba));
    }
    for (const Effect& effect : figure.effects) cells.push_back(DrawEffect(effect));
    int cellW = 1, cellH = 1;
    for (const Canvas& cell : cells) {
        cellW = std::max(cellW, cell.width);
        cellH = std::max(cellH, cell.height);
    }
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    Sheet sheet{uint32_t(cellW * columns), uint32_t(cellH * std::max(rows, 1)), {}};
    sheet.rgba.assign(size_t{sheet.width} * sheet.height * 4, kSheetBackground);
    for (size_t c = 0; c < cells.size(); ++c) {
        const Canvas& cell = cells[c];
        const size_t left = (c % size_t(columns)) * size_t(cellW), top = (c / size_t(columns)) * size_t(cellH);
        for (int y = 0; y < cell.height; ++y)
            for (int x = 0; x < cell.width; ++x) {
                const uint8_t* from = &cell.texels[(size_t(y) * size_t(cell.width) + size_t(x)) * 4];
                uint8_t* to = &sheet.rgba[((top + size_t(y)) * sheet.width + left + size_t(x)) * 4];
                for (int k = 0; k < 3; ++k) to[k] = uint8_t((from[k] * from[3] + to[k] * (255 - from[3])) / 255);
                to[3] = 0xFF;
            }
    }
    return sheet;
}

// The pose drawn, cut to its upper part and scaled into the picture (see sprite_gen.h).
Sheet BustUp(const Figure& figure) {
    const auto pose = figure.poses.find(kBustUpPose);
    if (pose == figure.poses.end()) return {};
    const Canvas indexed = DrawFrame(figure, pose->second);
    const std::array<int, 4> drawn = DrawnBounds(indexed);
    const double shown = (drawn[3] - drawn[1]) * kBustUpShare;
    if (shown <= 0) return {};
    Sheet picture{kBustUpWidth, kBustUpHeight, std::vector<uint8_t>(size_t{kBustUpWidth} * kBustUpHeight * 4, 0)};
    const double scale = kBustUpHeight / shown;
    const double centreX = (drawn[0] + drawn[2]) / 2.0;
    const std::vector<uint8_t> palette = PaletteRows(figure, 0);
    for (uint32_t y = 0; y < kBustUpHeight; ++y)
        for (uint32_t x = 0; x < kBustUpWidth; ++x) {
            const int fromX = static_cast<int>(std::floor(centreX + (x + 0.5 - kBustUpWidth / 2.0) / scale));
            const int fromY = static_cast<int>(std::floor(drawn[1] + (y + 0.5) / scale));
            if (fromX < 0 || fromX >= indexed.width || fromY < 0 || fromY >= indexed.height) continue;
            const uint8_t entry = indexed.texels[size_t(fromY) * size_t(indexed.width) + size_t(fromX)];
            if (entry != kTransparent)
                std::copy_n(&palette[size_t{entry} * 4], 4, &picture.rgba[(size_t{y} * kBustUpWidth + x) * 4]);
        }
    return picture;
}

bool ReadEventNames(const std::string& path, std::vector<std::string>& names, std::string& error) {
    std::string text;
    if (!ReadAll(path, text)) {
        error = path + ": cannot be read";
        return false;
    }
    names.clear();
    // Every quoted name after the table's opening brace, skipping comment lines.
    std::istringstream lines(text.substr(std::min(text.size(), text.find('{'))));
    for (std::string line; std::getline(lines, line);) {
        line = line.substr(0, line.find("--"));
        for (size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
            const size_t close = line.find('"', open + 1);
            if (close == std::string::npos) break;
            names.push_back(line.substr(open + 1, close - open - 1));
            open = close + 1;
        }
    }
    if (names.empty()) error = path + ": no event names";
    return !names.empty();
}

ContainerSpec BuildContainer(const Figure& figure) {
    ContainerSpec container;
    PageLayout frames{kFramePageLog2, 1, {}}, effects{kEffectPageLog2, 4, {}};
    const uint32_t frameTexture = 0, effectTexture = figure.frames.empty() ? 0 : 1;
    for (const Frame& frame : figure.frames)
        container.images.push_back(
            CutImage(DrawFrame(FigureOfFrame(figure, frame), frame.pose), frames, frameTexture, true, figure.groundX, figure.groundY));
    for (const Effect& effect : figure.effects) {
        const Canvas canvas = DrawEffect(effect);
        container.images.push_back(CutImage(canvas, effects, effectTexture, false, canvas.width / 2, canvas.height / 2));
    }
    if (!figure.frames.empty()) {
        TextureSpec texture{fmt::kFourCcL8, true, kFramePageLog2, kFramePageLog2 - kTileLog2, {}};
        for (const auto& page : frames.pages) texture.pages.emplace_back(page.begin(), page.end());
        container.textures.push_back(std::move(texture));
    }
    if (!figure.effects.empty()) {
        TextureSpec texture{fmt::kFourCcDxt5, true, kEffectPageLog2, kEffectPageLog2 - kTileLog2, {}};
        for (const auto& page : effects.pages)
            texture.pages.push_back(pcs_tools::EncodeDxt(pcs_tools::DxtKind::kDxt5, page, effects.Side()));
        container.textures.push_back(std::move(texture));
    }
    return container;
}

std::string ScriptHead(const Figure& figure, const std::vector<std::string>& events) {
    std::string head = "-- " + figure.bank + ": generated by sprite_gen from its figure manifest.\n\nIMAGE = {\n";
    int index = 0;
    for (const Frame& frame : figure.frames) head += "    [" + Quoted(frame.name) + "] = " + std::to_string(index++) + ",\n";
    for (const Effect& effect : figure.effects)
        head += "    [" + Quoted(effect.name) + "] = " + std::to_string(index++) + ",\n";
    head += "}\n\nEVENT = {\n";
    // An event's id is its position in the list, counting from 1.
    for (size_t i = 0; i < events.size(); ++i) head += "    [" + Quoted(events[i]) + "] = " + std::to_string(i + 1) + ",\n";
    return head + "}\n\n";
}

bool Generate(const std::string& manifest, const std::vector<std::string>& events, const Output& output,
              std::string& error) {
    Figure figure;
    if (!ReadFigure(manifest, figure, error)) return false;
    if (figure.slots.size() > static_cast<size_t>(kMaxSlots)) {
        error = manifest + ": at most " + std::to_string(kMaxSlots) + " colour slots";
        return false;
    }
    const fs::path folder = output.folder, beside = fs::path(manifest).parent_path();
    std::string script = ScriptHead(figure, events);
    for (const std::string& name : figure.scripts) {
        std::string text;
        if (!ReadAll(beside / name, text)) {
            error = manifest + ": script " + name + " cannot be read";
            return false;
        }
        script += "-- " + name + "\n" + text + "\n";
    }
    const std::string luaName = figure.bank + ".lua";
    if (output.mask) UnmaskDataFile(luaName, reinterpret_cast<uint8_t*>(script.data()), script.size());
    if (!WriteIfChanged(folder / (figure.bank + ".pcs"), pcs_tools::WriteContainer(BuildContainer(figure)), error) ||
        !WriteIfChanged(folder / luaName, script, error))
        return false;
    if (!output.preview.empty()) {
        const Sheet sheet = ContactSheet(figure, 8);
        std::string name = figure.bank;
        std::replace(name.begin(), name.end(), '/', '_');
        if (!vorlin::WritePngFile({sheet.width, sheet.height, vorlin::PngPixelFormat::kRgba, sheet.rgba.data(), {}},
                                  (fs::path(output.preview) / (name + ".png")).string())) {
            error = "the contact sheet of " + figure.bank + " cannot be written";
            return false;
        }
    }
    if (figure.fighter < 0) return true;
    for (const auto& [set, colours] : figure.colours)
        if (!WriteImage(folder, ImageName("palette/%04X_%02X.png", figure.fighter, set), kPaletteEntries, kPaletteRows,
                        PaletteRows(figure, set), error))
            return false;
    const Sheet bustUp = BustUp(figure);
    if (!bustUp.rgba.empty() &&
        !WriteImage(folder, ImageName(kBustUpFormat, figure.fighter, 0), static_cast<int>(bustUp.width),
                    static_cast<int>(bustUp.height), bustUp.rgba, error))
        return false;
    // Colour slot p is part p of the colour edit; slots beyond the parts have no image.
    const int parts = std::min(static_cast<int>(figure.slots.size()), kCustomizeParts);
    for (int part = 0; part < parts; ++part)
        if (!WriteImage(folder, ImageName("customize/%04X_%02X.png", figure.fighter, part), kCustomizeWidth, 1,
                        CustomizeRow(figure, part), error))
            return false;
    return true;
}

}  // namespace application::sprite_gen
