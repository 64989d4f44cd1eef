// The stage root and its configuration language: the demo stage's tree, the panel selection,
// undefined globals, bad arguments, handles nobody took, the stage counters, round masks of
// panels, the fighter preloads, the debug counts and the loading of the stage's files and sound
// banks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bg_stage_fixture.h"
#include "debug/cheat_flags.h"
#include "pcs/pcs_writer.h"
#include "scene/generic_nodes.h"
#include "snd/test.h"
#include "sound_kit.h"
#include "sparse_lua_list.h"
#include "test_folder.h"
#include "sound_settle.h"

namespace bg_test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Runs stage configuration scripts and compares the node tree, log text and counters that come
// out. Tests that call Configure hand the script over as text; the two loading tests put files
// into the opener, construct a BgRootNode by name, collect its pending files and settle them
// before reading the load status. Condition counters and audience listeners outlive a single root,
// so tests take a reading first and compare against it. DemoStage supplies the real demo script,
// and yields an empty string if that file cannot be opened.
std::string DemoStage() {
    std::ifstream file(std::string(GRAVNOR_SOURCE_DIR) + "/data/bg/bg00_conf.lua", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(StageTest, TheDemoStageBuildsItsLayersPanelsAndCrowd) {
    const int32_t foregrounds = application::StageConditionCounter(application::kNeedBattleFg);
    Configure(DemoStage(), "bg00");
    EXPECT_THAT(TakeLog(), testing::Not(HasSubstr("lua error")));
    // The numbers after "panel" are the Index values of its images, so "panel 2 2" is one panel
    // holding two images. Group 1 exists only because the script attaches a foreground, which is
    // what the counter check below relies on.
    EXPECT_THAT(Tree(), ElementsAre("group 0",
                                    "  scroll blend 0", "    panel 1",
                                    "  scroll blend 1", "    panel 4",
                                    "  scroll blend 0", "    panel 2 2",
                                    "  scroll blend 0", "    panel 3", "    objects crowd crowd crowd crowd bird",
                                    "group 1",
                                    "  scroll blend 4", "    panel 5"));
    EXPECT_TRUE(root->HasForeground());
    EXPECT_EQ(application::StageConditionCounter(application::kNeedBattleFg), foregrounds + 1);
    // The root has to be destroyed before the second reading: the foreground count is held for as
    // long as the root lives and is given back by its destructor.
    root.reset();
    EXPECT_EQ(application::StageConditionCounter(application::kNeedBattleFg), foregrounds);
}

TEST_F(StageTest, TheCheapBackgroundKeepsOnlyTheFirstPanelAndNoObjects) {
    // Set before Configure, because the choice of the cheap panel shapes the tree that gets built.
    services.renderMethod = 0;
    Configure(DemoStage(), "bg00");
    EXPECT_THAT(Tree(), ElementsAre("group 0", "  scroll blend 0", "    panel 0"));
    EXPECT_FALSE(root->HasForeground());
}

TEST_F(StageTest, UndefinedGlobalsAreFunctionsThatDoNothing) {
    // The asserts run inside the script. One that fails raises a Lua error, which the log check
    // below then finds.
    Configure("assert(type(NotDefined) == 'function')\n"
              "assert(SetSomething(1, 2) == nil)\n"
              "assert(True == true)\n"
              "Panel{} -- the first panel is the cheap one\n"
              "BattleField{BG = Scrolls{Scroll{Panel{Image{Index = 7}}}}}\n");
    EXPECT_THAT(TakeLog(), testing::Not(HasSubstr("lua error")));
    EXPECT_THAT(Tree(), ElementsAre("group 0", "  scroll blend 0", "    panel 7"));
}

TEST_F(StageTest, BadArgumentsStopTheScriptAndKeepWhatWasAttached) {
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"Scroll{blend_mode = 'glow', Panel{Image{}}}", "invalid option 'glow'"},
        {"Panel{Image{blend_mode = 'shine'}}", "invalid option 'shine'"},
        {"Scroll{ScrollRateX = 'fast', Panel{Image{}}}", "field 'ScrollRateX': number expected, got string"},
        {"Panel{Image{Index = 'one'}}", "field 'Index': number expected, got string"},
        {"Objects{Object{ID = 'crowd', blend_mode = 'neon'}}", "invalid option 'neon'"},
    };
    for (const Case& c : cases) {
        // The bad call stands between two valid ones. The background attached before it must
        // survive, while the foreground after it must never be reached, so the expected tree has
        // panel 1 and no group for panel 2.
        Configure(std::string("Panel{}\nBattleField{BG = Scrolls{Scroll{Panel{Image{Index = 1}}}}}\n") + c.call +
                  "\nBattleField{FG = Scrolls{Scroll{Panel{Image{Index = 2}}}}}\n");
        EXPECT_THAT(TakeLog(), HasSubstr(c.error)) << c.call;
        EXPECT_THAT(Tree(), ElementsAre("group 0", "  scroll blend 0", "    panel 1")) << c.call;
    }
}

