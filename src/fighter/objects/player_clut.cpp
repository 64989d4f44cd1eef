// The fighters' palettes: loading the palette and customisation images, palette textures, the
// customised palette and the effect textures.
#include "fighter/objects/player_clut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "assets/file_loaders.h"
#include "base/png_codec.h"
#include "script/data_file_report.h"

namespace application {
namespace {

constexpr uint32_t kFormatA8R8G8B8 = 1;
constexpr uint32_t kFormatL8 = 4;
constexpr uint32_t kSamplerClampPoint = 0x22200;
constexpr uint32_t kSamplerWrapLinear = 0x00011;
// The image vectors are flat, one run of colours per fighter: slot = fighter x kColourCount +
// colour. The alternative palettes use the same count and indexing, so one index addresses both.
constexpr size_t kPrimaryCount = size_t{PlayerClut::kFighterCount} * PlayerClut::kColourCount;
constexpr size_t kCustomizeCount = size_t{PlayerClut::kFighterCount} * PlayerClut::kPartCount;

// An image name: the fighter and the index in upper-case hexadecimal, padded with zeros.
std::string ImagePath(const char* format, int32_t fighter, int32_t index) {
    char path[64];
    // The casts give %X the unsigned arguments it expects. Fighter 25 with colour 3 becomes
    // "palette/0019_03.png".
    std::snprintf(path, sizeof path, format, static_cast<unsigned>(fighter), static_cast<unsigned>(index));
    return path;
}

// The primary and alternative palettes of a fighter's colour, and its customisation image of a part.
std::string PrimaryPath(int32_t fighter, int32_t colour) { return ImagePath("palette/%04X_%02X.png", fighter, colour); }
// The leading 1 takes the place of the first of the four digits: fighter 25 with colour 3 becomes
// "palette/1019_03.png".
std::string AltPath(int32_t fighter, int32_t colour) { return ImagePath("palette/1%03X_%02X.png", fighter, colour); }
std::string CustomizePath(int32_t fighter, int32_t part) {
    return ImagePath("customize/%04X_%02X.png", fighter, part);
}

// Whether the list holds the value.
bool Contains(std::span<const int32_t> list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Decodes the image when its size passes the check.
template <class SizeCheck>
ClutImagePtr Decode(std::span<const uint8_t> png, SizeCheck sizeFits) {
    vorlin::VrPngReader reader;
    if (!reader.OpenMemory(png)) return nullptr;
    const vorlin::PngHeader& header = reader.Header();
    // The size is judged from the header alone, so an image of the wrong size is refused before a
    // pixel buffer is allocated for it.
    if (!sizeFits(header.width, header.height)) return nullptr;
    auto image = std::make_shared<ClutImage>();
    image->width = header.width;
    image->height = header.height;
    // One factor is widened first, so that the product is not computed in 32 bits.
    image->argb.resize(size_t{header.width} * header.height);
    // Bytes B, G, R, A are the ARGB word on this little-endian machine.
    if (!reader.ReadPixels(vorlin::PngPixelFormat::kBgra, reinterpret_cast<uint8_t*>(image->argb.data())))
        return nullptr;
    return image;
}

// Writes the words row by row into a locked A8R8G8B8 texture of the given width.
void UploadRows(const vorlin::platform::TexturePtr& texture, const uint32_t* words, uint32_t width, uint32_t rows) {
    vorlin::TextureLock lock(texture);
    const vorlin::platform::LockedLevel level = lock.GetLockedLevel(0);
    // The pitch is the byte distance between rows and may exceed the row's own bytes, which is why
    // the rows are copied one at a time. Without memory, or with a pitch too short for a row,
    // nothing is written.
    if (!level.data || level.pitch < width * sizeof(uint32_t)) return;
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(static_cast<uint8_t*>(level.data) + size_t{row} * level.pitch, words + size_t{row} * width,
                    width * sizeof(uint32_t));
}

// The argument counts half turns, so a period is 2: Wave(4 * y) runs through two periods while y
// goes from 0 to 1. An even factor therefore gives whole periods, and the pattern's opposite edges
// meet.
float Wave(float turns) { return std::sin(turns * std::numbers::pi_v<float>); }
float CosWave(float turns) { return std::cos(turns * std::numbers::pi_v<float>); }

}  // namespace

// Adds delta to red, green and blue separately and keeps alpha. Each channel stops at 0 or 255
// instead of spilling into its neighbour: 0xFF10F080 with delta 32 gives 0xFF30FFA0, the green
// having stopped at 255. After such a stop, the opposite delta does not restore the colour.
uint32_t AdjustBrightness(uint32_t argb, int32_t delta) {
    uint32_t result = argb & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        const int32_t channel = static_cast<int32_t>((argb >> shift) & 0xFF) + delta;
        result |= static_cast<uint32_t>(std::clamp(channel, 0, 255)) << shift;
    }
    return result;
}

// ---- The resource poller ----

// Requests every image, waits until no load runs, hands the loaded ones over and deletes itself.
class PlayerClut::ResourcePoller final : public RendererHook {
public:
    ResourcePoller(PlayerClut& owner, Renderer& renderer)
        : owner_(owner), pending_(renderer), primary_(kPrimaryCount), alternative_(kPrimaryCount),
          customize_(kCustomizeCount) {
        for (int32_t fighter = 0; fighter < kFighterCount; ++fighter) {
            // These fighters' slots keep a state for which nothing was requested.
            if (Contains(kUncustomizedFighters, fighter)) continue;
            for (int32_t part = 0; part < kPartCount; ++part)
                Request(customize_[Index(fighter, part, kPartCount)], CustomizePath(fighter, part));
        }
        for (int32_t fighter = 0; fighter < kFighterCount; ++fighter)
            for (int32_t colour = 0; colour < kColourCount; ++colour)
                Request(primary_[Index(fighter, colour, kColourCount)], PrimaryPath(fighter, colour));
        // Only the listed fighters have alternative files to ask for; HandOver fills the other
        // slots from the primary palettes.
        for (int32_t fighter : kAltPaletteFighters)
            for (int32_t colour = 0; colour < kColourCount; ++colour)
                Request(alternative_[Index(fighter, colour, kColourCount)], AltPath(fighter, colour));
        // The hooks come after the last request, so a frame event cannot find a set that is still
        // being filled and take it for finished.
        renderer.AttachHook(*this, kFrameBegin);
        renderer.AttachHook(*this, kRendererShutdown);
    }

