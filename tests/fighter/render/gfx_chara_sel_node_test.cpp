// The character-select fighter render on the recording device: the edge colour each draw sets as
// the select screen's events arrive (red, blue, green once decided, the fade on the order screen),
// the events that change the fighter, colour and palette set, the hidden fighter, the slides, the
// order decision, colour-edit palettes from the owner or an online peer, the script constructor
// and the hook's draw methods.
#include "fighter/render/gfx_chara_sel_node.h"

#include <gtest/gtest.h>

#include <lauxlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "menu_render_fixture.h"
#include "script/lua_state.h"

namespace menu_render_test {
namespace {

using application::GfxCharaSelNode;
using application::TeamRecord;

struct Event {
    const char* name;
    std::vector<GFX_Value> values;
};

class GfxCharaSelNodeTest : public MenuRenderTest {
protected:
    GfxCharaSelNode& Make(int side, int member, int scene) {
        node_ = std::make_unique<GfxCharaSelNode>(side, member, scene);
        return Build(node_);
    }
    void TearDown() override {
        node_.reset();
        MenuRenderTest::TearDown();
    }
    static void Deliver(const std::vector<Event>& events) {
        for (const Event& event : events)
            application::BroadcastUIEvent(event.name, event.values.data(), static_cast<int>(event.values.size()));
    }
    static void SetTeam(int side, std::initializer_list<application::TeamMember> members) {
        TeamRecord& team = BattleProfile::Instance().Side(side).team;
        team = {};
        for (const application::TeamMember& member : members) team.members[team.count++] = member;
    }