TEST_F(StageTest, HandlesOfTheWrongKindAndEmptyContainersMakeNothing) {
    const size_t listeners = application::BattleAudienceDispatcher::ListenerCount();
    // Wrong entries are dropped without an error: a container left with nothing usable returns
    // nil, an unknown object ID leaves an "objects" node with no entries, and a string given as FG
    // is ignored. The second BattleField adds another background group instead of replacing the
    // first.
    Configure("Panel{}\n"
              "local loose = Scroll{Panel{Image{}}}\n"             // never attached
              "local wrong = Scrolls{Panel{Image{}}, {}, 5}\n"     // a panel is no layer
              "assert(wrong == nil and Scroll{{}, 'x'} == nil and Panel{} == nil and Objects{} == nil)\n"
              "BattleField{BG = Scrolls{Scroll{Panel{Image{Index = 1}}, Objects{Object{ID = 'missing'}}}}}\n"
              "BattleField{BG = Scrolls{Scroll{Panel{Image{Index = 2}}}}, FG = 'no group'}\n");
    EXPECT_THAT(TakeLog(), testing::Not(HasSubstr("lua error")));
    EXPECT_THAT(Tree(), ElementsAre("group 0", "  scroll blend 0", "    panel 1", "    objects", "group 0",
                                    "  scroll blend 0", "    panel 2"));
    EXPECT_FALSE(root->HasForeground());
    // The loose layer went with the configuration's state: only the attached ones still listen.
    EXPECT_EQ(application::BattleAudienceDispatcher::ListenerCount(), listeners + 3);
}

// A list is walked entry by entry, never by its length: a group whose length says 2^26 takes its
// 27 layers at once.
TEST_F(StageTest, AListIsWalkedByItsEntriesWhateverItsLengthSays) {
    Configure("Panel{}\nBattleField{BG = Scrolls(" + script_test::SparseLuaList("Scroll{Panel{Image{}}}", 26) + ")}\n");
    const std::vector<std::string> tree = Tree();
    // Stops the test here if nothing was built, since front() on an empty vector is undefined.
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.front(), "group 0");
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "  scroll blend 0"), 27);
}

TEST_F(StageTest, PanelsTakeTheirLayersRoundsAndImagesKeepTheirOwn) {
    Configure("Panel{}\n"
              "BattleField{BG = Scrolls{Scroll{APPEARANCE_ROUND = {0, 1}, blend_mode = 'sub',\n"
              "  Panel{APPEARANCE_ROUND = {2}, Image{Index = 1}},\n"
              "  Panel{Image{Index = 2, APPEARANCE_ROUND = {4}, XZoom = -1, X = 10, Y = 20}, Image{Index = 3, blend_mode = 'mul'}}}}}\n");
    Build();
    // Collected in pre-order, so panels[0] is the first panel written in the script and panels[1]
    // the second.
    std::vector<detail::BgPanelNode*> panels;
    root->ForEachInPreOrder([&](application::SceneNode& node) {
        if (auto* panel = dynamic_cast<detail::BgPanelNode*>(&node)) panels.push_back(panel);
    });
    ASSERT_EQ(panels.size(), 2u);
    // Script rounds count from 0 and IsRoundShownIn from 1. The layer's {0, 1} covers rounds 1 and
    // 2, the panel's own {2} covers round 3; a panel shows only where both agree, which here is in
    // no round.
    for (int round = 1; round <= 6; ++round)
        EXPECT_FALSE(application::IsRoundShownIn(panels[0]->RoundMask(), round)) << round;
    // The second panel names no rounds and so takes the layer's: round 2 is in, round 3 is out.
    EXPECT_TRUE(application::IsRoundShownIn(panels[1]->RoundMask(), 2));
    EXPECT_FALSE(application::IsRoundShownIn(panels[1]->RoundMask(), 3));
    const auto& images = panels[1]->Images();
    // Entry 4 sets bit 4, hence 0x10. The mask is not narrowed by the panel's rounds, although the
    // two have no round in common.
    EXPECT_EQ(images[0]->RoundMask(), 0x10);
    EXPECT_EQ(images[0]->Blend(), detail::kBlendSub);  // undefined takes the panel's, which took the layer's
    EXPECT_EQ(images[1]->Blend(), detail::kBlendMul);
    // Scale first, then move: the mirrored image keeps its origin at (10, 20).
    EXPECT_EQ(images[0]->ImageMatrix().m[0][0], -1);
    // Row 3 holds the translation. Moving before scaling would have run X through the zoom of -1
    // and given -10.
    EXPECT_EQ(images[0]->ImageMatrix().m[3][0], 10);
    EXPECT_EQ(images[0]->ImageMatrix().m[3][1], 20);
    EXPECT_EQ(detail::PanelMethodName(detail::kBlendSub), "bg_panel_blend_sub");
    EXPECT_EQ(detail::PanelMethodName(detail::kBlendNormal), "bg_panel_blend_layer");
    EXPECT_EQ(detail::PanelMethodName(detail::kBlendUndefined), "bg_panel_blend_layer");
}

