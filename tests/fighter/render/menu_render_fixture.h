// The menu fighter renders' world on the recording device: the device also keeps the values of
// pixel constants and makes readable palette textures; the renders' targets and draw methods are
// declared on shader files in memory, their banks are small scripts in memory over a one-image
// container, and every fighter's palettes are handed over with entry 0 naming the fighter, the
// colour and the palette set. The battle profile's sides and the installed colour source are reset
// after each test.
#pragma once

#include <gtest/gtest.h>
#include <lauxlib.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../fighter_fixture.h"
#include "battle/match/battle_profile.h"
#include "fighter/battler_node.h"
#include "fighter/objects/player_clut.h"
#include "fighter/render/gfx_chara_sel_node.h"
#include "fighter/render/gfx_customize_node.h"
#include "scene/named_render_target.h"
#include "script/lua_state.h"
#include "ui/gfx_dispatcher.h"

namespace menu_render_test {

using application::AnimObj;
using application::BattleProfile;
using application::GFX_Value;
using Float4 = std::array<float, 4>;

// The recording device, which also keeps every pixel-constant value written and makes managed
// textures as readable memory textures (the palettes).
class PixelRecordingDevice final : public gravnor_test::FakePlatformDevice {
public:
    void SetPixelShaderVectors(uint32_t first, const float* data, uint32_t count) override {
        FakePlatformDevice::SetPixelShaderVectors(first, data, count);
        for (uint32_t i = 0; i < count; ++i)
            pixelWrites.push_back({first + i, {data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]}});
    }
    vorlin::platform::TexturePtr CreateManagedTexture(uint32_t width, uint32_t height, uint32_t, uint32_t format,
                                                      uint32_t sampler) override {
        return CreateDynamicTexture(width, height, format, sampler, false);
    }
    // The value last written to the register, if any was.
    std::optional<Float4> LastPixelConstant(uint32_t reg) const {
        for (auto write = pixelWrites.rbegin(); write != pixelWrites.rend(); ++write)
            if (write->first == reg) return write->second;
        return std::nullopt;
    }

    std::vector<std::pair<uint32_t, Float4>> pixelWrites;
};

// The palette entry 0 the handed-over palettes carry: the fighter, the colour and, for the
// alternative set, 0xAA in the low byte.
constexpr uint32_t PaletteMark(int32_t fighter, int32_t colour, bool alternative) {
    return 0xFF000000u | static_cast<uint32_t>(fighter) << 16 | static_cast<uint32_t>(colour) << 8 |
           (alternative ? 0xAAu : 0u);
}

// Actions of the banks, enough for every fighter id, each one looping step of 100 frames on image 0.
inline std::string BankScript(int actions) {
    return "actions = {}\nfor i = 1, " + std::to_string(actions) +
           " do actions[i] = { { 100, nil, function(self) self:SetImage(0, 0, 0, 1, 1) end }, 1 } end\n";
}

class MenuRenderTest : public ::testing::Test {
protected:
    // The renders' targets in the order the scene configuration declares them.
    static constexpr const char* kTargets[] = {
        "gfx_ui_dot1_darksmoke",  "gfx_ui_dot1_1_src", "gfx_ui_dot1_1_dst",       "gfx_ui_dot1_2_src",
        "gfx_ui_dot1_2_dst",      "gfx_ui_dot1_3_src", "gfx_ui_dot1_3_dst",       "gfx_ui_dot2_darksmoke",
        "gfx_ui_dot2_1_src",      "gfx_ui_dot2_1_dst", "gfx_ui_dot2_2_src",       "gfx_ui_dot2_2_dst",
        "gfx_ui_dot2_3_src",      "gfx_ui_dot2_3_dst", "gfx_ui_dot1_1_darksmoke", "gfx_ui_dot1_2_darksmoke",
        "gfx_ui_dot1_3_darksmoke"};
    static constexpr int32_t kFirstTargetIndex = 300;
    static constexpr const char* kMethods[] = {"fighter_with_clut",      "fighter_charasele_blend_add",
                                               "fighter_darksmoke_clut", "fighter_darksmoke_extra_a",
                                               "fx_light0_dark",         "fighter_edge"};
    static constexpr uint32_t kEdgeRegister = 1;

