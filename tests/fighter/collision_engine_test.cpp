// The collision engine: reading the table (and surviving a broken one), rectangle numbers across
// the common bank and a fighter's own, categories, registration, the stage clamps, the push pass
// with its shares, stage limit and tie-break, delivery with hit effects, sensors and the end of the
// frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "collision_fixture.h"
#include "debug/cheat_flags.h"
#include "fighter/objects/collision_bank_table.h"
#include "script/script_host.h"
#include "sparse_lua_list.h"

namespace collision_test {
namespace {

using application::HitEffectGenerator;
namespace entry_flag = application::entry_flag;
namespace hit_flag = application::hit_flag;

// A common bank of 10 bodies and a fighter bank of two judge rectangles.
constexpr const char* kTwoBanks = R"({
    common = (function()
        local t = {}
        for i = 1, 10 do t[i] = { RectHint = 1, RectType = 4, AttackCore = 1 } end
        t[3] = { RectHint = "3", RectType = 5 }
        return t
    end)(),
    ["fighter/a"] = { { RectHint = 8, RectType = 5 }, { RectHint = 8, RectType = 6 } },
})";

// Rectangle numbers are 1-based and continue from the common bank into the fighter's own. With ten
// common rectangles, number 10 is the last common one and number 11 is the fighter's first, so the
// same number means different things for banks of another size.
TEST_F(CollisionTest, RectangleNumbersRunThroughTheCommonBankIntoTheFightersOwn) {
    ASSERT_TRUE(ReadRects(kTwoBanks));
    const int32_t own = engine.BankTableIndex("fighter/a");
    ASSERT_EQ(own, 1) << "the common bank comes first";
    // An unknown name gives 0, which is also the common bank's index, so such a caller can still
    // reach the common rectangles but none of a fighter's.
    EXPECT_EQ(engine.BankTableIndex("fighter/unknown"), 0);
    EXPECT_EQ(application::CollisionBankTable::Slot().Get().BankTableIndex("fighter/a"), own)
        << "the object banks ask the engine";

    uint32_t index = 0;
    // FindRect returns the bank that holds the rectangle and writes the number inside that bank:
    // 10 stays 10 in the common bank, while 11 becomes 11 - 10 = 1 in the fighter's.
    const auto* bank = engine.FindRect({own, 10}, &index);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->name, "common");
    EXPECT_EQ(index, 10u);
    bank = engine.FindRect({own, 11}, &index);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->name, "fighter/a");
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(engine.GetRectHint({own, 11}), 8);

    // The misses on each side of the valid ranges: the common bank alone stops at 10, the
    // fighter's numbers stop at 10 + 2 = 12, numbers start at 1, and banks 2 and -1 do not exist.
    // The index pointer may be null, as it is here.
    for (CollisionRectRef none : {CollisionRectRef{0, 11}, CollisionRectRef{own, 13}, CollisionRectRef{own, 0},
                                  CollisionRectRef{2, 1}, CollisionRectRef{-1, 1}}) {
        EXPECT_EQ(engine.FindRect(none, nullptr), nullptr) << none.collisionId << "/" << none.kind;
        EXPECT_EQ(engine.GetRectCategory(none), RectCategory::kNone);
    }

    // The bank tables carry their index, and a numeric string is stored back as a number.
    lua_rawgeti(L(), LUA_REGISTRYINDEX, engine.Banks()[1].luaRef);
    // The values pushed here stay on the Lua stack, so each lookup takes the table at -1 that the
    // line before it pushed; the settop below drops them all together.
    lua_getfield(L(), -1, "__bank_table_index");
    EXPECT_EQ(lua_tonumber(L(), -1), 1);
    lua_rawgeti(L(), LUA_REGISTRYINDEX, engine.Banks()[0].luaRef);
    lua_rawgeti(L(), -1, 3);
    lua_getfield(L(), -1, "RectHint");
    // The type is checked and not the value, because lua_tonumber would also turn the string "3"
    // into 3 and so could not tell whether the table had been rewritten.
    EXPECT_EQ(lua_type(L(), -1), LUA_TNUMBER);
    lua_settop(L(), 0);
    EXPECT_EQ(engine.GetRectHint({0, 3}), 3);
}

