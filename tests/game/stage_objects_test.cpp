// The demo stage with its objects made by the game's stage services: the stage loads from its
// files, its crowd speeds up at the round call and its bird turns back at the stage's edge.
#include "game/stage_objects.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assets/data_files.h"
#include "battle/stage/bg_object_local.h"
#include "battle/stage/bg_root_node.h"
#include "fake_platform_device.h"
#include "fighter/objects/anim_obj_bank.h"
#include "loading_renderer.h"
#include "memory_opener.h"
#include "script/named_event.h"
#include "sprite_gen/sprite_gen.h"
#include "test_folder.h"

namespace {

using application::BattleAudienceDispatcher;
using application::BgObject;
using application::BgRootNode;
namespace detail = application::bg_node_detail;

// The UTF-8 text as UTF-16 (the event names are within the basic plane).
std::u16string Utf16(const std::string& text) {
    std::u16string wide;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        char16_t unit = length == 1 ? c : length == 2 ? c & 0x1F : c & 0x0F;
        for (int k = 1; k < length && i + k < text.size(); ++k) unit = static_cast<char16_t>(unit << 6 | (text[i + k] & 0x3F));
        wide.push_back(unit);
        i += length;
    }
    return wide;
}

class StageObjectsTest : public testing::Test {
protected:
    void SetUp() override {
        auto [front, device] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(device, nullptr);
        front_ = front.get();
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
        // The engine's events get their ids in the demo's event list, as the object script has them.
        std::vector<std::string> events;
        std::string error;
        ASSERT_TRUE(application::sprite_gen::ReadEventNames(GRAVNOR_SOURCE_DIR "/data/fighter/Game_event.lua", events,
                                                           error))
            << error;
        savedIds_ = application::EngineEventIds;
        for (size_t i = 0; i < application::kEngineEventCount; ++i) {
            const std::u16string_view wide = application::kEngineEventNames[i];
            for (size_t k = 0; k < events.size(); ++k)
                if (Utf16(events[k]) == wide) application::EngineEventIds[i] = static_cast<int32_t>(k + 1);
        }
        application::InstallStageServices();

        const std::string source = GRAVNOR_SOURCE_DIR "/data/bg/";
        const std::string built = GRAVNOR_DATA_DIR "/bg/";
        opener_->Put("bg/bg00_conf.lua", gravnor_test::ReadWholeFile(source + "bg00_conf.lua"));
        std::string script = gravnor_test::ReadWholeFile(built + "bg00_object.lua");
        application::UnmaskDataFile("bg/bg00_object.lua", reinterpret_cast<uint8_t*>(script.data()), script.size());
        opener_->Put("bg/bg00_object.lua", script);
        opener_->Put("bg/bg00_panel.pcs", gravnor_test::ReadWholeFile(built + "bg00_panel.pcs"));
        opener_->Put("bg/bg00_object.pcs", gravnor_test::ReadWholeFile(built + "bg00_object.pcs"));
        opener_->Put("fighter/common_fx.lua", "actions = {}\nobjects = {}\n");
        opener_->Put("fighter/common_fx.pcs", gravnor_test::ReadWholeFile(built + "bg00_object.pcs"));
        // Held here with textures made on first use: a bank that makes its textures at load waits
        // on the IO thread for the render thread, and this test runs both on one thread.
        commonEffects_ = application::AnimObjBank::GetDeferred(BgRootNode::kCommonEffectsBank);
    }
    void TearDown() override {
        root.reset();
        commonEffects_.Reset();
        application::BgStageServices::Install(nullptr);
        Settle();
        application::EngineEventIds = savedIds_;
        gravnor_test::StopLoadingRenderer();
    }
    static void Settle() { gravnor_test::RunFrames(6); }
    // Loads the demo stage and builds its nodes; answers its object set.
    detail::BgObjectsNode* LoadDemo() {
        root = std::make_unique<BgRootNode>("bg00");
        application::FilePollableSet pending;
        root->CollectPendingFiles(pending);
        Settle();
        EXPECT_EQ(root->GetLoadStatus(), application::kLoadReady);
        detail::BgObjectsNode* node = nullptr;
        root->BuildResource(*front_);
        root->ForEachInPreOrder([&](application::SceneNode& n) {
            n.BuildResource(*front_);
            if (!node) node = dynamic_cast<detail::BgObjectsNode*>(&n);
        });
        return node;
    }
    std::vector<BgObject*> Objects(detail::BgObjectsNode& node) {
        std::vector<BgObject*> objects;
        node.Objects().ForEach([&](BgObject& o) { objects.push_back(&o); });
        return objects;
    }

    vorlin::VrDevice* front_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    application::AnimObjBankPtr commonEffects_;
    std::array<int32_t, application::kEngineEventCount> savedIds_{};
    std::unique_ptr<BgRootNode> root;
};

TEST_F(StageObjectsTest, TheCrowdSpeedsUpAtTheRoundCallButTheBirdKeepsItsPace) {
    detail::BgObjectsNode* node = LoadDemo();
    ASSERT_NE(node, nullptr);
    const std::vector<BgObject*> objects = Objects(*node);
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[1]->FacingSign(), -1);  // XZoom -1 mirrors
    EXPECT_EQ(objects[4]->Position().y, 520);
    BattleAudienceDispatcher::Broadcast(BattleAudienceDispatcher::kFightCall);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(objects[i]->Rate(), 0x30000) << i;
    EXPECT_EQ(objects[4]->Rate(), 0x10000);
    application::DrawOrderTable table;
    for (int i = 0; i < 180; ++i) node->UpdateSceneContents(table);
    EXPECT_EQ(objects[0]->Rate(), 0x10000);
}

TEST_F(StageObjectsTest, TheBirdTurnsBackWhenItLeavesTheStage) {
    detail::BgObjectsNode* node = LoadDemo();
    ASSERT_NE(node, nullptr);
    BgObject& bird = *Objects(*node)[4];
    bird.Place({1320, 520, 0}, false, false);
    application::DrawOrderTable table;
    float furthest = 0;
    for (int i = 0; i < 30; ++i) {
        node->UpdateSceneContents(table);
        furthest = std::max(furthest, bird.Position().x);
    }
    EXPECT_GT(furthest, 1330);
    EXPECT_LT(bird.Position().x, furthest);  // on its way back
    EXPECT_LT(bird.Velocity().x, 0);
}

}  // namespace