    void SetUp() override {
        auto [front, device] = gravnor_test::MakeFakeDevice<PixelRecordingDevice>();
        ASSERT_NE(device, nullptr);
        device_ = device;
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
        vorlin::VrDevice& front_ = Front();
        application::NamedRTFactory::Instance().AttachDevice(&front_, 0);
        application::DrawMethodFactory::Instance().AttachDevice(&front_);
        application::SlowMotion::Instance().Start(0, 0);
        application::SlowMotion::Instance().Step();
        DeclareTargetsAndMethods();
        opener_->Put(std::string(application::GfxCharaSelNode::kBankName) + ".lua", BankScript(2 * 38));
        opener_->Put(std::string(application::GfxCharaSelNode::kBankName) + ".pcs", fighter_test::OneImageContainer());
        opener_->Put(std::string(application::GfxCustomizeNode::kBankName) + ".lua", BankScript(3 * 38));
        opener_->Put(std::string(application::GfxCustomizeNode::kBankName) + ".pcs", fighter_test::OneImageContainer());
        HandOverPalettes();
        // Their textures are made on first use: a bank that makes them at load waits for a render
        // thread, which the test thread is not while it runs the loads.
        for (const char* name : {application::GfxCharaSelNode::kBankName, application::GfxCustomizeNode::kBankName})
            banks_.push_back(application::AnimObjBank::GetDeferred(name));
    }

    void TearDown() override {
        application::SetFighterColourSource(nullptr);
        BattleProfile& profile = BattleProfile::Instance();
        for (int side = 0; side < 2; ++side) {
            BattleProfile::SideRecord& record = profile.Side(side);
            record.team = {};
            record.uiCurrentAvatar = 0;
            record.uiCurrentColor = 0;
            record.operation.SetUser(nullptr);
        }
        application::PlayerClut::Instance().HandOver({}, {}, {});
        application::PlayerClut::Instance().ClearCustomizeMaskPalette();
        targets_.clear();
        banks_.clear();
        gravnor_test::FinishPostedWork();
        application::DrawMethodFactory::Instance().AttachDevice(nullptr);
        application::NamedRTFactory::Instance().AttachDevice(nullptr, 0);
        gravnor_test::StopLoadingRenderer();
    }

    static vorlin::VrDevice& Front() { return *application::Renderer::Instance().GetDevice(); }

    // The node with its bank loaded and its resources built, as its scene builds it.
    template <class Node>
    Node& Build(std::unique_ptr<Node>& node) {
        application::FilePollableSet pending;
        node->CollectPendingFiles(pending);
        fighter_test::SettleBank(*application::AnimObjBank::Get(Node::kBankName), 8);
        node->BuildResource(Front());
        return *node;
    }

    // One frame of the nodes, drawn through the draw-order table.
    static void Frame(std::initializer_list<application::SceneNode*> nodes) {
        application::DrawOrderTable table;
        for (application::SceneNode* node : nodes) node->UpdateSceneContents(table);
        table.Update(Front());
    }
    static void Frames(application::SceneNode& node, int count) {
        for (int i = 0; i < count; ++i) Frame({&node});
    }

    static void Send(const char* event, std::initializer_list<GFX_Value> values) {
        const std::vector<GFX_Value> list(values);
        application::BroadcastUIEvent(event, list.data(), static_cast<int>(list.size()));
    }

    // The node a scene declaration makes from the Lua table expression; null with the Lua error.
    template <class Node>
    static std::unique_ptr<Node> Construct(const char* table, std::string& error) {
        auto lua = application::LuaState::Create();
        lua_State* L = lua->MainState();
        Node* made = nullptr;
        const lua_CFunction construct = [](lua_State* state) -> int {
            auto** out = static_cast<Node**>(lua_touserdata(state, lua_upvalueindex(1)));
            application::LuaStack stack(state);
            *out = static_cast<Node*>(Node::Create(stack));
            return 0;
        };
        lua_pushlightuserdata(L, &made);
        lua_pushcclosure(L, construct, 1);
        lua_setglobal(L, "construct");
        const std::string chunk = std::string("construct(") + table + ")";
        if (luaL_dostring(L, chunk.c_str()) != 0) error = lua_tostring(L, -1);
        return std::unique_ptr<Node>(made);
    }