TEST_F(CollisionTest, RectHintsSortRectanglesIntoTheirCategories) {
    ASSERT_TRUE(ReadRects(R"({ common = (function()
        local t = {}
        for i = 1, 15 do t[i] = { RectHint = i - 2 } end
        return t
    end)() })"));
    // RectHint -1 .. 13 by rectangle number 1 .. 15.
    const RectCategory expected[] = {RectCategory::kNone,  RectCategory::kPush,   RectCategory::kBody,
                                     RectCategory::kGuard, RectCategory::kAttack, RectCategory::kAttack,
                                     RectCategory::kAttack, RectCategory::kGuard, RectCategory::kGuard,
                                     RectCategory::kJudge, RectCategory::kAttack, RectCategory::kGuard,
                                     RectCategory::kGuard, RectCategory::kBody,   RectCategory::kBody};
    // The hint is the rectangle number minus 2, so number 5 carries hint 3 and is looked up at
    // expected[4], an attack. Several hints share a category, and -1 is the one that belongs to
    // none.
    for (int32_t number = 1; number <= 15; ++number)
        EXPECT_EQ(engine.GetRectCategory({0, number}), expected[number - 1]) << "RectHint " << number - 2;
}

TEST_F(CollisionTest, JudgementKindsAreRecordedByTheirNames) {
    // RectType is a 1-based row of the fixture's judge_table: 1 is its push kind and 3 its
    // crouching guard. The kind is recognised by the row's NAME, so reordering the rows of that
    // table changes what these numbers mean.
    ASSERT_TRUE(ReadRects("{ common = { { RectHint = 0, RectType = 1 }, { RectHint = 2, RectType = 3 } } }"));
    EXPECT_TRUE(engine.IsPushType({0, 1}));
    EXPECT_FALSE(engine.IsPushType({0, 2}));
    EXPECT_TRUE(engine.IsCrouchGuardType({0, 2}));
    EXPECT_FALSE(engine.IsDownPushType({0, 1})) << "no kind of that name: nothing matches";
    EXPECT_FALSE(engine.IsPushType({0, 3})) << "no rectangle";
}

// Each broken table is survived: no banks, the file and the reason reported, the table counted as
// read so the object banks go on, and nothing registers.
TEST_F(CollisionTest, ABrokenTableLeavesNoBanksAndSaysWhy) {
    // These texts are whole files and do not go through ReadRects, which would put a valid
    // judge_table in front. The last two are one past a limit: 1025 rectangles against 1024, and
    // 256 added banks plus "common" make 257 against 256.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"rect_param = {", "collision_table"},
        {"rect_param = { common = { { RectHint = 1 } } }", "judge_table is not a table"},
        {"judge_table = {}", "rect_param is not a table"},
        {"judge_table = {} rect_param = { ['fighter/a'] = { { RectHint = 1 } } }", "no \"common\" bank"},
        {"judge_table = {} local stop = nil stop()", "attempt to call"},
        {"judge_table = {} rect_param = { common = {} } for i = 1, 1025 do rect_param.common[i] = {} end",
         "rect_param bank \"common\" has more than 1024 rectangles"},
        {"judge_table = {} rect_param = { common = {} } for i = 1, 256 do rect_param['b' .. i] = {} end",
         "rect_param has more than 256 banks"},
    };
    for (const auto& c : cases) {
        // The reason is reported only on stderr, so the capture surrounds just the build and is
        // ended by GetCapturedStderr before the checks print anything of their own.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(engine.BuildFromText(c.text)) << c.text;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.text << "\n" << log;
        EXPECT_NE(log.find("\"fighter/collision_table.lua\": it is not usable"), std::string::npos) << log;
        EXPECT_TRUE(engine.Banks().empty()) << c.text;
        EXPECT_TRUE(engine.IsBuilt()) << "object banks do not wait for a table that will never come";

        // With no banks, rectangle 1 has no category, so adding it must leave the owner
        // unregistered instead of failing.
        Owner owner;
        Add(owner, 1, 0, {0, 0, 10, 10});
        EXPECT_TRUE(engine.RegisteredEntries().empty());
        engine.EndFrame();
    }
    // The same engine has just refused every table above, so this shows that a failure is not
    // remembered against the next build.
    EXPECT_TRUE(ReadRects(kTwoBanks)) << "a good table read later is taken";
    EXPECT_EQ(engine.Banks().size(), 2u);
}