    std::unique_ptr<GfxCharaSelNode> node_;
};

Event Fix(double side) { return {"NodeEventCharaSelFixTeamMember", {side}}; }
Event PlayStart(double side, double member) { return {"NodeEventCharaSelPlayStart", {side, member}}; }
Event Order(double flag) { return {"eventOrderDecision", {flag}}; }

// Pixel constant 1 of the last draw: the edge colour times the intensity (at most 1).
TEST_F(GfxCharaSelNodeTest, EdgeColourFollowsSideDecisionAndOrderScreenFade) {
    const float kFaded = 0.975f;  // eleven fade steps below 1.25
    struct Case {
        const char* what;
        int side;
        int scene;
        std::vector<Event> events;
        int frames;
        Float4 edge;
    };
    const Case cases[] = {
        {"side 0 glows red", 0, 0, {}, 1, {1, 0, 0, 0.25f}},
        {"side 1 glows blue", 1, 0, {}, 1, {0, 0, 1, 0.25f}},
        {"a decided member glows green", 0, 0, {Fix(0)}, 1, {0, 1, 0, 0.2f}},
        {"the other side's decision leaves it", 1, 0, {Fix(0)}, 1, {0, 0, 1, 0.25f}},
        {"the select screen keeps the glow after the slide-in", 0, 0, {PlayStart(0, 0)}, 60, {1, 0, 0, 0.25f}},
        {"the order screen glows twice as strong", 1, 1, {}, 1, {0, 0, 1, 0.5f}},
        // 26 frames bring the fighter from -300 up to its height; the fade starts at 1.25.
        {"the order screen's glow holds at full for ten frames", 0, 1, {PlayStart(0, 0)}, 35, {1, 0, 0, 0.5f}},
        {"then fades by 0.025 a frame", 0, 1, {PlayStart(0, 0)}, 36, {kFaded, 0, 0, 0.5f * kFaded}},
        {"down to nothing", 0, 1, {PlayStart(0, 0)}, 200, {0, 0, 0, 0}},
        {"another member's slide-in leaves it", 0, 1, {PlayStart(0, 1)}, 36, {1, 0, 0, 0.5f}},
        {"the order decision glows green at once", 0, 1, {Order(1)}, 1, {0, 1, 0, 0.4f}},
        {"and fades after 20 frames", 0, 1, {Order(1)}, 30, {0, kFaded, 0, 0.4f * kFaded}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTeam(c.side, {{0, 1}, {1, 2}});
        GfxCharaSelNode& node = Make(c.side, 0, c.scene);
        Deliver(c.events);
        device_->pixelWrites.clear();
        Frames(node, c.frames);
        const std::optional<Float4> edge = device_->LastPixelConstant(kEdgeRegister);
        ASSERT_TRUE(edge);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR((*edge)[i], c.edge[i], 1e-5f) << i;
    }
}

// Each event as the select screen sends it, with the side's profile as the test sets it.
TEST_F(GfxCharaSelNodeTest, SelectEventsSetFighterColourAndPaletteSet) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        int32_t fighter;
        int32_t colour;
        bool alternative;
        int32_t action;
    };
    const Case cases[] = {
        {"the cursor's fighter", {{"NodeEventCharaSelCurrentAvatar", {1.0}}}, 2, 0, false, 5},
        {"the cursor of another side", {{"NodeEventCharaSelCurrentAvatar", {0.0}}}, 0, 0, false, 1},
        {"a side beyond 1 names no side", {{"NodeEventCharaSelCurrentAvatar", {3.0}}}, 0, 0, false, 1},
        {"the cursor's colour", {{"NodeEventCharaSelCurrentColor", {1.0}}}, 0, 4, false, 1},
        {"the random pick: the last member", {{"NodeEventCharaSelCurrentAvatarRandom", {1.0}}}, 1, 7, false, 3},
        {"the excluded colour: the last member's", {{"NodeEventCharaSelExcludeColor", {1.0}}}, 0, 7, false, 1},
        {"the alternative palettes", {{"NodeEventIsAlternativeColor", {1.0, true}}}, 0, 0, true, 1},
        {"a flag that is no boolean", {{"NodeEventIsAlternativeColor", {1.0, 1.0}}}, 0, 0, false, 1},
        {"a new fighter drops the alternative palettes",
         {{"NodeEventIsAlternativeColor", {1.0, true}}, {"NodeEventCharaSelCurrentAvatar", {1.0}}},
         2,
         0,
         false,
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTeam(1, {{2, 3}, {1, 7}});
        BattleProfile::SideRecord& side = BattleProfile::Instance().Side(1);
        side.uiCurrentAvatar = 2;
        side.uiCurrentColor = 4;
        GfxCharaSelNode& node = Make(1, 0, 0);
        Deliver(c.events);
        Frames(node, 1);
        EXPECT_EQ(node.FighterId(), c.fighter);
        EXPECT_EQ(node.Colour(), c.colour);
        EXPECT_EQ(node.IsAlternativeColour(), c.alternative);
        AnimObj& body = Body(node.Objects());
        EXPECT_EQ(body.CurrentAction(), c.action);
        EXPECT_EQ(PaletteEntry(body), PaletteMark(c.fighter, c.colour, c.alternative));
    }
}

// Colours beyond the palettes (15 and up) and the same colour again change nothing; a colour
// change shows in the palette of the next frame.
TEST_F(GfxCharaSelNodeTest, OnlyPaletteColoursChangeTheColour) {
    GfxCharaSelNode& node = Make(0, 0, 0);
    BattleProfile::SideRecord& side = BattleProfile::Instance().Side(0);
    AnimObj& body = Body(node.Objects());
    for (const int32_t colour : {3, 15, 99, -1}) {
        side.uiCurrentColor = colour;
        Send("NodeEventCharaSelCurrentColor", {0.0});
        Frames(node, 1);
    }
    EXPECT_EQ(node.Colour(), 3);
    EXPECT_EQ(PaletteEntry(body), PaletteMark(0, 3, false));
}

TEST_F(GfxCharaSelNodeTest, AHiddenFighterStaysAtTheHiddenHeightUnanimated) {
    SetTeam(0, {{1, 0}});
    GfxCharaSelNode& shown = Make(0, 0, 1);
    AnimObj& shownBody = Body(shown.Objects());
    const int32_t shownStart = shownBody.ElapsedFrames();
    Frames(shown, 3);
    EXPECT_NE(shownBody.ElapsedFrames(), shownStart) << "a shown fighter animates";

    GfxCharaSelNode& hidden = Make(0, 1, 1);  // member 1 of a team of one
    EXPECT_EQ(hidden.FighterId(), GfxCharaSelNode::kNoFighter);
    AnimObj& body = Body(hidden.Objects());
    const int32_t start = body.ElapsedFrames();
    Send("NodeEventCharaSelPlayStart", {0.0, 1.0});
    Frames(hidden, 5);
    EXPECT_EQ(body.ElapsedFrames(), start);
    EXPECT_EQ(body.Position().x, 0.0f);
    EXPECT_EQ(body.Position().y, GfxCharaSelNode::kHiddenY);
    EXPECT_EQ(hidden.Position().y, GfxCharaSelNode::kHiddenY + 5 * GfxCharaSelNode::kSlideStep) << "the slide goes on";
}

// In: 12 a frame up to the shown height (0 on the select screen); out, at the end of the select
// screen's movie, back down to -300; only side 0's and side 1's first members slide out.
TEST_F(GfxCharaSelNodeTest, SlidesInToItsHeightAndOutAtThePlayEnd) {
    GfxCharaSelNode& node = Make(1, 0, 0);
    AnimObj& body = Body(node.Objects());
    Send("NodeEventCharaSelPlayStart", {1.0, 0.0});
    Frames(node, 1);
    EXPECT_EQ(node.CurrentSlideState(), GfxCharaSelNode::kSlidingIn);
    EXPECT_EQ(body.Position().y, -288.0f);
    Frames(node, 24);
    EXPECT_EQ(node.Position().y, -300.0f + 25 * 12.0f);
    EXPECT_EQ(node.CurrentSlideState(), GfxCharaSelNode::kIdle);
    Frames(node, 5);
    EXPECT_EQ(body.Position().y, 0.0f);

    Send("NodeEventUIPlayEnd", {});
    Frames(node, 26);
    EXPECT_EQ(node.Position().y, GfxCharaSelNode::kHiddenY);
    EXPECT_EQ(node.CurrentSlideState(), GfxCharaSelNode::kIdle);

    GfxCharaSelNode& second = Make(1, 1, 0);
    Send("NodeEventCharaSelPlayStart", {1.0, 1.0});
    Frames(second, 30);
    Send("NodeEventUIPlayEnd", {});
    Frames(second, 3);
    EXPECT_EQ(second.Position().y, 0.0f) << "member 1 stays";

    GfxCharaSelNode& order = Make(1, 0, 1);
    Send("NodeEventCharaSelPlayStart", {1.0, 0.0});
    Frames(order, 30);
    EXPECT_EQ(order.Position().y, 3.0f) << "the order screen's height";
}

// The order decision shows the member at the node's slot behind the retired ones, in the select
// pose (flag set) or the order pose, and waits 20 frames before the glow fades.
TEST_F(GfxCharaSelNodeTest, OrderDecisionShowsTheMemberBehindTheRetiredOnes) {
    SetTeam(0, {{1, 2}, {2, 5, 0, false, false, true}, {0, 1}});
    BattleProfile::Instance().Side(0).team.frontIndex = 1;
    struct Case {
        int member;
        double flag;
        int32_t fighter, colour;
        bool alternative;
        int32_t action;
    };
    const Case cases[] = {
        {0, 1, 2, 5, true, 5}, {0, 0, 2, 5, true, 6}, {1, 0, 0, 1, false, 2}, {2, 1, -1, 0, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "member " << c.member << " flag " << c.flag);
        GfxCharaSelNode& node = Make(0, c.member, 1);
        Send("eventOrderDecision", {c.flag});
        EXPECT_EQ(node.FighterId(), c.fighter);
        EXPECT_EQ(node.Colour(), c.colour);
        EXPECT_EQ(node.IsAlternativeColour(), c.alternative);
        if (c.action > 0) {
            EXPECT_EQ(Body(node.Objects()).CurrentAction(), c.action);
        }
        EXPECT_EQ(node.CurrentSlideState(), GfxCharaSelNode::kWaiting);
        Frames(node, 19);
        EXPECT_FALSE(node.DrawItem()->IsFading());
        Frames(node, 1);
        EXPECT_TRUE(node.DrawItem()->IsFading());
        EXPECT_EQ(node.CurrentSlideState(), GfxCharaSelNode::kIdle);
        EXPECT_EQ(node.WaitCounter(), 20);
    }
}

// A full team on the select screen starts decided, with the third member's palette set.
TEST_F(GfxCharaSelNodeTest, AFullTeamStartsDecided) {
    SetTeam(1, {{0, 0}, {1, 0}, {2, 0, 0, false, false, true}});
    GfxCharaSelNode& node = Make(1, 0, 0);
    EXPECT_EQ(node.DrawItem()->EdgeColour(), (Float4{0, 1, 0, 0.2f}));
    EXPECT_TRUE(node.IsAlternativeColour());
}

// Colour-edit slots 10 to 14 are the owner's edits, except when an online peer plays the side
// (input devices -2 and -3): then the peer's edit with its palette-set flag.
class FakeColours final : public application::FighterColourSource {
public:
    std::optional<Colours> PeerColourEdit(int32_t side, int32_t fighter, int32_t slot) const override {
        asked.push_back("peer " + std::to_string(side) + " " + std::to_string(fighter) + " " + std::to_string(slot));
        return Colours{true, {3}};
    }
    std::vector<int32_t> OwnerColourEdit(int32_t fighter, int32_t slot) const override {
        asked.push_back("owner " + std::to_string(fighter) + " " + std::to_string(slot));
        return {6};
    }
    mutable std::vector<std::string> asked;
};

TEST_F(GfxCharaSelNodeTest, ColourEditSlotsComeFromThePeerOnlyForOnlineDevices) {
    FakeColours colours;
    application::SetFighterColourSource(&colours);
    const application::PlayerClut& clut = application::PlayerClut::Instance();
    struct Case {
        int device;
        std::vector<int32_t> choices;
        bool alternative;
        const char* asked;
    };
    const Case cases[] = {{-3, {3}, true, "peer 1 1 2"},
                          {-2, {3}, true, "peer 1 1 2"},
                          {-1, {6}, false, "owner 1 2"},
                          {0, {6}, false, "owner 1 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        colours.asked.clear();
        auto user = vorlin::VrMakeRef<application::InputUser>(nullptr, 0, 0u);
        user->deviceIndex = c.device;
        BattleProfile::SideRecord& side = BattleProfile::Instance().Side(1);
        side.operation.SetUser(user.Get());
        side.uiCurrentAvatar = 1;
        side.uiCurrentColor = 12;
        GfxCharaSelNode& node = Make(1, 0, 0);
        Send("NodeEventCharaSelCurrentAvatar", {1.0});
        Send("NodeEventCharaSelCurrentColor", {1.0});
        Frames(node, 1);
        EXPECT_EQ(colours.asked, std::vector<std::string>{c.asked});
        EXPECT_EQ(node.IsAlternativeColour(), c.alternative);
        application::PaletteRows rows{};
        ASSERT_TRUE(clut.BuildCustomPalette(1, c.choices, -1, 0, 0, rows));
        EXPECT_EQ(PaletteEntry(Body(node.Objects()), 17), rows[17]);
        side.operation.SetUser(nullptr);
    }
}

// The hook's draw methods by image-layer kind, image kind and pass: the body in pass 0 (the palette
// image with the palette method), the dark smoke in pass 1 for fighters 25 and 26, nothing for the
// palette image of fighters 0 and 3 with the alternative palettes.
TEST_F(GfxCharaSelNodeTest, HookChoosesMethodsOfItsTargetsByLayerAndPass) {
    struct Case {
        int32_t fighter;
        bool alternative;
        int32_t kind;
        uint32_t layer;
        int32_t pass;
        const char* method;  // null: none
        int32_t passAfter;
    };
    const Case cases[] = {
        {1, false, 0, 1, 0, "fighter_with_clut", 1},
        {1, false, 0, 3, 0, "fighter_charasele_blend_add", 1},
        {1, false, 0, 1, 1, nullptr, 1},
        {25, false, 0, 1, 1, "fighter_darksmoke_extra_a", 1},
        {26, false, 0, 1, 1, "fighter_darksmoke_clut", 1},
        {0, true, 0, 1, 0, nullptr, 0},
        {0, true, 0, 3, 0, "fighter_charasele_blend_add", 1},
        {0, false, 8, 1, 0, nullptr, 0},
        {0, true, 8, 1, 0, "fighter_with_clut", 1},
        {1, false, 2, 1, 0, "fighter_with_clut", 0},
        {1, false, 2, 1, 1, nullptr, 1},
        {26, false, 6, 1, 0, "fx_light0_dark", 0},
        {1, false, 6, 1, 0, nullptr, 0},
    };
    GfxCharaSelNode& node = Make(1, 2, 0);
    AnimObj& body = Body(node.Objects());
    const int32_t source = application::NamedRTFactory::Instance().FindIndex("gfx_ui_dot2_3_src");
    const int32_t smoke = application::NamedRTFactory::Instance().FindIndex("gfx_ui_dot2_darksmoke");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fighter " << c.fighter << " kind " << c.kind << " layer " << c.layer
                                        << " pass " << c.pass);
        BattleProfile::Instance().Side(1).uiCurrentAvatar = c.fighter;
        Send("NodeEventCharaSelCurrentAvatar", {1.0});
        Send("NodeEventIsAlternativeColor", {1.0, c.alternative});
        int32_t pass = c.pass;
        const application::DrawMethodPtr method = body.Hook().SelectDrawMethod(body, c.kind, c.layer, 0, pass);
        EXPECT_EQ(pass, c.passAfter);
        ASSERT_EQ(method ? method->Name() : "none", c.method ? c.method : "none");
        if (!method) continue;
        const bool smokePass = std::string(c.method).find("darksmoke") != std::string::npos;
        EXPECT_EQ(method->TargetIndex(), smokePass ? smoke : source);
    }
}

// The dark-smoke pass (1) binds effect texture 4 and writes the scroll of the object's ticks to
// register 16; the body's pass (0) writes nothing.
TEST_F(GfxCharaSelNodeTest, DarkSmokePassScrollsWithTheTicks) {
    GfxCharaSelNode& node = Make(0, 0, 0);
    AnimObj& body = Body(node.Objects());
    Send("NodeEventCharaSelPlayStart", {0.0, 0.0});
    Frames(node, 64);
    device_->pixelWrites.clear();
    body.Hook().PrepareDraw(body, Front(), nullptr, 0);
    EXPECT_FALSE(device_->LastPixelConstant(16));
    body.Hook().PrepareDraw(body, Front(), nullptr, 1);
    const std::optional<Float4> scroll = device_->LastPixelConstant(16);
    ASSERT_TRUE(scroll);
    EXPECT_EQ(*scroll, (Float4{0, 64.0f / 128, 0.5f, 1.0f}));
}

TEST_F(GfxCharaSelNodeTest, ScriptConstructorReadsItsKeys) {
    struct Case {
        const char* table;
        int32_t side, member, scene;
        const char* error;  // a part of the error, null when none
    };
    const Case cases[] = {
        {"{pid = 1, member_index = 2, scene = 1}", 1, 2, 1, nullptr},
        {"{}", 0, 0, 0, nullptr},
        {"{pid = 1.9}", 1, 0, 0, nullptr},
        {"{pid = 'x'}", 0, 0, 0, "number expected"},
        {"7", 0, 0, 0, "GfxCharaSelNode: parameter error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::string error;
        const std::unique_ptr<GfxCharaSelNode> node = Construct<GfxCharaSelNode>(c.table, error);
        if (c.error) {
            EXPECT_FALSE(node);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(node) << error;
        EXPECT_EQ(node->Side(), c.side);
        EXPECT_EQ(node->Member(), c.member);
        EXPECT_EQ(node->Scene(), c.scene);
    }
}

}  // namespace
}  // namespace menu_render_test