TEST_F(StageTest, SpecialStagesAreCountedWhileTheyLive) {
    // A reference, so the checks below read the live count, while the next line keeps a copy of
    // the starting value.
    int32_t& bosses = application::StageConditionCounter(application::kBossStage);
    const int32_t before = bosses;
    {
        // Only the name decides which of the two roots counts as special. The block ends both
        // lifetimes before the last check, so the count must be back where it started.
        BgRootNode special(std::string(BgRootNode::kSpecialStages[1]), BgRootNode::Loading::kByCaller);
        BgRootNode plain("bg00", BgRootNode::Loading::kByCaller);
        EXPECT_TRUE(special.IsSpecialStage());
        EXPECT_FALSE(plain.IsSpecialStage());
        EXPECT_EQ(bosses, before + 1);
    }
    EXPECT_EQ(bosses, before);
}

TEST_F(StageTest, FighterPreloadsFollowTheSideAndReplaceTheCachedBank) {
    Configure("Panel{}");
    Build();
    // A fighter's number becomes a two-digit lowercase hex bank name: 0x1a asks for "fighter/1a"
    // and 3 for "fighter/03".
    services.fighters = {0x1a, 3};
    application::BattleAudienceDispatcher::Broadcast(application::BattleAudienceDispatcher::kCacheSide0);
    EXPECT_EQ(root->CachedFighterBank().Get(), services.banks["fighter/1a"].Get());
    application::BattleAudienceDispatcher::Broadcast(application::BattleAudienceDispatcher::kCacheSide1);
    EXPECT_EQ(root->CachedFighterBank().Get(), services.banks["fighter/03"].Get());
    // The root keeps one fighter bank at a time. Caching side 1 must let go of side 0's bank,
    // otherwise its count would stay at 2.
    EXPECT_EQ(services.banks["fighter/1a"]->RefCount(), 1);  // only the services still hold it
}

TEST_F(StageTest, TheDebugCountsAreResetEveryFrame) {
    Configure("Panel{}");
    // Nonzero starting values make the zeros below proof of a reset. The script attached no layer,
    // so the frame adds no draws of its own.
    detail::DrawCounts() = {5, 7};
    application::Renderer::Instance().RenderFrame();
    EXPECT_EQ(detail::DrawCounts().panels, 0);
    EXPECT_EQ(detail::DrawCounts().objects, 0);
}

// A container of one L8 page and one image.
std::string PanelContainer() {
    namespace fmt = application::pcs_format;
    application::pcs_tools::ContainerSpec spec;
    spec.textures.push_back({fmt::kFourCcL8, true, 4, 1, {std::string(256, 'a')}});
    spec.images.push_back({"NORMAL", {{0, 0, 8, 8, 0, 0}}});
    return application::pcs_tools::WriteContainer(spec);
}

TEST_F(StageTest, TheStageRunsItsConfigurationOnceEveryFileIsThere) {
    opener_->Put("bg/bgload_conf.lua", "Panel{}\nBattleField{BG = Scrolls{Scroll{Panel{Image{}}}}}\n");
    opener_->Put("bg/bgload_panel.pcs", PanelContainer());
    // Built without a Loading argument, the root fetches its files itself, so they have to be in
    // the opener already.
    root = std::make_unique<BgRootNode>("bgload");
    application::FilePollableSet pending;
    root->CollectPendingFiles(pending);
    // Queued at this point: the configuration runs only once the files are settled, and until then
    // there is no tree to look at.
    EXPECT_EQ(root->GetLoadStatus(), application::kLoadQueued);
    Settle();
    EXPECT_EQ(root->GetLoadStatus(), application::kLoadReady);
    EXPECT_TRUE(root->IsConfigured());
    ASSERT_TRUE(root->PanelContents());
    EXPECT_THAT(Tree(), ElementsAre("group 0", "  scroll blend 0", "    panel 0"));
    EXPECT_THAT(services.requested, ElementsAre("bg/bgload_object", "fighter/common_fx"));
}