// A bank's rectangles are counted up to its first hole, never by its length: a sparse bank whose
// length is 2^26 holds its two leading rectangles (and asks for no gigabytes).
TEST_F(CollisionTest, ABanksRectanglesEndAtItsFirstHoleWhateverItsLengthSays) {
    ASSERT_TRUE(ReadRects("{ common = " + script_test::SparseLuaList("{ RectHint = 1 }", 26) + " }"));
    ASSERT_EQ(engine.Banks().size(), 1u);
    // Slot 0 is a filler so that the list can be indexed by rectangle number; two rectangles
    // therefore give a size of 3.
    EXPECT_EQ(engine.Banks().front().rectHints.size(), 3u);
    EXPECT_EQ(engine.GetRectHint({0, 2}), 1);
    // A missing rectangle answers with hint -1, the value that sorts into no category, so callers
    // need no separate test for existence.
    EXPECT_EQ(engine.GetRectHint({0, 4}), -1);
}

// Without a renderer device the table never loads; the object banks must not wait for it.
TEST(CollisionLoadTest, WithoutADeviceNothingLoadsAndTheBanksDoNotWait) {
    // This test has no fixture, so it sets the global Lua state itself and must clear it again.
    // The inner block ends the engine's life before the state is released.
    application::MainLuaState = application::LuaState::Create();
    {
        CollisionEngine engine;
        EXPECT_FALSE(engine.StartLoading());
        // The engine that failed to load is not the one in the slot. What the object banks find
        // there is another table that already counts as built, which is why they go on.
        EXPECT_NE(&application::CollisionBankTable::Slot().Get(), &engine);
        EXPECT_TRUE(application::CollisionBankTable::Slot().Get().IsBuilt());
    }
    application::MainLuaState.Reset();
}

