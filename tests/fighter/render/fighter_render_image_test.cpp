// The character select's fighter renders on OpenGL offscreen, as the game runs them: the scene
// configuration booted from the demo's scripts and shaders, the select scene started with the
// demo's "fighter/char_sel" bank and palettes from the runtime data folder, and each side's shown
// picture ("_dst") copied onto the screen to be probed: the fighter in its palette's colours with
// a red (side 0) or blue (side 1) glow beside it, green once the member is decided, and a new
// colour in the very next frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "assets/data_files.h"
#include "assets/pcs_sprite_draw_local.h"
#include "battle/match/battle_profile.h"
#include "device_fixtures.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/player_clut.h"
#include "fighter/render/gfx_chara_sel_node.h"
#include "gfx/image.h"
#include "loading_renderer.h"
#include "memory_opener.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"
#include "test_folder.h"
#include "ui/gfx_dispatcher.h"

namespace {

namespace fs = std::filesystem;
using application::BattleProfile;
using application::GFX_Value;

// The screen is one render's size, so that a copy of a picture maps it pixel for pixel.
constexpr int kWidth = 380;
constexpr int kHeight = 400;

// What a picture shows over the black screen (the screen keeps no alpha, the copy writes the
// glow's colour as it is): the fighter's pixels, how many of them take a colour of a palette, and
// the glow's pixels by colour.
struct Probe {
    int fighter = 0;
    int inPalette = 0;
    int red = 0, green = 0, blue = 0;
};

class FighterRenderImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        ASSERT_NE(front->Platform(), nullptr);
        device_ = front.get();
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
        const fs::path source = fs::path(GRAVNOR_SOURCE_DIR) / "data";
        const fs::path built = fs::path(GRAVNOR_DATA_DIR);
        for (const char* folder : {"script", "shader"}) Put(source / folder, folder, false);
        Put(built / "palette", "palette", true);
        for (const char* file : {"fighter/char_sel.lua", "fighter/char_sel.pcs"}) Put(built / file, file, true);
        // Textures made on first use: a bank that makes them at load waits for a render thread.
        bank_ = application::AnimObjBank::GetDeferred(application::GfxCharaSelNode::kBankName);
    }
    void TearDown() override {
        bank_.Reset();
        for (int side = 0; side < 2; ++side) {
            BattleProfile::Instance().Side(side).uiCurrentAvatar = 0;
            BattleProfile::Instance().Side(side).uiCurrentColor = 0;
        }
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
        renderer_.Shutdown();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
    }

    // The file, or every file below the folder, under the name; built files unmasked as the game
    // reads them.
    void Put(const fs::path& path, const std::string& name, bool built) {
        if (fs::is_directory(path)) {
            for (const auto& entry : fs::directory_iterator(path))
                Put(entry.path(), name + "/" + entry.path().filename().string(), built);
            return;
        }
        std::string bytes = gravnor_test::ReadWholeFile(path);
        if (built) application::UnmaskDataFile(name, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        opener_->Put(name, bytes);
    }

    void Frame() {
        gravnor_test::RunQueuedJobs();
        renderer_.RenderFrame();
    }
    void Run(const char* chunk) { ASSERT_EQ(lua_->RunChunk(chunk, std::strlen(chunk), "test"), 0) << chunk; }
    static void Send(const char* event, std::initializer_list<GFX_Value> values) {
        const std::vector<GFX_Value> list(values);
        application::BroadcastUIEvent(event, list.data(), static_cast<int>(list.size()));
    }

    // Boots the scenes, loads the palettes and starts the select screen with side 0 on fighter 0
    // and side 1 on fighter 1 in colour 1, both slid in.
    void StartSelect() {
        application::RegisterGenericSceneNodes();
        application::RegisterGfxCharaSelNode();
        application::SceneManager& manager = application::SceneManager::Instance();
        manager.AttachDevice(device_);
        renderer_.SetDrawUpdater(manager.CreateDrawOrderTable());
        lua_ = application::LuaState::Create();
        manager.RegisterLuaLibrary(lua_);
        for (int i = 0; i < 20 && !manager.IsBooted(); ++i) Frame();
        ASSERT_TRUE(manager.IsBooted()) << manager.GetBootFailure().file << ": " << manager.GetBootFailure().error;
        application::PlayerClut& clut = application::PlayerClut::Instance();
        clut.Prepare();
        for (int i = 0; i < 50 && !clut.IsReady(); ++i) Frame();
        ASSERT_TRUE(clut.IsReady());
        // The probe: a plain copy of a picture onto the screen, texel by texel, in a scene of its
        // own per side.
        Run("SceneConfig.DeclDrawMethod{probe_copy = {vdecl = 'p2', vsh = 'rt_copy', psh = 'rt_copy'}}");
        Frame();
        Run("SceneConfig.probe_1 = SceneConfig.DeclScene{SceneConfig.RTCopyNode{method = 'probe_copy', src = "
            "'gfx_ui_dot1_1_dst', filter = 'point'}}\n"
            "SceneConfig.probe_2 = SceneConfig.DeclScene{SceneConfig.RTCopyNode{method = 'probe_copy', src = "
            "'gfx_ui_dot2_1_dst', filter = 'point'}}");

        BattleProfile::Instance().Side(1).uiCurrentAvatar = 1;
        BattleProfile::Instance().Side(1).uiCurrentColor = 1;
        Run("SceneConfig.chara_select_scene:Start()");
        for (int i = 0; i < 50 && !IsActive("chara_select_scene"); ++i) Frame();
        ASSERT_TRUE(IsActive("chara_select_scene"));
        for (double side : {0.0, 1.0}) {
            Send("NodeEventCharaSelCurrentAvatar", {side});
            Send("NodeEventCharaSelCurrentColor", {side});
            Send("NodeEventCharaSelPlayStart", {side, 0.0});
        }
        for (int i = 0; i < 30; ++i) Frame();
        // The bank's textures are made on the first draws, by the texture thread.
        for (int i = 0; i < 100000 && bank_->GetTexTable()->GetFillStatus() != application::pcsdata_detail::kFillDone;
             ++i)
            Frame();
        ASSERT_EQ(bank_->GetTexTable()->GetFillStatus(), application::pcsdata_detail::kFillDone);
    }
    static bool IsActive(const char* scene) {
        const application::SceneRoot* root =
            application::FindSceneRoot(application::SceneManager::Instance().Roots(false), scene);
        return root && root->IsActive();
    }

    // One frame with the side's shown picture copied onto the screen, probed against the palette.
    Probe Look(int side, int32_t fighter, int32_t colour) {
        const std::string scene = "SceneConfig.probe_" + std::to_string(side + 1);
        Run((scene + ":Start()").c_str());
        for (int i = 0; i < 10 && !IsActive(("probe_" + std::to_string(side + 1)).c_str()); ++i) Frame();
        Frame();
        const gfx::Image picture = gravnor_test::ReadBackBuffer(*device_);
        Run((scene + ":Dispose()").c_str());
        const std::set<uint32_t> palette = PaletteColours(fighter, colour);
        Probe probe;
        for (uint32_t pixel : picture.pixels) {
            switch (const uint32_t rgb = pixel & 0xFFFFFFu) {
                case 0:
                    break;
                case 0xFF0000u:
                    ++probe.red;
                    break;
                case 0x00FF00u:
                    ++probe.green;
                    break;
                case 0x0000FFu:
                    ++probe.blue;
                    break;
                default:
                    ++probe.fighter;
                    probe.inPalette += palette.count(rgb) ? 1 : 0;
                    break;
            }
        }
        return probe;
    }
    // The colours of row 0 of the fighter's palette file.
    static std::set<uint32_t> PaletteColours(int32_t fighter, int32_t colour) {
        char name[32];
        std::snprintf(name, sizeof(name), "palette/%04X_%02X.png", static_cast<unsigned>(fighter),
                      static_cast<unsigned>(colour));
        std::string bytes = gravnor_test::ReadWholeFile(fs::path(GRAVNOR_DATA_DIR) / name);
        application::UnmaskDataFile(name, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        const application::ClutImagePtr image =
            application::PlayerClut::DecodePalette({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        std::set<uint32_t> colours;
        if (image)
            for (uint32_t x = 0; x < image->width; ++x) colours.insert(image->At(x, 0) & 0xFFFFFFu);
        return colours;
    }

    application::Renderer& renderer_ = application::Renderer::Instance();
    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    application::AnimObjBankPtr bank_;
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
};

TEST_F(FighterRenderImageTest, EachSideGlowsInItsColourAroundItsFighterInItsPalette) {
    ASSERT_NO_FATAL_FAILURE(StartSelect());
    struct Case {
        int side;
        int32_t fighter, colour;
        bool red, blue;
    };
    for (const Case& c : {Case{0, 0, 0, true, false}, Case{1, 1, 1, false, true}}) {
        SCOPED_TRACE(c.side);
        const Probe probe = Look(c.side, c.fighter, c.colour);
        EXPECT_GT(probe.fighter, 2000) << "the fighter";
        EXPECT_EQ(probe.inPalette, probe.fighter) << "every pixel of the fighter a colour of its palette";
        EXPECT_EQ(probe.red > 300, c.red) << probe.red;
        EXPECT_EQ(probe.blue > 300, c.blue) << probe.blue;
        EXPECT_EQ(probe.green, 0);
    }

    // Decided: green at once; the other side keeps its glow.
    Send("NodeEventCharaSelFixTeamMember", {0.0});
    Probe decided = Look(0, 0, 0);
    EXPECT_GT(decided.green, 300);
    EXPECT_EQ(decided.red, 0);
    EXPECT_GT(Look(1, 1, 1).blue, 300);

    // A new colour shows in the next frame.
    BattleProfile::Instance().Side(0).uiCurrentColor = 2;
    Send("NodeEventCharaSelCurrentColor", {0.0});
    const Probe recoloured = Look(0, 0, 2);
    EXPECT_GT(recoloured.fighter, 2000);
    EXPECT_EQ(recoloured.inPalette, recoloured.fighter);
    const std::set<uint32_t> before = PaletteColours(0, 0), after = PaletteColours(0, 2);
    EXPECT_NE(before, after) << "the probe tells the colours apart";
    EXPECT_LT(Look(0, 0, 0).inPalette, recoloured.fighter) << "no longer in the old colours";
}

}  // namespace