    // Runs on the two events attached in the constructor. A frame begin with loads still pending
    // leaves the poller alive; one with none pending decodes and hands over. At shutdown the
    // hand-over is skipped, and whatever was loaded is dropped with the poller.
    void OnRendererEvent(uint32_t event) override {
        if (event == kFrameBegin) {
            if (!pending_.IsEmpty()) return;
            std::vector<bool> primaryRefused;
            std::vector<ClutImagePtr> primary = Decoded(primary_, DecodePalette, &primaryRefused);
            // Stored before HandOver, which publishes the images by setting loaded_;
            // ReportMissingPalette reads these marks only once the owner is ready.
            owner_.primaryRefused_ = std::move(primaryRefused);
            owner_.HandOver(std::move(primary), Decoded(alternative_, DecodePalette),
                            Decoded(customize_, DecodeCustomize));
        }
        // The owner must forget the pointer before the delete, or its destructor would delete the
        // poller a second time. Nothing may touch a member after the delete.
        owner_.PollerEnded(this);
        delete this;
    }

private:
    static size_t Index(int32_t fighter, int32_t index, int32_t count) { return size_t(fighter) * count + index; }

    void Request(FileLoadState& state, const std::string& path) {
        state = RequestFileLoad(std::make_unique<FileData::Loader>(), path);
        pending_.Add(state);
    }