// The demo's own table reads cleanly: ten common rectangles in the order the demo fighters name
// them, each fighter's two own strikes, and judgements between them.
TEST_F(CollisionTest, TheDemoTableReads) {
    std::ifstream file(std::string(DEMO_DATA) + "/fighter/collision_table.lua", std::ios::binary);
    ASSERT_TRUE(file) << DEMO_DATA;
    // The extra parentheses around the first iterator matter: without them the line would be read
    // as the declaration of a function named text.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(engine.BuildFromText(text));
    ASSERT_EQ(engine.Banks().front().rectHints.size(), 11u);
    const RectCategory common[] = {RectCategory::kPush,   RectCategory::kBody,   RectCategory::kGuard,
                                   RectCategory::kGuard,  RectCategory::kAttack, RectCategory::kAttack,
                                   RectCategory::kAttack, RectCategory::kAttack, RectCategory::kAttack,
                                   RectCategory::kPush};
    for (int32_t number = 1; number <= 10; ++number)
        EXPECT_EQ(engine.GetRectCategory({0, number}), common[number - 1]) << number;
    EXPECT_TRUE(engine.IsPushType({0, 1}));
    EXPECT_TRUE(engine.IsCrouchGuardType({0, 4}));
    EXPECT_TRUE(engine.IsDownPushType({0, 10}));
    for (const char* fighter : {"fighter/00", "fighter/01", "fighter/02"}) {
        // The index must be above 0, since 0 is the answer for an unknown name and would let a
        // missing fighter bank pass as the common one.
        const int32_t bank = engine.BankTableIndex(fighter);
        ASSERT_GT(bank, 0) << fighter;
        // Ten common rectangles come first, so 11 and 12 are the first and second of the fighter's
        // own bank.
        EXPECT_EQ(engine.GetRectCategory({bank, 11}), RectCategory::kAttack) << fighter;
        EXPECT_EQ(engine.GetRectCategory({bank, 12}), RectCategory::kAttack) << fighter;
        EXPECT_GT(engine.GetRectParam({bank, 12}, application::RectParam::kHitSlow), 0) << "the super slows time";
    }

    // A light attack on a body, on a standing guard, and a low attack on a standing guard.
    const auto judge = [this](int32_t struck, int32_t hitting) {
        application::CollisionContact d, a;
        // Both contacts share one fresh entry, so the answer depends only on the two rectangles
        // and on no difference between the owners.
        d.entry = a.entry = vorlin::VrMakeRef<application::CollisionEntry>();
        d.rect = {0, struck};
        a.rect = {0, hitting};
        return engine.Judge(d, a).reaction;
    };
    EXPECT_NE(judge(2, 5), 0);
    // A non-zero reaction means that the two kinds meet, which includes a guard that catches the
    // attack; 0 means that they pass each other.
    EXPECT_NE(judge(3, 5), 0);
    EXPECT_EQ(judge(3, 7), 0) << "a low attack passes a standing guard";
    EXPECT_NE(judge(4, 7), 0);
    EXPECT_EQ(judge(1, 5), 0) << "push rectangles are not hit";
}

// Fixture for whole frames: a test adds rectangles, runs the passes and reads what the owners
// received. RunPasses also closes the frame, so a test that runs a second one must add its
// rectangles again.
class CollisionPassTest : public CollisionTest {
protected:
    // The base class must run first, because it creates the Lua state in which ReadRects evaluates
    // the table.
    void SetUp() override {
        CollisionTest::SetUp();
        // 1 push, 2 body, 3 a strong pusher, 4 an attack with effect 5, 5 a throw with effect 5.
        ASSERT_TRUE(ReadRects(R"({ common = {
            { RectHint = 0, RectType = 1, PushCore = 1, PushedCore = 1, AttackCore = 1 },
            { RectHint = 1, RectType = 4, AttackCore = 1 },
            { RectHint = 0, RectType = 1, PushCore = 3, PushedCore = 1 },
            { RectHint = 3, RectType = 5, Attack = 10, AttackConcept = 1, Effect = 5 },
            { RectHint = 4, RectType = 5, Attack = 10, AttackConcept = 1, Effect = 5 },
        } })"));
    }
    // These are positions in the table above, so the two must be changed together.
    static constexpr int32_t kPush = 1, kBody = 2, kStrongPush = 3, kAttack = 4, kThrow = 5;
};