// A missing panel file, a failed bank, or a configuration that does not compile or fails before it
// attaches anything, fails the stage; the stage's pending loads then say which file and why, as the
// log does. A missing sound bank of the stage fails its pending loads too, and only those: the
// stage itself is configured.
TEST_F(StageTest, AMissingPanelFileOrBankOrABrokenConfigurationFailsTheStageWithItsNameAndWhy) {
    // The first three fields say which of the stage's files and banks are present or broken, and
    // configuration is the script text served for that row.
    struct Case {
        bool panel;
        bool bankFails;
        bool soundBank;
        const char* configuration;
        const char* failure;  // how the failure text starts
    };
    const char* const kGood = "BattleField{BG = Scrolls{Scroll{Panel{Image{}}}}}\n";
    const std::filesystem::path folder = gravnor_test::FreshTestFolder("stage-sounds");
    const gravnor_test::TestSoundKit sound(folder, {"common_se"});
    ASSERT_TRUE(sound.Started());
    // The row without a panel file comes first, because later rows put that file and nothing here
    // takes it away again. The 257-entry lists are one over the limit of 256. The pcall row shows
    // that a script cannot swallow that error: the stage still fails with it. In the recursion row
    // the "+ 1" prevents a tail call, so the Lua stack really grows until it overflows.
    for (const Case& c :
         {Case{false, false, true, kGood, "bg/bgfail_panel.pcs: no such file"},
          Case{true, true, true, kGood, "bg/bgfail_object: the object bank failed to load"},
          Case{true, false, true, "BattleField{BG = \n", "bg/bgfail_conf.lua: [string \"BattleFieldConfig\"]:2:"},
          Case{true, false, true, "error('no stage today')",
               "bg/bgfail_conf.lua: [string \"BattleFieldConfig\"]:1: no stage today"},
          Case{true, false, true, "local function f() return f() + 1 end f()",
               "bg/bgfail_conf.lua: [string \"BattleFieldConfig\"]:1: stack overflow"},
          Case{true, false, true, "local t = {} for i = 1, 257 do t[i] = true end BattleField{BG = Scrolls(t)}",
               "bg/bgfail_conf.lua: Scrolls{} has more than 256 entries"},
          Case{true, false, true, "local t = {} for i = 1, 257 do t[i] = true end pcall(Scroll, t)",
               "bg/bgfail_conf.lua: Scroll{} has more than 256 entries"},
          Case{true, false, false, kGood, "sound bank bgfail (sound/"}}) {
        SCOPED_TRACE(c.failure);
        opener_->Put("bg/bgfail_conf.lua", c.configuration);
        if (c.panel) opener_->Put("bg/bgfail_panel.pcs", PanelContainer());
        if (c.soundBank) {
            gravnor_test::WriteProbeBank(folder, "bgfail");
        } else {
            // Earlier rows wrote this bank into the same folder, so the missing-bank row has to
            // delete it. Banks are stored under the numeric id of their name.
            std::filesystem::remove_all(folder / "sound" / (std::to_string(snd::id_of("bgfail")) + ".bnk"));
        }
        // Each row starts with a fresh bank entry. GetBank has to create it before its failed flag
        // can be set, and both happen before the root is constructed.
        services.banks.clear();
        services.GetBank("bg/bgfail_object", true);
        services.banks["bg/bgfail_object"]->failed = c.bankFails;
        root = std::make_unique<BgRootNode>("bgfail");
        application::FilePollableSet pending;
        root->CollectPendingFiles(pending);
        ASSERT_TRUE(gravnor_test::SettleSound());
        Settle();
        // A missing sound bank leaves the stage ready and configured, yet the pending set still
        // reports a failure, so the two results are checked separately.
        EXPECT_EQ(root->GetLoadStatus(), c.soundBank ? application::kLoadFailed : application::kLoadReady);
        EXPECT_EQ(root->IsConfigured(), !c.soundBank);
        EXPECT_TRUE(pending.HasFailed());
        EXPECT_THAT(pending.Failure(), StartsWith(c.failure));
        if (c.soundBank) {
            EXPECT_TRUE(Tree().empty());
            // The log must carry the same text as the pending set, behind its own prefix.
            EXPECT_THAT(TakeLog(), HasSubstr("bg load failed: " + pending.Failure()));
        }
        root.reset();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace bg_test
