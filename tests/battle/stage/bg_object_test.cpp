// Background objects: the audience codes as animation events and rates, the excitement that
// never shortens and runs out, rounds that put objects to sleep, the out-of-stage event and the
// draw-method groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bg_stage_fixture.h"
#include "script/game_random.h"

#include <cmath>

namespace bg_test {
namespace {

using application::BattleAudienceDispatcher;
using testing::ElementsAre;

// The calm rate equals the starting rate of a FakeObject, so an object that was never touched also
// reads as calm. The excited rate is three times as fast.
constexpr int32_t kCalm = 0x10000;
constexpr int32_t kExcited = 0x30000;

class CrowdTest : public StageTest {
protected:
    void SetUp() override {
        StageTest::SetUp();
        // Each object covers one case, and the tests address them by their position here: 0 has
        // negative zooms, 1 blocks the rapid rate, 2 waits for a later round and 3 has a blend of
        // its own. Inserting an object shifts the expectations of every test of this fixture.
        Configure("Panel{}\n"
                  "BattleField{BG = Scrolls{Scroll{Panel{Image{}}, Objects{\n"
                  "  Object{ID = 'fan', X = 10, Y = 4, XZoom = -2, YZoom = -1},\n"
                  "  Object{ID = 'bird', BLOCK_RAPID = True},\n"
                  "  Object{ID = 'late', APPEARANCE_ROUND = {2}},\n"
                  "  Object{ID = 'own', blend_mode = 'add'},\n"
                  "}}}}\n");
        node = Find<detail::BgObjectsNode>();
        // A failed assertion leaves SetUp at once, so Build does not run without the node.
        ASSERT_NE(node, nullptr);
        Build();
    }
    // The cast holds because the set came from FakeServices. An index out of range throws instead
    // of reading past the end.
    FakeObject& Object(size_t i) { return *static_cast<FakeSet&>(node->Objects()).objects.at(i); }
    // Every object's events since the last call.
    std::vector<std::vector<int32_t>> TakeEvents() {
        std::vector<std::vector<int32_t>> all;
        for (auto& object : static_cast<FakeSet&>(node->Objects()).objects) {
            // An object without events still adds an empty list, so index i of the result belongs
            // to Object(i).
            all.push_back(object->events);
            object->events.clear();
        }
        return all;
    }
    std::vector<int32_t> Rates() {
        std::vector<int32_t> rates;
        for (auto& object : static_cast<FakeSet&>(node->Objects()).objects) rates.push_back(object->rate);
        return rates;
    }
    void Frames(int count) {
        application::DrawOrderTable table;
        // The node is updated directly, without stepping the renderer, so one call counts as
        // exactly one frame of excitement.
        for (int i = 0; i < count; ++i) node->UpdateSceneContents(table);
    }