// An owner has one entry however many rectangles it adds. The first call decides its flags, so
// kFighterBody from the second is dropped, and the call with kNoCollisionSide adds no contact to
// either list.
TEST_F(CollisionPassTest, RegistrationTakesTheFirstFlagsAndSkipsSideTwo) {
    Owner owner;
    Add(owner, kPush, 0, {0, 0, 10, 10}, entry_flag::kKeepOnStage);
    Add(owner, kBody, 0, {0, 0, 10, 10}, entry_flag::kFighterBody);
    Add(owner, kBody, application::kNoCollisionSide, {0, 0, 10, 10});
    ASSERT_EQ(engine.RegisteredEntries().size(), 1u);
    EXPECT_EQ(owner.Entry().flags, entry_flag::kKeepOnStage);
    // Numbers start at 1, because 0 marks an entry that is not registered; EndFrame puts it back
    // to 0 so that the owner can register anew in the next frame.
    EXPECT_EQ(owner.Entry().registrationNumber, 1);
    EXPECT_EQ(engine.Contacts(0, RectCategory::kPush).size(), 1u);
    EXPECT_EQ(engine.Contacts(0, RectCategory::kBody).size(), 2u) << "a push rectangle is a body target too";

    engine.EndFrame();
    EXPECT_EQ(owner.Entry().registrationNumber, 0);
    EXPECT_TRUE(engine.RegisteredEntries().empty());
    EXPECT_TRUE(engine.Contacts(0, RectCategory::kBody).empty());
}

// The owner has to be clamped before its rectangles are moved to stage coordinates. The stage ends
// at 789, so the owner at 800 goes to 789 and its left edge to 789 - 10 = 779; in the other order
// the edge would stay at 790.
TEST_F(CollisionPassTest, TheBoundsPassKeepsOwnersOnStageAndMovesRectanglesToStageCoordinates) {
    Owner outside, below, mirrored;
    outside.position = {800, 50, 0};
    below.position = {0, -3, 0};
    mirrored.position = {100, 0, 0};
    mirrored.mirrored = true;
    Add(outside, kBody, 0, {-10, 0, 20, 40}, entry_flag::kKeepOnStage);
    Add(below, kBody, 0, {0, 0, 10, 10}, entry_flag::kKeepAboveGround);
    Add(mirrored, kBody, 1, {5, 0, 20, 10});
    engine.BoundsPass();
    const auto& side0 = engine.Contacts(0, RectCategory::kBody);
    EXPECT_FLOAT_EQ(outside.Entry().position.x, application::kStageHalfWidth);
    EXPECT_FLOAT_EQ(side0[0].x, 779);
    EXPECT_FLOAT_EQ(side0[0].y, 50);
    EXPECT_FLOAT_EQ(below.Entry().position.y, 0);
    // Mirroring swaps the edges as well as the sign: the box from 5 to 25 becomes -25 to -5, so
    // its left edge comes from x plus width.
    EXPECT_FLOAT_EQ(engine.Contacts(1, RectCategory::kBody)[0].x, 75) << "-5 - 20 + 100";
}

TEST_F(CollisionPassTest, StageClampsMoveBackByTheCorrection) {
    float x = -800;
    // The return value is the correction that was added, not the new position: -800 + 11 = -789.
    EXPECT_FLOAT_EQ(CollisionEngine::ClampToStage(x), 11);
    EXPECT_FLOAT_EQ(x, -789);
    float left = 790, right = 795;
    // A pair moves as one body. Only the right one is outside, by 6, yet both shift by -6, so
    // their distance of 5 is kept.
    EXPECT_FLOAT_EQ(CollisionEngine::ClampPairToStage(left, right), -6);
    EXPECT_FLOAT_EQ(left, 784);
    EXPECT_FLOAT_EQ(right, 789);
}

// In each case the boxes reach 10 to either side and the owners stand 10 apart, so they overlap by
// 10. Equal strengths take 5 each. Near the edge, -787 - 5 = -792 is 3 too far, so both are
// shifted by 3, giving -2 and 8. With strengths 3 and 1 the shares are 2.5 and 7.5, which come out
// as the whole numbers 3 and 8.
TEST_F(CollisionPassTest, PushApartSharesTheOverlapAndKeepsThePairOnStage) {
    const struct {
        const char* what;
        float xA, xB;
        int32_t rectA;
        float pushA, pushB;
    } cases[] = {
        {"equal strengths", -5, 5, kPush, -5, 5},
        {"the left one would end at -792", -787, -777, kPush, -2, 8},
        {"a three times stronger pusher moves a quarter", -5, 5, kStrongPush, -3, 8},
    };
    for (const auto& c : cases) {
        Owner a, b;
        a.position = {c.xA, 0, 0};
        b.position = {c.xB, 0, 0};
        Add(a, c.rectA, 0, {-10, 0, 20, 40}, entry_flag::kKeepOnStage);
        Add(b, kPush, 1, {-10, 0, 20, 40}, entry_flag::kKeepOnStage);
        engine.RunPasses();
        EXPECT_FLOAT_EQ(a.Last().push, c.pushA) << c.what;
        EXPECT_FLOAT_EQ(b.Last().push, c.pushB) << c.what;
    }
}