    // Entry e of row 0 of the object's palette texture; 0 without a readable palette.
    static uint32_t PaletteEntry(const AnimObj& object, uint32_t entry = 0) {
        auto* texture = dynamic_cast<gravnor_test::MemoryTexture*>(object.PaletteTexture().Get());
        if (!texture) return 0;
        texture->Lock();
        const auto* words = static_cast<const uint32_t*>(texture->GetLockedLevel(0).data);
        const uint32_t value = words ? words[entry] : 0;
        texture->Unlock();
        return value;
    }
    static AnimObj& Body(application::AnimObjList* objects) {
        EXPECT_NE(objects, nullptr);
        EXPECT_NE(objects->Front(), nullptr);
        return *objects->Front();
    }

    PixelRecordingDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;

private:
    void DeclareTargetsAndMethods() {
        application::NamedRTFactory& targets = application::NamedRTFactory::Instance();
        int32_t index = kFirstTargetIndex;
        for (const char* name : kTargets) {
            application::RenderTargetDecl decl;
            decl.name = name;
            decl.index = index++;
            decl.width = 380;
            decl.height = 400;
            decl.clearColour = 0;
            decl.clearFlags = vorlin::kClearColour;
            targets.DeclareRenderTarget(decl);
            targets_.push_back(targets.GetRenderTarget(name));
        }
        application::DrawMethodFactory& methods = application::DrawMethodFactory::Instance();
        for (const char* name : kMethods) {
            const std::string vertex = std::string("shader/") + name + ".vso",
                              pixel = std::string("shader/") + name + ".pso";
            opener_->Put(vertex, std::string("vs ") + name);
            opener_->Put(pixel, std::string("ps ") + name);
            if (!methods.IsDeclared(name)) methods.DeclareDrawMethod(vertex, name, 0, "p2", pixel, 0, {0, 0}, 0xf);
        }
        for (int i = 0; i < 8 && !methods.IsReady(); ++i) gravnor_test::RunFrames(1);
        ASSERT_TRUE(methods.IsReady());
    }

    // Every fighter's palettes in both sets, and fighter 1's customisation image of part 0.
    static void HandOverPalettes() {
        using application::ClutImage;
        using application::PlayerClut;
        std::vector<application::ClutImagePtr> primary, alternative,
            customize(PlayerClut::kFighterCount * PlayerClut::kPartCount);
        for (int32_t fighter = 0; fighter < PlayerClut::kFighterCount; ++fighter) {
            for (int32_t colour = 0; colour < PlayerClut::kColourCount; ++colour) {
                for (bool alt : {false, true}) {
                    auto image = std::make_shared<ClutImage>();
                    image->width = PlayerClut::kPaletteEntries;
                    image->height = PlayerClut::kPaletteRows;
                    image->argb.assign(size_t{image->width} * image->height, 0xFF404040u);
                    image->argb[0] = PaletteMark(fighter, colour, alt);
                    (alt ? alternative : primary).push_back(std::move(image));
                }
            }
        }
        auto choices = std::make_shared<ClutImage>();
        choices->width = PlayerClut::kCustomizeMinWidth;
        choices->height = 1;
        for (uint32_t column = 0; column < choices->width; ++column) choices->argb.push_back(0xFF000000u | column);
        customize[1 * PlayerClut::kPartCount + 0] = choices;
        PlayerClut::Instance().HandOver(std::move(primary), std::move(alternative), std::move(customize));
        PlayerClut::Instance().SetCustomizeMaskPalette(1, 0, 17);
    }

    std::vector<application::NamedRenderTargetPtr> targets_;
    std::vector<application::AnimObjBankPtr> banks_;
};

}  // namespace menu_render_test
