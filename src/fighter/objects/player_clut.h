// The fighters' palettes: the process-wide owner of every fighter's palette images, of the
// colour-customisation images with their mask table, and of the five generated effect textures
// that the fighter shaders sample. It turns a fighter and a colour into a palette texture and builds
// customised palettes from a player's colour choices. Its resource poller loads every image once,
// at the scripts' request, and hands them over when every load has ended.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/renderer.h"
#include "engine/device.h"

namespace application {

// A decoded palette or customisation image: ARGB words, rows from the top.
struct ClutImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> argb;

    uint32_t At(uint32_t x, uint32_t y) const { return argb[size_t{y} * width + x]; }
};

using ClutImagePtr = std::shared_ptr<const ClutImage>;

// A palette texture's contents: row 0 the entries, rows 1 and 2 the shade rows.
using PaletteRows = std::array<uint32_t, 3 * 256>;

class PlayerClut final : public RendererHook {
public:
    static constexpr int32_t kFighterCount = 38;
    static constexpr int32_t kColourCount = 10;
    static constexpr int32_t kPartCount = 24;
    static constexpr uint32_t kPaletteEntries = 256;
    static constexpr uint32_t kPaletteRows = 3;
    static constexpr int32_t kLastChoice = 30;
    static constexpr uint32_t kChoiceColours = 8;
    // Wide enough for every choice's eight colours.
    static constexpr uint32_t kCustomizeMinWidth = (kLastChoice + 1) * kChoiceColours;
    static constexpr int kEffectTextureCount = 5;
    static constexpr uint32_t kEffectTextureSide = 256;
    // Fighters with alternative palettes, and fighters without customisation images.
    static constexpr std::array<int32_t, 9> kAltPaletteFighters = {0, 3, 10, 11, 17, 20, 21, 29, 32};
    static constexpr std::array<int32_t, 2> kUncustomizedFighters = {25, 26};

    class ResourcePoller;

    // The process-wide one, attached to the process renderer.
    static PlayerClut& Instance();
    explicit PlayerClut(Renderer& renderer);
    ~PlayerClut() override;

    // Event 1 makes and fills the effect textures, event 6 fills them again, event 8 drops them.
    void OnRendererEvent(uint32_t event) override;

    // Starts loading every image, once; without a device nothing is loaded.
    void Prepare();
    bool IsPrepareStarted() const { return requested_; }
    // True once the images were handed over.
    bool IsReady() const { return loaded_.load(std::memory_order_acquire); }

    // A new palette texture of the fighter (0 outside 0..37) in the colour (taken modulo 10); the
    // null texture while the image is absent.
    vorlin::platform::TexturePtr CreatePaletteTexture(int32_t colour, int32_t fighter) const;
    // The same from the alternative palettes, which fall back to the primary ones.
    vorlin::platform::TexturePtr CreateAltPaletteTexture(int32_t colour, int32_t fighter) const;
    // A new palette texture of the fighter coloured by the choices, one per part (0 to 30).
    vorlin::platform::TexturePtr CreateCustomPaletteTexture(int32_t fighter, std::span<const int32_t> choices,
                                                            int32_t highlightPart, int32_t highlightDelta,
                                                            int32_t otherDelta) const;
    // The customised palette's contents, or false while the fighter's colour-0 palette is absent.
    bool BuildCustomPalette(int32_t fighter, std::span<const int32_t> choices, int32_t highlightPart,
                            int32_t highlightDelta, int32_t otherDelta, PaletteRows& rows) const;

    // Effect texture 0 to 4, or the null texture.
    vorlin::platform::TexturePtr GetEffectTexture(int index) const;

    // Adds the palette entry to the mask list of the fighter's part; false (nothing changed) when
    // the fighter, the part or the entry is out of range.
    bool SetCustomizeMaskPalette(int32_t fighter, int32_t part, int32_t entry);
    void ClearCustomizeMaskPalette() { maskTable_.clear(); }
    // The mask list of a fighter's part; empty when none was set.
    std::span<const uint32_t> CustomizeMaskEntries(int32_t fighter, int32_t part) const;

    // The images as the poller hands them over (tests may hand over their own).
    void HandOver(std::vector<ClutImagePtr> primary, std::vector<ClutImagePtr> alternative,
                  std::vector<ClutImagePtr> customize);

    // Decodes a palette image (256 x 3) or a customisation image (at least 248 x 1); null when
    // the bytes are no such image.
    static ClutImagePtr DecodePalette(std::span<const uint8_t> png);
    static ClutImagePtr DecodeCustomize(std::span<const uint8_t> png);
    // The level of effect pattern 0 to 4 at x = column / width, y = row / height.
    static uint8_t EffectTexel(int index, float x, float y);

private:
    struct AxisWaves;
    static AxisWaves RowWaves(int index, float y);
    static AxisWaves ColumnWaves(int index, float x);
    static uint8_t CombineWaves(int index, AxisWaves row, AxisWaves column);

    friend class ResourcePoller;

    static int32_t FighterIndex(int32_t fighter);
    static int32_t ColourIndex(int32_t colour);
    vorlin::platform::TexturePtr MakePaletteTexture(const ClutImage* image) const;
    vorlin::platform::TexturePtr MakePaletteTexture(const PaletteRows& rows) const;
    // A fighter drawn without its palette: the palette file is reported once, as missing or as no
    // palette image, with the data-file fall-back.
    void ReportMissingPalette(int32_t colour, int32_t fighter) const;
    void FillEffectTextures();
    void DropEffectTextures();
    void PollerEnded(ResourcePoller* poller);

    Renderer& renderer_;
    std::vector<ClutImagePtr> primary_;      // fighter x 10 + colour
    std::vector<ClutImagePtr> alternative_;  // fighter x 10 + colour
    std::vector<ClutImagePtr> customize_;    // fighter x 24 + part
    std::vector<bool> primaryRefused_;       // fighter x 10 + colour: read, but no palette image
    mutable std::set<std::string> paletteReported_;
    std::array<vorlin::platform::TexturePtr, kEffectTextureCount> effectTextures_;
    bool requested_ = false;
    std::atomic<bool> loaded_{false};
    std::vector<std::vector<std::vector<uint32_t>>> maskTable_;  // fighter, part, entries
    ResourcePoller* poller_ = nullptr;
};

// The colour with red, green and blue each moved by the delta within 0..255; alpha kept.
uint32_t AdjustBrightness(uint32_t argb, int32_t delta);

}  // namespace application