// Two push rectangles whose reference points meet, both facing one way: the starts, then the side
// of the stage decide who is on the left. (Facing apart, rectangles whose reference points meet
// only touch, and touching does not push.)
TEST_F(CollisionPassTest, ThePushTieBreakUsesStartsThenStageSideThenFacing) {
    // The last case shows the order of the rules: at 10, in the right half, the side of the stage
    // alone would put A on the right, but A started at -50 and B at 50, so the starts decide
    // first. Position 0 counts with the right half.
    const struct {
        const char* what;
        bool mirroredA, mirroredB;
        float startA, startB, at;
        bool aLeft;
    } cases[] = {
        {"same facing, same start, left half", false, false, 0, 0, -5, true},
        {"same facing, same start, at 0", false, false, 0, 0, 0, false},
        {"same facing, same start, right half", true, true, 3, 3, 5, false},
        {"same facing, B started further right", false, false, -50, 50, 10, true},
    };
    for (const auto& c : cases) {
        Owner a, b;
        a.mirrored = c.mirroredA;
        b.mirrored = c.mirroredB;
        a.position = {c.startA, 0, 0};
        b.position = {c.startB, 0, 0};
        // A rectangle from 0 to 20 has its reference point at the owner whichever way it faces.
        Add(a, kPush, 0, {0, 0, 20, 40});
        // The starts are taken when the rectangles are added, so the owners must be moved to their
        // meeting point after both calls and before the passes.
        Add(b, kPush, 1, {0, 0, 20, 40});
        a.position = b.position = {c.at, 0, 0};
        engine.RunPasses();
        // A negative push moves to the left, so its sign tells which side A was given; equal
        // strengths make the two pushes cancel out.
        EXPECT_EQ(a.Last().push < 0, c.aLeft) << c.what;
        EXPECT_FLOAT_EQ(a.Last().push + b.Last().push, 0) << c.what;
    }
}

// Both boxes cover -10 to 10 completely, so only the shared side 0 can be the reason that nothing
// moves.
TEST_F(CollisionPassTest, OnlyOpposingSidesPush) {
    Owner a, b;
    Add(a, kPush, 0, {-10, 0, 20, 40});
    Add(b, kPush, 0, {-10, 0, 20, 40});
    engine.RunPasses();
    EXPECT_FLOAT_EQ(a.Last().push, 0);
    EXPECT_FLOAT_EQ(b.Last().push, 0);
}

// Records the effects it is asked for.
class Effects final : public HitEffectGenerator {
public:
    void Spawn(const int32_t& id, float x, float y, bool mirrored, int32_t flag) override {
        spawned.push_back({id, x, y, mirrored, flag});
    }
    struct Call {
        int32_t id;
        float x, y;
        bool mirrored;
        int32_t flag;
    };
    std::vector<Call> spawned;
};