    detail::BgObjectsNode* node = nullptr;
};

TEST_F(CrowdTest, ObjectsArePlacedFromTheirTables) {
    EXPECT_EQ(Object(0).position.x, 10);
    EXPECT_EQ(Object(0).position.y, 4);
    // Only the sign of a zoom decides here: XZoom = -2 mirrors the object and YZoom = -1 flips it.
    EXPECT_TRUE(Object(0).mirrored);
    EXPECT_TRUE(Object(0).flipped);
    EXPECT_FALSE(Object(1).mirrored);
    // The pointers are compared, not the values: the object shares the layer's matrix, so it sees
    // later changes to it without being told.
    EXPECT_EQ(Object(0).projection.Get(), node->LayerMatrix().Get());
    EXPECT_TRUE(Object(2).sleeping);  // its round has not come
    EXPECT_FALSE(Object(0).sleeping);
}

TEST_F(CrowdTest, AudienceCodesBecomeEventsAndRates) {
    struct Step {
        int32_t code;
        int32_t event;  // 0: none
        std::vector<int32_t> rates;
        uint32_t excitement;
    };
    // The state carries over from row to row, so their order matters. The second fight call would
    // give 180 frames but leaves the 65535 of the KO call, and only the round start at the end
    // brings the count back to 0. The bird stays calm throughout because of BLOCK_RAPID. The
    // sleeping object gets no events, yet its rate changes with the others.
    const Step steps[] = {
        {BattleAudienceDispatcher::kRoundStart, kRoundStartId, {kCalm, kCalm, kCalm, kCalm}, 0},
        {BattleAudienceDispatcher::kFightCall, kRoundCallId, {kExcited, kCalm, kExcited, kExcited}, 180},
        {BattleAudienceDispatcher::kKOCall, kKoCallId, {kExcited, kCalm, kExcited, kExcited}, 65535},
        {BattleAudienceDispatcher::kFightCall, kRoundCallId, {kExcited, kCalm, kExcited, kExcited}, 65535},
        {BattleAudienceDispatcher::kWinnerCall, kWinnerCallId, {kExcited, kCalm, kExcited, kExcited}, 65535},
        {BattleAudienceDispatcher::kQuake, kQuakeId, {kExcited, kCalm, kExcited, kExcited}, 65535},
        {BattleAudienceDispatcher::kExcitingHit, 0, {kExcited, kCalm, kExcited, kExcited}, 65535},
        {BattleAudienceDispatcher::kCacheSide0, 0, {kExcited, kCalm, kExcited, kExcited}, 65535},
        {42, 0, {kExcited, kCalm, kExcited, kExcited}, 65535},
        {BattleAudienceDispatcher::kRoundStart, kRoundStartId, {kCalm, kCalm, kCalm, kCalm}, 0},
    };
    for (const Step& step : steps) {
        BattleAudienceDispatcher::Broadcast(step.code);
        const std::vector<int32_t> heard = step.event ? std::vector<int32_t>{step.event} : std::vector<int32_t>{};
        // The sleeping object of a later round hears nothing.
        EXPECT_THAT(TakeEvents(), ElementsAre(heard, heard, std::vector<int32_t>{}, heard)) << step.code;
        EXPECT_EQ(Rates(), step.rates) << step.code;
        EXPECT_EQ(node->ExcitementFrames(), step.excitement) << step.code;
    }
}

TEST_F(CrowdTest, ExcitementRunsOutAfterItsFrames) {
    BattleAudienceDispatcher::Broadcast(BattleAudienceDispatcher::kExcitingHit);
    // An exciting hit lasts 120 frames: after 119 the rate is still raised, and the 120th update
    // both brings the count to 0 and restores the calm rate.
    Frames(119);
    EXPECT_EQ(Object(0).rate, kExcited);
    Frames(1);
    EXPECT_EQ(Object(0).rate, kCalm);
    EXPECT_EQ(node->ExcitementFrames(), 0u);
}

TEST_F(CrowdTest, AStageStartInALaterRoundWakesItsObjects) {
    // APPEARANCE_ROUND = {2} sets bit 2, which stands for round 3. The round has to be set before
    // the broadcast, as the round start is what wakes the object. The object also hears that same
    // round start, so waking comes before the events are posted.
    application::BattleProfile::Instance().round = 3;
    BattleAudienceDispatcher::Broadcast(BattleAudienceDispatcher::kRoundStart);
    EXPECT_FALSE(Object(2).sleeping);
    EXPECT_EQ(TakeEvents()[2], std::vector<int32_t>{kRoundStartId});
}

TEST_F(CrowdTest, ObjectsLeavingTheStageOutwardsAreTold) {
    auto& hook = Object(1).Callbacks();
    struct Case {
        float x, y, vx, vy;
        bool mirrored;
        bool told;
    };
    // The event needs a position outside the stage and a movement further out. At x = -1400 a
    // velocity of 2 leads back in, but for a mirrored object the facing sign turns it into -2 and
    // so outwards. At x = 1000 the object is still inside, however fast it moves.
    const Case cases[] = {
        {-1400, 0, -2, 0, false, true},  {-1400, 0, 2, 0, false, false}, {-1400, 0, 2, 0, true, true},
        {1400, 0, 2, 0, false, true},    {0, -200, 0, -1, false, true},  {0, 900, 0, 1, false, true},
        {0, 900, 0, -1, false, false},   {1000, 0, 5, 0, false, false},
    };
    for (const Case& c : cases) {
        FakeObject& bird = Object(1);
        bird.position = {c.x, c.y, 0};
        bird.velocity = {c.vx, c.vy, 0};
        bird.mirrored = c.mirrored;
        hook.OnBeforeDraw(bird);
        EXPECT_EQ(TakeEvents()[1], c.told ? std::vector<int32_t>{kOutOfStageId} : std::vector<int32_t>{})
            << c.x << "," << c.y;
    }
    Object(1).sleeping = true;
    hook.OnBeforeDraw(Object(1));
    EXPECT_TRUE(TakeEvents()[1].empty());
}

TEST_F(CrowdTest, OwnBlendsAndTheDefaultFollowTheLayer) {
    const auto& fan = static_cast<detail::AudienceHook&>(Object(0).Callbacks());
    const auto& own = static_cast<detail::AudienceHook&>(Object(3).Callbacks());
    // The addresses are compared: an object without a blend_mode uses the node's default blend
    // itself, not an equal one of its own.
    EXPECT_EQ(&fan.Blend(), node->DefaultBlend().Get());
    EXPECT_EQ(fan.Blend().side, detail::kSideBackground);
    EXPECT_EQ(own.Blend().blend, detail::kBlendAdd);
    // The block-rapid flag is bit 31, the sign bit of an int32_t, so a negative value means it is
    // set.
    EXPECT_GE(fan.Flags(), 0);
    EXPECT_LT(static_cast<detail::AudienceHook&>(Object(1).Callbacks()).Flags(), 0);

    detail::BgBlendMethods special(true);
    EXPECT_EQ(special.Name(detail::BgBlendMethods::kForeground, 0), "bg_object_special_fg_hack");
    EXPECT_EQ(special.Name(detail::BgBlendMethods::kOwnTarget, 0), "bg_object_blend_layer");
    EXPECT_EQ(special.Name(detail::BgBlendMethods::kColourModify, 1), "bg_object_blend_add_modify_hsv");
}

TEST_F(StageTest, TheCheapBackgroundMakesNoObjects) {
    // This has to come before Configure, which builds the tree. The text does list an Objects
    // block, but the tree ends at the panel.
    services.renderMethod = 0;
    Configure("BattleField{BG = Scrolls{Scroll{Panel{Image{}}, Objects{Object{ID = 'fan'}}}}}");
    EXPECT_THAT(Tree(), ElementsAre("group 0", "  scroll blend 0", "    panel 0"));
}

TEST_F(StageTest, TheStageRandomReplacesTheObjectBanksOwn) {
    Configure("Panel{}");
    lua_State* bank = services.banks["bg/bgtest_object"]->LuaMain();
    // Seeding after Configure means that any draw made while configuring cannot shift the sequence
    // compared here.
    application::SeedGameRandom(77);
    application::GameRandomGenerator stage(77);
    const float r = application::GameRandomGenerator::UnitFloat(stage.Next());
    // The script reseeds and draws in one chunk. The draw still has to be the first value of seed
    // 77.
    ASSERT_EQ(luaL_dostring(bank, "math.randomseed(5) return math.random(1000)"), 0);
    EXPECT_EQ(lua_tonumber(bank, -1), std::floor(r * 1000) + 1);
}

}  // namespace
}  // namespace bg_test