    // The loaded images that decode; missing, failed or malformed ones stay empty. `refused`, when
    // given, marks the files that were read but did not decode.
    static std::vector<ClutImagePtr> Decoded(std::vector<FileLoadState>& states,
                                             ClutImagePtr (*decode)(std::span<const uint8_t>),
                                             std::vector<bool>* refused = nullptr) {
        std::vector<ClutImagePtr> images(states.size());
        if (refused) refused->assign(states.size(), false);
        for (size_t i = 0; i < states.size(); ++i) {
            // Skipped before the refused mark is set, so a file that could not be loaded is not
            // counted as refused.
            if (states[i].GetStatus() != kLoadReady) continue;
            vorlin::VrRefCountablePtr<FileData> data;
            TakeLoadedFile(states[i], data);
            if (data) images[i] = decode(data->Bytes());
            // A ready state that yields no data is marked as well.
            if (refused && !images[i]) (*refused)[i] = true;
        }
        return images;
    }

    PlayerClut& owner_;
    FilePollableSet pending_;
    std::vector<FileLoadState> primary_;
    std::vector<FileLoadState> alternative_;
    std::vector<FileLoadState> customize_;
};

// ---- The palette owner ----

// The renderer is made first, so that it outlives the palettes attached to it.
PlayerClut& PlayerClut::Instance() {
    static Renderer& renderer = Renderer::Instance();
    static PlayerClut instance(renderer);
    return instance;
}

PlayerClut::PlayerClut(Renderer& renderer) : renderer_(renderer) {
    // The null texture is an object that answers IsNull, not an empty pointer. FillEffectTextures
    // dereferences every entry, so each needs one even before a device exists.
    for (auto& texture : effectTextures_) vorlin::MakeNullTexturePtr(texture);
    for (uint32_t event : {kRenderThreadStarted, kDeviceResetCompleted, kRendererShutdown})
        renderer_.AttachHook(*this, event);
}

// A poller that has finished cleared poller_ through PollerEnded, so this deletes one only while
// the loads are still running.
PlayerClut::~PlayerClut() { delete poller_; }

// Start of the render thread creates the effect textures and fills them; a completed device reset
// keeps the texture objects and only writes their levels again; shutdown drops them. The palette
// textures are not handled here, as their owners hold them.
void PlayerClut::OnRendererEvent(uint32_t event) {
    if (event == kRendererShutdown) {
        DropEffectTextures();
        return;
    }
    if (event == kRenderThreadStarted) {
        vorlin::VrDevice* device = renderer_.GetDevice();
        // Without a device the entries stay as they are.
        if (!device) return;
        for (auto& texture : effectTextures_)
            texture = device->CreateDynamicTexture(kEffectTextureSide, kEffectTextureSide, kFormatL8,
                                                   kSamplerWrapLinear, false);
    }
    FillEffectTextures();
}

// Starts the loading once. The device has to exist at the first call, because requested_ is set
// before the device is checked and every later call returns at once.
void PlayerClut::Prepare() {
    if (requested_) return;
    requested_ = true;
    if (!renderer_.GetDevice()) return;
    poller_ = new ResourcePoller(*this, renderer_);
}

// The poller deletes itself; the owner forgets it.
void PlayerClut::PollerEnded(ResourcePoller* poller) {
    if (poller_ == poller) poller_ = nullptr;
}

void PlayerClut::HandOver(std::vector<ClutImagePtr> primary, std::vector<ClutImagePtr> alternative,
                          std::vector<ClutImagePtr> customize) {
    // The lookups rely on these exact sizes; slots added by the resize are empty.
    primary.resize(kPrimaryCount);
    alternative.resize(kPrimaryCount);
    customize.resize(kCustomizeCount);
    // The fallback shares the primary image instead of copying it. A slot stays empty only when
    // both files are missing or refused.
    for (size_t i = 0; i < kPrimaryCount; ++i)
        if (!alternative[i]) alternative[i] = primary[i];
    primary_ = std::move(primary);
    alternative_ = std::move(alternative);
    customize_ = std::move(customize);
    // Set last and with release order, so that a thread that reads it with acquire order and finds
    // it true also sees the three vectors filled.
    loaded_.store(true, std::memory_order_release);
}

// The exact size matters later: UploadRows and BuildCustomPalette copy three full rows without
// checking the image again.
ClutImagePtr PlayerClut::DecodePalette(std::span<const uint8_t> png) {
    return Decode(png, [](uint32_t width, uint32_t height) { return width == kPaletteEntries && height == kPaletteRows; });
}

// Only the first row is read. With eight colours per choice and 30 as the last choice, the highest
// column used is 30 x 8 + 7 = 247, so the minimum width has to cover 248 columns.
ClutImagePtr PlayerClut::DecodeCustomize(std::span<const uint8_t> png) {
    return Decode(png, [](uint32_t width, uint32_t height) { return width >= kCustomizeMinWidth && height >= 1; });
}

// A number out of range becomes fighter 0, not the nearest valid fighter.
int32_t PlayerClut::FighterIndex(int32_t fighter) { return fighter >= 0 && fighter < kFighterCount ? fighter : 0; }

// Wraps in both directions. The remainder of a negative number is negative in C++, hence the added
// count: -1 becomes the last colour and kColourCount becomes colour 0.
int32_t PlayerClut::ColourIndex(int32_t colour) { return (colour % kColourCount + kColourCount) % kColourCount; }

// ---- Palette textures ----

// A new palette texture holding the image, or the null texture without image or device.
vorlin::platform::TexturePtr PlayerClut::MakePaletteTexture(const ClutImage* image) const {
    vorlin::platform::TexturePtr texture;
    // Set first, so that every early return hands back a null texture instead of an empty pointer.
    vorlin::MakeNullTexturePtr(texture);
    vorlin::VrDevice* device = renderer_.GetDevice();
    if (!image || !device) return texture;
    vorlin::platform::DeviceBase* platform = device->Platform();
    if (!platform) return texture;
    // Managed, so that a palette keeps its colours through a device reset.
    texture = platform->CreateManagedTexture(kPaletteEntries, kPaletteRows, 1, kFormatA8R8G8B8, kSamplerClampPoint);
    // Reads kPaletteEntries x kPaletteRows words whatever the image says of its size, so only
    // palette images may come here, not customisation ones.
    UploadRows(texture, image->argb.data(), kPaletteEntries, kPaletteRows);
    return texture;
}

// A new palette texture holding the rows.
vorlin::platform::TexturePtr PlayerClut::MakePaletteTexture(const PaletteRows& rows) const {
    // The temporary image lives only for this call; the texture receives its own copy of the
    // words.
    ClutImage image{kPaletteEntries, kPaletteRows, {rows.begin(), rows.end()}};
    return MakePaletteTexture(&image);
}

vorlin::platform::TexturePtr PlayerClut::CreatePaletteTexture(int32_t colour, int32_t fighter) const {
    const size_t index = size_t(FighterIndex(fighter)) * kColourCount + ColourIndex(colour);
    // Until the hand-over primary_ is empty, so the index check fails and the caller gets the null
    // texture.
    const ClutImage* image = index < primary_.size() ? primary_[index].get() : nullptr;
    if (!image) ReportMissingPalette(colour, fighter);
    return MakePaletteTexture(image);
}

// A missing alternative palette is the primary one, so only the primary file is reported.
vorlin::platform::TexturePtr PlayerClut::CreateAltPaletteTexture(int32_t colour, int32_t fighter) const {
    const size_t index = size_t(FighterIndex(fighter)) * kColourCount + ColourIndex(colour);
    const ClutImage* image = index < alternative_.size() ? alternative_[index].get() : nullptr;
    if (!image) ReportMissingPalette(colour, fighter);
    return MakePaletteTexture(image);
}

// Nothing is reported before the images are handed over: until then no palette is missing.
void PlayerClut::ReportMissingPalette(int32_t colour, int32_t fighter) const {
    if (!IsReady()) return;
    // Normalised before the path is built, so that colour -1 and the last colour count as the same
    // file and are reported once.
    fighter = FighterIndex(fighter);
    colour = ColourIndex(colour);
    const std::string path = PrimaryPath(fighter, colour);
    // The insertion fails for a path already in the set, which keeps a fighter drawn again and
    // again from repeating the report.
    if (!paletteReported_.insert(path).second) return;
    const size_t index = size_t(fighter) * kColourCount + colour;
    const bool refused = index < primaryRefused_.size() && primaryRefused_[index];
    ReportDataFileFellBack(
        path, refused ? "not a 256 x 3 palette image" : "",
        "fighter " + std::to_string(fighter) + " colour " + std::to_string(colour) + " is drawn without its palette");
}

vorlin::platform::TexturePtr PlayerClut::CreateCustomPaletteTexture(int32_t fighter, std::span<const int32_t> choices,
                                                                    int32_t highlightPart, int32_t highlightDelta,
                                                                    int32_t otherDelta) const {
    PaletteRows rows;
    // The build fails only when the fighter has no colour-0 palette; the rows are then unwritten
    // and must not be used.
    if (!BuildCustomPalette(fighter, choices, highlightPart, highlightDelta, otherDelta, rows))
        return MakePaletteTexture(static_cast<const ClutImage*>(nullptr));
    return MakePaletteTexture(rows);
}

// The base is the fighter's colour-0 palette; each part, while it has an image, a choice from 0 to
// 30 and a mask list, recolours its masked entries with the choice's eight colours and sets their
// shade rows; the entries no part touched take the other delta.
bool PlayerClut::BuildCustomPalette(int32_t fighter, std::span<const int32_t> choices, int32_t highlightPart,
                                    int32_t highlightDelta, int32_t otherDelta, PaletteRows& rows) const {
    fighter = FighterIndex(fighter);
    const size_t baseIndex = size_t(fighter) * kColourCount;
    if (baseIndex >= primary_.size() || !primary_[baseIndex]) return false;
    // Copies all three rows: row 0 holds the colours and rows 1 and 2 their shades. Whatever no
    // part overwrites keeps the base palette's words.
    std::copy(primary_[baseIndex]->argb.begin(), primary_[baseIndex]->argb.end(), rows.begin());
    uint32_t* entries = rows.data();
    uint32_t* shade1 = rows.data() + kPaletteEntries;
    uint32_t* shade2 = rows.data() + 2 * kPaletteEntries;
    std::array<bool, kPaletteEntries> untouched;
    untouched.fill(true);

    // One branch is a stored table and the other a temporary, so the expression yields a copy,
    // which the reference keeps alive to the end of the function.
    const auto& parts =
        size_t(fighter) < maskTable_.size() ? maskTable_[fighter] : std::vector<std::vector<uint32_t>>{};
    for (int32_t part = 0; part < kPartCount; ++part) {
        const ClutImage* image = customize_.size() == kCustomizeCount
                                     ? customize_[size_t(fighter) * kPartCount + part].get()
                                     : nullptr;
        // Ends the loop rather than skipping the part: with no image for part 2, parts 3 and up
        // are not applied either. A part whose mask list exists but is empty does not end it; it
        // merely changes nothing.
        if (!image || size_t(part) >= choices.size() || size_t(part) >= parts.size()) break;
        const int32_t choice = choices[part];
        if (choice < 0 || choice > kLastChoice) break;

        std::array<uint32_t, kChoiceColours> colours;
        // Choice 3 reads columns 24 to 31.
        for (uint32_t i = 0; i < kChoiceColours; ++i) colours[i] = image->At(choice * kChoiceColours + i, 0);
        // Odd choices are turned by one place, the last colour coming to the front: columns 24 to
        // 31 end up in the order 31, 24, 25 and so on to 30.
        if (choice % 2 == 1) std::rotate(colours.rbegin(), colours.rbegin() + 1, colours.rend());

        const std::vector<uint32_t>& mask = parts[part];
        const int32_t delta = part == highlightPart ? highlightDelta : otherDelta;
        for (uint32_t entry : mask) {
            // The entry indexes the arrays unchecked; SetCustomizeMaskPalette admits only values
            // below kPaletteEntries.
            untouched[entry] = false;
            const uint32_t n = entry % 16;
            // Each block of 16 entries uses the eight colours twice: places 0 to 7 take colours 0
            // to 7, places 8 to 14 take colours 1 to 7, and place 15 takes colour 0. Entry 42 is
            // place 10 of its block and takes colour 3.
            const uint32_t colour = n < 8 ? n : n < 15 ? n - 7 : 0;
            entries[entry] = AdjustBrightness(colours[colour], delta);
        }
        // A second pass, because the shades are read from row 0 at other places of the block,
        // which the first pass may recolour after the entry itself. Merging the loops would pick
        // up old colours.
        for (uint32_t entry : mask) {
            const uint32_t base = entry - entry % 16;
            const uint32_t n = entry % 16;
            // These entries get the same colour in all three rows, so they show no shading. Place
            // 0 of a mask with seven or more entries matches none of the branches, and its shade
            // rows keep the base palette's words.
            if (mask.size() < 7 || n == 7 || n >= 14) {
                shade1[entry] = shade2[entry] = entries[entry];
            } else if (n >= 1 && n <= 6) {
                // The lower ramp takes its shades from places 3 and 6 of the block: entry 33 gets
                // those of entries 35 and 38.
                shade1[entry] = entries[base + 3];
                shade2[entry] = entries[base + 6];
            } else if (n >= 8) {
                // The upper ramp does the same with places 10 and 13: entry 42 gets its own colour
                // as first shade and that of entry 45 as second.
                shade1[entry] = entries[base + 10];
                shade2[entry] = entries[base + 13];
            }
        }
    }
    // Entries of a mask already had their delta when they were recoloured, so a second one would
    // count twice. Only row 0 changes here; the shade rows of the untouched entries stay as in the
    // base palette.
    if (otherDelta != 0)
        for (uint32_t entry = 0; entry < kPaletteEntries; ++entry)
            if (untouched[entry]) entries[entry] = AdjustBrightness(entries[entry], otherDelta);
    return true;
}

// ---- The mask table ----

bool PlayerClut::SetCustomizeMaskPalette(int32_t fighter, int32_t part, int32_t entry) {
    // BuildCustomPalette and the lookups index by these numbers, so anything out of range is
    // refused here and the table stays unchanged.
    if (fighter < 0 || fighter >= kFighterCount || part < 0 || part >= kPartCount || entry < 0 ||
        entry >= static_cast<int32_t>(kPaletteEntries))
        return false;
    // The table grows on demand; fighters and parts passed over on the way get empty lists.
    if (maskTable_.size() <= size_t(fighter)) maskTable_.resize(fighter + 1);
    auto& parts = maskTable_[fighter];
    if (parts.size() <= size_t(part)) parts.resize(part + 1);
    // Repeats are kept. Recolouring an entry twice gives the same colour, but a repeat counts
    // towards the mask size of seven that turns the shading on.
    parts[part].push_back(static_cast<uint32_t>(entry));
    return true;
}

// The span looks into the table itself, so a later SetCustomizeMaskPalette, which can move the
// lists, may leave it dangling. A fighter or part without a list gives an empty span.
std::span<const uint32_t> PlayerClut::CustomizeMaskEntries(int32_t fighter, int32_t part) const {
    if (fighter < 0 || size_t(fighter) >= maskTable_.size() || part < 0 || size_t(part) >= maskTable_[fighter].size())
        return {};
    return maskTable_[fighter][part];
}

// ---- Effect textures ----

vorlin::platform::TexturePtr PlayerClut::GetEffectTexture(int index) const {
    vorlin::platform::TexturePtr texture;
    // Any other number, -1 included, gives the null texture.
    if (index >= 0 && index < kEffectTextureCount) texture = effectTextures_[index];
    else vorlin::MakeNullTexturePtr(texture);
    return texture;
}

// Each pattern's level combines waves along the rows with waves along the columns, so a texture
// computes the waves once per row and once per column: the terms of one place on each axis.
struct PlayerClut::AxisWaves {
    float first = 0, second = 0;
};

// The y runs from 0 up to, but not including, 1. The cases here, in ColumnWaves and in
// CombineWaves belong together: each wave's amplitude is chosen for the way CombineWaves scales
// the sum, so a pattern must be changed in all three.
PlayerClut::AxisWaves PlayerClut::RowWaves(int index, float y) {
    const float pi = std::numbers::pi_v<float>;
    switch (index) {
        case 0: return {Wave(4 * y)};
        case 1: return {0.5f * CosWave(4 * y) + 0.5f * Wave(6 * y)};
        case 2: return {Wave(2 * y)};
        case 3: return {0.5f * Wave(14 * y) + 0.5f * CosWave(22 * y)};
        default: return {(pi / 2) * Wave(12 * y), (pi / 6) * Wave(18 * y)};
    }
}

PlayerClut::AxisWaves PlayerClut::ColumnWaves(int index, float x) {
    const float pi = std::numbers::pi_v<float>;
    switch (index) {
        case 0: return {Wave(12 * x)};
        case 1: return {0.5f * CosWave(4 * x) + 0.5f * Wave(6 * x)};
        case 2: return {Wave(96 * x)};
        case 3: return {0.5f * Wave(10 * x) + 0.5f * CosWave(14 * x)};
        // Not a wave but a phase in radians for the cosine in CombineWaves: five bands across the
        // width. The row terms shift that phase by at most pi/2 + pi/6, which bends the bands by
        // up to a fifteenth of the width.
        default: return {10 * pi * x};
    }
}

// A pattern's level from 0 to 1, stored as 0 to 255.
uint8_t PlayerClut::CombineWaves(int index, AxisWaves row, AxisWaves column) {
    float v = 0;
    switch (index) {
        case 0:
        // Both terms lie between -1 and 1, so their sum of -2 to 2 is mapped to 0 to 1: a sum of 1
        // gives 0.75, stored as 191.
        case 2: v = (row.first + column.first) * 0.25f + 0.5f; break;
        case 1: {
            // Brightest where the two waves cancel, with the square narrowing the bright lines: a
            // sum of 1 gives 0.5, squared 0.25, stored as 63.
            const float a = 1 - std::fabs(row.first + column.first) * 0.5f;
            v = a * a;
            break;
        }
        // The reverse of pattern 1 without the square: black where the waves cancel.
        case 3: v = std::fabs(row.first + column.first) * 0.5f; break;
        default: v = std::cos(column.first + row.first + row.second) * 0.5f + 0.5f; break;
    }
    // The clamp catches rounding just outside the range, which would not fit the byte. The
    // conversion truncates, so 255 needs a full level of 1.
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

// The value of a single place, by the same three steps that FillEffectTextures spreads over rows
// and columns.
uint8_t PlayerClut::EffectTexel(int index, float x, float y) {
    return CombineWaves(index, RowWaves(index, y), ColumnWaves(index, x));
}

// The patterns run over the texture's own width and height.
void PlayerClut::FillEffectTextures() {
    std::vector<AxisWaves> columns;
    for (int index = 0; index < kEffectTextureCount; ++index) {
        const vorlin::platform::TexturePtr& texture = effectTextures_[index];
        // Textures not yet created, or already dropped at shutdown, are passed over.
        if (texture->IsNull()) continue;
        vorlin::TextureLock lock(texture);
        const vorlin::platform::LockedLevel level = lock.GetLockedLevel(0);
        const uint32_t width = texture->GetWidth(), height = texture->GetHeight();
        // A texel is one byte here, so the pitch is compared with the width directly.
        if (!level.data || level.pitch < width) continue;
        columns.resize(width);
        for (uint32_t column = 0; column < width; ++column)
            columns[column] = ColumnWaves(index, static_cast<float>(column) / static_cast<float>(width));
        for (uint32_t row = 0; row < height; ++row) {
            uint8_t* line = static_cast<uint8_t*>(level.data) + size_t{row} * level.pitch;
            // Computed once per row and combined with the stored column waves, so the sines and
            // cosines of the axes are not repeated for each texel.
            const AxisWaves rowWaves = RowWaves(index, static_cast<float>(row) / static_cast<float>(height));
            for (uint32_t column = 0; column < width; ++column)
                line[column] = CombineWaves(index, rowWaves, columns[column]);
        }
    }
}

// At shutdown every effect texture becomes the null texture.
void PlayerClut::DropEffectTextures() {
    // Null textures rather than empty pointers, so that GetEffectTexture keeps returning something
    // that can be dereferenced.
    for (auto& texture : effectTextures_) vorlin::MakeNullTexturePtr(texture);
}

}  // namespace application