// The generator lives on the heap so that it can be deleted between two frames. The engine is
// given its weak block and not a plain pointer, which is what lets it notice the deletion.
TEST_F(CollisionPassTest, DeliveryHandsEveryOwnerItsResultAndMakesTheHitEffect) {
    auto effects = std::make_unique<Effects>();
    engine.SetHitEffectGenerator(effects->WeakBlock());
    Owner attacker, struck;
    attacker.Entry().attackSerial = 2;
    struck.position = {10, 0, 0};
    struck.mirrored = true;
    Add(attacker, kAttack, 0, {0, 0, 20, 20});
    // Mirrored, the box from -10 to 10 keeps its extent, and with the owner at 10 it covers 0 to
    // 20, exactly the attacker's box. The effect is expected in the middle of that overlap.
    Add(struck, kBody, 1, {-10, 0, 20, 20});
    engine.RunPasses();
    // The attacker gets a result as well as the one it struck, one each for the frame.
    ASSERT_EQ(attacker.results.size(), 1u);
    ASSERT_EQ(struck.results.size(), 1u);
    EXPECT_EQ(struck.Last().damage, 10);
    ASSERT_EQ(effects->spawned.size(), 1u);
    EXPECT_EQ(effects->spawned[0].id, 5);
    EXPECT_FLOAT_EQ(effects->spawned[0].x, 10) << "the middle of the overlap 0..20";
    EXPECT_FLOAT_EQ(effects->spawned[0].y, 10);
    EXPECT_TRUE(effects->spawned[0].mirrored) << "the struck owner's facing";
    EXPECT_EQ(effects->spawned[0].flag, 1);

    // A deleted generator is not called; the engine finds its block empty.
    effects.reset();
    attacker.Entry().attackSerial = 4;
    Add(attacker, kAttack, 0, {0, 0, 20, 20});
    Add(struck, kBody, 1, {-10, 0, 20, 20});
    engine.RunPasses();
    // The result still arrives although no effect can be made: delivery does not depend on a
    // generator.
    EXPECT_EQ(struck.results.size(), 2u);
    engine.SetHitEffectGenerator(nullptr);
}

// A thrower struck in the same frame makes no effect of its own; the one it threw does.
TEST_F(CollisionPassTest, AnOwnerWhoseLastHitWasAThrowMakesNoHitEffect) {
    // Each owner hits the other in one frame. The throw at 0 to 20 meets the thrown body, mirrored
    // to -10 to 10, and the thrown owner's attack, mirrored to 0 to 20, meets the thrower's body.
    Effects effects;
    engine.SetHitEffectGenerator(effects.WeakBlock());
    Owner thrower, thrown;
    thrower.Entry().attackSerial = thrown.Entry().attackSerial = 2;
    thrown.mirrored = true;
    Add(thrower, kThrow, 0, {0, 0, 20, 20});
    Add(thrower, kBody, 0, {0, 0, 20, 20});
    Add(thrown, kBody, 1, {-10, 0, 20, 20});
    Add(thrown, kAttack, 1, {-20, 0, 20, 20});
    engine.RunPasses();
    EXPECT_TRUE(thrower.Last().flags & hit_flag::kLastHitThrow);
    EXPECT_TRUE(thrower.Last().flags & hit_flag::kStruck);
    // The thrower's entry does hold an effect id, so the effect is withheld at delivery because of
    // the throw flag and not for want of an id.
    EXPECT_EQ(thrower.Entry().hitEffectId, 5);
    ASSERT_EQ(effects.spawned.size(), 1u);
    // Only the thrown owner is mirrored, so the facing identifies whose effect was made.
    EXPECT_TRUE(effects.spawned[0].mirrored) << "only the thrown owner's effect";
    // The engine belongs to the fixture and outlives this local generator, so it is detached
    // first.
    engine.SetHitEffectGenerator(nullptr);
}

// A sensor names the side it watches, its box in the owner's frame, the id to report and a filter.
// The third watches side 0, where no attack is added, so id 9 must stay silent in both frames.
TEST_F(CollisionPassTest, SensorsHearAttacksOfTheWatchedSideThroughTheirFilter) {
    Owner watcher, body, missile;
    watcher.position = {100, 0, 0};
    watcher.mirrored = true;
    // Mirrored, the sensor covers 80..100; the attacks stand at 90.
    watcher.Entry().sensors = {{1, 0, 0, 20, 20, 7, application::CollisionSensor::kFighterBodyAttacks},
                               {1, 0, 0, 20, 20, 8, application::CollisionSensor::kOtherAttacks},
                               {0, 0, 0, 20, 20, 9, 0}};
    body.position = missile.position = {90, 0, 0};
    // Registration lasts one frame, so the watcher adds its body again before each run.
    Add(watcher, kBody, 0, {0, 0, 10, 10});
    // The entry flag alone separates the two frames: with kFighterBody the attack is heard by
    // sensor 7, and the unflagged one below, at the same place, by sensor 8.
    Add(body, kAttack, 1, {0, 0, 5, 5}, entry_flag::kFighterBody);
    engine.RunPasses();
    EXPECT_EQ(watcher.sensorHits, std::vector<int32_t>{7});

    // The owner collects hits across frames, so the first one is removed before the second frame
    // is judged.
    watcher.sensorHits.clear();
    Add(watcher, kBody, 0, {0, 0, 10, 10});
    Add(missile, kAttack, 1, {0, 0, 5, 5});
    engine.RunPasses();
    EXPECT_EQ(watcher.sensorHits, std::vector<int32_t>{8});
}

// Draws what it is given.
class Display final : public application::CollisionDebugDisplay {
public:
    void AddRect(float, float, float, float, int32_t kind) override { kinds.push_back(kind); }
    void AddPoint(float x, float) override { points.push_back(x); }
    std::vector<int32_t> kinds;
    std::vector<float> points;
};

// The first frame runs with a display attached but both switches off and must draw nothing; the
// second repeats it with them on.
TEST_F(CollisionPassTest, TheDebugDisplayShowsRectanglesByCategoryAndPositionsByTheirSwitches) {
    Display display;
    engine.SetDebugDisplay(&display);
    application::CheatFlags& flags = application::CheatFlags::Instance();
    Owner a, b;
    b.position = {40, 0, 0};
    const auto frame = [&] {
        Add(a, kPush, 0, {0, 0, 10, 10});
        Add(b, kAttack, 1, {0, 0, 10, 10});
        engine.RunPasses();
    };
    frame();
    EXPECT_TRUE(display.kinds.empty());
    EXPECT_TRUE(display.points.empty());

    flags.Set(0, 3, true);
    flags.Set(0, 4, true);
    frame();
    // The flags are one instance for the whole process, so leaving them on would change later
    // tests.
    flags.Set(0, 3, false);
    flags.Set(0, 4, false);
    // The engine keeps the display until told otherwise, and this one is local to the test.
    engine.SetDebugDisplay(nullptr);
    // Two rectangles give three entries, as the push rectangle is drawn once for each category
    // list it stands in. That there are no more also shows that the first frame's contacts were
    // cleared.
    EXPECT_EQ(display.kinds, (std::vector<int32_t>{0, 3, 1})) << "side 0's push (also a body), then side 1's attack";
    EXPECT_EQ(display.points, (std::vector<float>{0, 40}));
}

TEST_F(CollisionPassTest, AnOwnerGoneMidFrameIsSkipped) {
    auto gone = std::make_unique<Owner>();
    Owner other;
    gone->Entry().attackSerial = 2;
    Add(*gone, kAttack, 0, {0, 0, 20, 20});
    Add(other, kBody, 1, {0, 0, 20, 20});
    // The owner goes after registering and before the passes, so the engine still holds its entry
    // and its attack, and has to notice that nobody stands behind them.
    gone.reset();
    engine.RunPasses();
    // The survivor still gets its result, an empty one, even though the attack's box lies exactly
    // on its body.
    ASSERT_EQ(other.results.size(), 1u);
    EXPECT_EQ(other.Last().flags, 0u) << "an attack without an owner hits nothing";
}

}  // namespace
}  // namespace collision_test
