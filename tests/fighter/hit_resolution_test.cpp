// Hit resolution: one attack rectangle on one target rectangle (damage, chip, guard, flags, hit
// stop and slow motion, combo limit, knock-back), the judgement table read either way round with
// the auto-guard retry, clashes, throw protection, and attack serials that let an attack hit a
// target only once.
#include <gtest/gtest.h>

#include <string>

#include "collision_fixture.h"
#include "fighter/hit_resolution.h"

namespace collision_test {
namespace {

namespace hit_flag = application::hit_flag;

// Rectangle 1 is the attack, 2 the target; each case adds its own parameters.
struct HitCase {
    const char* what;
    const char* attack;  // extra fields of the attack rectangle (RectHint 3, RectType 5, AttackConcept 1)
    const char* target;  // extra fields of the target (RectHint 1, RectType 4, AttackCore 1, HitStopCore 1)
    // Damage read from the target's result. It is 0 where the attack only touches, as when a guard
    // stops it.
    int32_t damage;
    uint32_t attackerFlags;
    uint32_t targetFlags;
    int32_t attackerStop;
    // Checked against both hitStop and struckHitStop of the target, so a case cannot expect the
    // two to differ.
    int32_t targetStop;
    // One number for both sides: the test expects the attacker and the target to be slowed by the
    // same amount.
    int32_t hitSlow;
};

// Each HitCase row runs as its own test on a fresh CollisionTest fixture, so no hit serial or
// rectangle table carries over from one row to the next.
class ResolveHitTest : public CollisionTest, public testing::WithParamInterface<HitCase> {};

// Builds a two-rectangle table from the row, lets the two overlap completely and compares both
// owners' results. The row's extra fields are pasted after the defaults and may repeat a key, as
// "RectHint = 4" does. The expected values hold only if the later value wins, so the extras must
// stay last.
TEST_P(ResolveHitTest, OneAttackOnOneTarget) {
    const HitCase& c = GetParam();
    ASSERT_TRUE(ReadRects(std::string("{ common = {\n{ RectHint = 3, RectType = 5, AttackConcept = 1, ") + c.attack +
                          " },\n{ RectHint = 1, RectType = 4, AttackCore = 1, HitStopCore = 1, " + c.target +
                          " } } }"));
    Owner attacker, target;
    // The serial identifies this swing. A struck target remembers it in lastHitSerial, which is
    // how a repeated hit is refused.
    attacker.Entry().attackSerial = 2;
    Add(attacker, 1, 0, {0, 0, 20, 20});
    Add(target, 2, 1, {0, 0, 20, 20});
    engine.RunPasses();
    // The results are copied after RunPasses, which is what fills them in; reading Last() earlier
    // would not see this hit.
    const CollisionResult a = attacker.Last();
    const CollisionResult d = target.Last();
    EXPECT_EQ(d.damage, c.damage);
    // The whole flag word is compared, not single bits, so a row must list each flag it expects
    // and a stray one fails the test.
    EXPECT_EQ(a.flags, c.attackerFlags) << std::hex << a.flags;
    EXPECT_EQ(d.flags, c.targetFlags) << std::hex << d.flags;
    EXPECT_EQ(a.hitStop, c.attackerStop);
    EXPECT_EQ(d.hitStop, c.targetStop);
    EXPECT_EQ(d.struckHitStop, c.targetStop);
    EXPECT_EQ(a.hitSlow, c.hitSlow);
    EXPECT_EQ(d.hitSlow, c.hitSlow);
}

// The suffix A marks flags expected on the attacker, D those on the target. kHitA is contact with
// damage, while kTouchA is contact that dealt 0, for example Attack = 0.5 or AttackCore = 0.
constexpr uint32_t kHitA = hit_flag::kConnected | hit_flag::kDealtDamage;
constexpr uint32_t kTouchA = hit_flag::kConnected;
constexpr uint32_t kGuardA = hit_flag::kConnected | hit_flag::kMetGuard;
// A plain body hit counts for the combo even when its damage is 0; throws and RectHint 9 attacks
// are the rows that expect kStruck without kComboHit.
constexpr uint32_t kBodyD = hit_flag::kStruck | hit_flag::kComboHit;
constexpr uint32_t kGuardD = hit_flag::kStruck | hit_flag::kGuarded;

// After the two field strings the columns are damage, attacker flags, target flags, attacker stop,
// target stop and slow motion. Worked values: a chip of Attack 30 gives 30 / 6 = 5, and HitStop 10
// on a body gives 10 for the attacker and 10 + 2 = 12 for the target. The AttackConcept 3 row
// keeps its full damage of 10 and only adds kCannotKill.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveHitTest,
    testing::Values(
        HitCase{"Attack 1 with AttackCore 1 deals the least damage", "Attack = 1", "", 4, kHitA, kBodyD, 0, 0, 0},
        HitCase{"Attack 0.5 deals none", "Attack = 0.5", "", 0, kTouchA, kBodyD, 0, 0, 0},
        HitCase{"AttackCore 0 takes none", "Attack = 30", "AttackCore = 0", 0, kTouchA, kBodyD, 0, 0, 0},
        HitCase{"AttackConcept 2 chips a guard for a sixth", "Attack = 30, AttackConcept = 2",
                "RectHint = 2, RectType = 4", 5, kHitA | hit_flag::kMetGuard, hit_flag::kStruck | hit_flag::kChip, 0,
                0, 0},
        HitCase{"AttackConcept 2 does not chip a RectHint 6 guard", "Attack = 30, AttackConcept = 2",
                "RectHint = 6, RectType = 4", 0, kGuardA, kGuardD | hit_flag::kGuardedHint6, 0, 0, 0},
        HitCase{"AttackConcept 2 does not chip a RectHint 11 guard", "Attack = 30, AttackConcept = 2",
                "RectHint = 11, RectType = 4", 0, kGuardA, kGuardD | hit_flag::kGuardedHint11, 0, 0, 0},
        HitCase{"AttackConcept 1 is stopped by a guard", "Attack = 30", "RectHint = 2, RectType = 4", 0, kGuardA,
                kGuardD, 0, 0, 0},
        HitCase{"AttackConcept 3 cannot kill", "Attack = 10, AttackConcept = 3", "", 10, kHitA,
                kBodyD | hit_flag::kCannotKill, 0, 0, 0},
        HitCase{"AttackConcept 0 deals nothing", "Attack = 30, AttackConcept = 0", "", 0, kTouchA, kBodyD, 0, 0, 0},
        HitCase{"RectHint 3 on a body holds the struck side two frames longer", "HitStop = 10", "", 0, kTouchA,
                kBodyD, 10, 12, 0},
        HitCase{"HitSlow on a body slows both and stops neither", "HitStop = 10, HitSlow = 20", "", 0, kTouchA,
                kBodyD, 0, 0, 20},
        HitCase{"HitSlow on a guard stops both instead", "HitStop = 10, HitSlow = 20", "RectHint = 2, RectType = 4",
                0, kGuardA, kGuardD, 10, 10, 0},
        HitCase{"a throw marks both and counts no combo hit", "RectHint = 4", "", 0,
                kTouchA | hit_flag::kThrow | hit_flag::kLastHitThrow, hit_flag::kStruck | hit_flag::kThrow, 0, 0, 0},
        HitCase{"a RectHint 5 throw marks both too", "RectHint = 5", "", 0,
                kTouchA | hit_flag::kThrow | hit_flag::kLastHitThrow, hit_flag::kStruck | hit_flag::kThrow, 0, 0, 0},
        HitCase{"RectHint 9 counts no combo hit", "RectHint = 9", "", 0, kTouchA, hit_flag::kStruck, 0, 0, 0},
        HitCase{"a push rectangle (RectHint 0) is a body that counts combo hits", "", "RectHint = 0", 0, kTouchA,
                kBodyD, 0, 0, 0},
        HitCase{"RectType 0 never hits", "RectType = 0, Attack = 30", "", 0, 0, 0, 0, 0, 0},
        HitCase{"GaugeParam 3 marks both", "GaugeParam = 3", "", 0, kTouchA | hit_flag::kNoGaugeGain,
                kBodyD | hit_flag::kNoGaugeGain, 0, 0, 0}));

// A RectHint 6 guard stops the attacker a frame longer than the guard, a RectHint 11 guard does
// not; against either, only a fighter body's attack stops anyone, and neither takes knock-back.
TEST_F(CollisionTest, AGuardOfRectHint6HoldsTheAttackerOneFrameLongerOnlyForAFighterBody) {
    // HitBack = 8 is set on the attack so that the zero knock-back expected below comes from the
    // guard and not from an attack without any.
    ASSERT_TRUE(ReadRects(R"({ common = {
        { RectHint = 3, RectType = 5, AttackConcept = 1, HitStop = 10, HitBack = 8 },
        { RectHint = 6, RectType = 2, HitStopCore = 1 },
        { RectHint = 11, RectType = 2, HitStopCore = 1 },
    } })"));
    // With HitStop 10 the RectHint 6 guard expects 10 + 1 = 11 for the attacker and the RectHint
    // 11 guard a plain 10.
    const struct {
        int32_t rect;
        uint32_t flag;
        int32_t attackerStop;  // against a fighter body's attack
    } guards[] = {{2, hit_flag::kGuardedHint6, 11}, {3, hit_flag::kGuardedHint11, 10}};
    for (const auto& g : guards) {
        for (const bool body : {false, true}) {
            // New owners for each combination: a target kept from the previous round would still
            // hold serial 2 and refuse the attack.
            Owner attacker, target;
            attacker.Entry().attackSerial = 2;
            Add(attacker, 1, 0, {0, 0, 20, 20}, body ? application::entry_flag::kFighterBody : 0);
            Add(target, g.rect, 1, {0, 0, 20, 20});
            engine.RunPasses();
            // Masks both guard flags, so the check also fails if a guard raises the other kind's
            // flag.
            const uint32_t guarded = hit_flag::kGuardedHint6 | hit_flag::kGuardedHint11;
            EXPECT_EQ(target.Last().flags & guarded, g.flag) << g.rect;
            EXPECT_EQ(attacker.Last().hitStop, body ? g.attackerStop : 0) << g.rect;
            EXPECT_EQ(target.Last().hitStop, body ? 10 : 0) << g.rect;
            EXPECT_FLOAT_EQ(target.Last().knockBack, 0) << "guard " << g.rect << " takes no knock-back";
            // The reaction is expected with and without the fighter body flag: losing the hit stop
            // does not mean that the guard was missed.
            EXPECT_EQ(target.Last().reaction, 20);
        }
    }
}

// Throw protection: an entry with flag 0x4 is out of reach of RectHint 5 attacks, one with 0x8 of
// RectHint 4 and 5 attacks; other attacks reach both.
TEST_F(CollisionTest, ThrowProtectionKeepsOnlyThrowAttacksAway) {
    ASSERT_TRUE(ReadRects(R"({ common = {
        { RectHint = 3, RectType = 5, AttackConcept = 1 },
        { RectHint = 4, RectType = 5, AttackConcept = 1 },
        { RectHint = 5, RectType = 5, AttackConcept = 1 },
        { RectHint = 1, RectType = 4 },
    } })"));
    using application::entry_flag::kNoHint4Or5;
    using application::entry_flag::kNoHint5;
    // The last row is the control: a RectHint 5 attack does reach a target without protection, so
    // the false rows are due to the flag and not to the rectangles.
    const struct {
        int32_t attack;  // rectangle number 1..3: RectHint 3, 4, 5
        uint32_t protection;
        bool reaches;
    } cases[] = {
        {1, kNoHint5, true},     {2, kNoHint5, true},     {3, kNoHint5, false}, {1, kNoHint4Or5, true},
        {2, kNoHint4Or5, false}, {3, kNoHint4Or5, false}, {3, 0, true},
    };
    for (const auto& c : cases) {
        Owner attacker, target;
        attacker.Entry().attackSerial = 2;
        Add(attacker, c.attack, 0, {0, 0, 20, 20});
        // The protection flag belongs to the target's entry; the attacker is added without flags.
        Add(target, 4, 1, {0, 0, 20, 20}, c.protection);
        engine.RunPasses();
        // Only kStruck is tested, because throws that land carry further flags which differ from
        // those of an ordinary hit.
        EXPECT_EQ((target.Last().flags & hit_flag::kStruck) != 0, c.reaches) << c.attack << " " << c.protection;
    }
}

// Shares one rectangle set among the tests below. Tests that need their own judge table replace it
// with BuildFromText and then use plain rectangle numbers instead of the constants.
class HitTableTest : public CollisionTest {
protected:
    void SetUp() override {
        // An override hides the base SetUp from gtest, so it has to be called by hand, before the
        // rectangles are read.
        CollisionTest::SetUp();
        // 1 attack, 2 body, 3 standing guard, 4 a judge rectangle, 5 a hard attack, 6 a soft one.
        ASSERT_TRUE(ReadRects(R"({ common = {
            { RectHint = 3, RectType = 5, Attack = 20, AttackConcept = 1, HitBack = 6, HitBackPattern = 1,
              ComboLimitRate = 3, guard_crash = 7, stun = 9, Score = 50 },
            { RectHint = 1, RectType = 4, AttackCore = 1 },
            { RectHint = 2, RectType = 2, AttackCore = 1 },
            { RectHint = 8, RectType = 5 },
            { RectHint = 3, RectType = 5, AttackHard = 3, ComboLimitRate = 5 },
            { RectHint = 3, RectType = 5, AttackHard = -5 },
        } })"));
    }
    // One-based positions in the list above; inserting or reordering a rectangle there means
    // renumbering these.
    static constexpr int32_t kAttack = 1, kBody = 2, kGuard = 3, kJudge = 4, kHard = 5, kSoft = 6;
};

// The row is the side's own RectType and the column the other's. The body (4) meeting the attack
// (5) reads [4][5] and gets 10, while the attacker reads [5][4] and gets 0.
TEST_F(HitTableTest, TheStruckSideDecidesByItsOwnRowOfTheJudgeTable) {
    Owner attacker, target;
    attacker.Entry().attackSerial = 2;
    Add(attacker, kAttack, 0, {0, 0, 20, 20});
    Add(target, kBody, 1, {0, 0, 20, 20});
    engine.RunPasses();
    EXPECT_EQ(target.Last().reaction, 10) << "judge_table[4][5]";
    EXPECT_EQ(attacker.Last().reaction, 0) << "judge_table[5][4] is empty";
    EXPECT_EQ(target.Last().damage, 20);
    EXPECT_EQ(target.Last().stun, 9);
    // The attack has guard_crash = 7, but a body takes only the stun; a guard takes the reverse,
    // as the guard-first test below shows.
    EXPECT_EQ(target.Last().guardCrash, 0);
    EXPECT_EQ(target.Last().comboLimit, 3);
    // Score and attackTotal are credited to the attacker's result, unlike damage and stun, which
    // go to the target's.
    EXPECT_EQ(attacker.Last().score, 50);
    EXPECT_EQ(attacker.Last().attackTotal, 20);
    EXPECT_EQ(target.Entry().hitEffectId, 7) << "the judgement's effect when the attack names none";
    EXPECT_FLOAT_EQ(target.Last().knockBack, 6);
}

TEST_F(HitTableTest, KnockBackPointsAwayFromAMirroredAttacker) {
    Owner attacker, target;
    attacker.mirrored = true;
    attacker.Entry().attackSerial = 2;
    // The box is given from -20 for the mirrored owner; the two must still meet, or there would be
    // no knock-back to check.
    Add(attacker, kAttack, 0, {-20, 0, 20, 20});
    Add(target, kBody, 1, {0, 0, 20, 20});
    engine.RunPasses();
    EXPECT_FLOAT_EQ(target.Last().knockBack, -6);
    EXPECT_FALSE(target.Last().knockBackReversed) << "facings differ and the knock-back is positive";
}

TEST_F(HitTableTest, AnAutoGuardingOwnerIsJudgedInItsOtherStance) {
    // Only the crouching guard takes the attack; an owner guarding by itself is tried as one.
    ASSERT_TRUE(engine.BuildFromText(R"(
judge_table = { { NAME = "立ちガード" }, { NAME = "屈みガード", [3] = { 21, 0, 0 } }, { NAME = "攻撃" } }
rect_param = { common = {
    { RectHint = 3, RectType = 3, Attack = 20, AttackConcept = 1 },
    { RectHint = 2, RectType = 1, AttackCore = 1 },
} })"));
    // The target's RectType is 1 and the attack's is 3. Entry [1][3] is missing, so without
    // auto-guard the reaction is 0 and nothing is guarded. With it, row 2 is tried as well, and
    // [2][3] gives 21 and kGuarded.
    for (const bool autoGuard : {false, true}) {
        Owner attacker, target;
        target.autoGuard = autoGuard;
        attacker.Entry().attackSerial = 2;
        Add(attacker, 1, 0, {0, 0, 20, 20});
        Add(target, 2, 1, {0, 0, 20, 20});
        engine.RunPasses();
        EXPECT_EQ(target.Last().reaction, autoGuard ? 21 : 0);
        EXPECT_EQ(target.Last().flags & hit_flag::kGuarded, autoGuard ? hit_flag::kGuarded : 0u);
    }
}

// The watcher's RectType 3 reads [3][1] = 9 for the first target rectangle and [3][2] = 4 for the
// second, and keeps 4. It is given no attackSerial, unlike the attackers in the other tests.
TEST_F(HitTableTest, AJudgeRectangleKeepsTheSmallestReactionItMeets) {
    ASSERT_TRUE(engine.BuildFromText(R"(
judge_table = { { NAME = "a" }, { NAME = "b" }, { [1] = { 9 }, [2] = { 4 } } }
rect_param = { common = { { RectHint = 1, RectType = 1 }, { RectHint = 0, RectType = 2 }, { RectHint = 8, RectType = 3 } } }
)"));
    Owner watcher, target;
    Add(watcher, 3, 0, {0, 0, 20, 20});
    Add(target, 1, 1, {0, 0, 20, 20});
    Add(target, 2, 1, {0, 0, 20, 20});
    engine.RunPasses();
    EXPECT_EQ(watcher.Last().reaction, 4);
    EXPECT_EQ(target.Last().flags, 0u) << "judging touches nothing of the target";
}

TEST_F(HitTableTest, AGuardMetFirstKeepsTheSameAttackOffTheBody) {
    Owner attacker, target;
    attacker.Entry().attackSerial = 2;
    Add(attacker, kAttack, 0, {0, 0, 20, 20});
    // The guard is added before the body, and this order is what the test is about. Contact with
    // the guard stores serial 2 on the target, so the body rectangle then refuses the same attack.
    Add(target, kGuard, 1, {0, 0, 20, 20});
    Add(target, kBody, 1, {0, 0, 20, 20});
    engine.RunPasses();
    EXPECT_EQ(target.Last().reaction, 20) << "the guard's reaction";
    EXPECT_EQ(target.Last().damage, 0);
    EXPECT_EQ(target.Last().guardCrash, 7);
    EXPECT_EQ(target.Last().stun, 0);
    // HitBack 6 is scaled by the coefficient of the attack's HitBackPattern, which is 1. The
    // engine is asked for it, so the test does not depend on its value.
    EXPECT_FLOAT_EQ(target.Last().knockBack, 6 * engine.HitBackCoefficient(1));
    EXPECT_EQ(target.Entry().lastHitSerial, 2);
}

TEST_F(HitTableTest, AnAttackHitsATargetOnceAndANewSerialHitsAgain) {
    Owner first, second, target;
    // Two owners share one serial on purpose: the target compares serials, not attackers, so it
    // takes 20 and not 40.
    first.Entry().attackSerial = second.Entry().attackSerial = 2;
    Add(first, kAttack, 0, {0, 0, 20, 20});
    Add(second, kAttack, 0, {0, 0, 20, 20});
    Add(target, kBody, 1, {0, 0, 20, 20});
    engine.RunPasses();
    EXPECT_EQ(target.Last().damage, 20) << "the second attack of the same serial does not land";
    EXPECT_FALSE(second.Last().flags & hit_flag::kConnected);

    // Rectangles are added again before each RunPasses, while the target's lastHitSerial stays 2
    // between passes and blocks the repeat.
    Add(first, kAttack, 0, {0, 0, 20, 20});
    Add(target, kBody, 1, {0, 0, 20, 20});
    engine.RunPasses();
    EXPECT_EQ(target.Last().damage, 0) << "nor the same attack a frame later";

    // The timer is a shared instance, so its count may depend on earlier tests. The checks
    // therefore ask only for an even serial above 2, not for an exact number.
    application::AgingTimer& timer = application::AgingTimer::Instance();
    timer.OnRendererEvent(application::kAfterDraw);
    timer.OnRendererEvent(application::kAfterDraw);
    application::AgingTimer::NewAttackSerial(first.Entry().attackSerial);
    EXPECT_EQ(first.Entry().attackSerial % 2, 0);
    // An assertion that ends the test, since with the old serial the hit below would be refused
    // for a different reason.
    ASSERT_GT(first.Entry().attackSerial, 2);
    Add(first, kAttack, 0, {0, 0, 20, 20});
    Add(target, kBody, 1, {0, 0, 20, 20});
    engine.RunPasses();
    EXPECT_EQ(target.Last().damage, 20);
}

// Strength is compared by size without the sign: AttackHard 3 loses to -5, which counts as 5. The
// sign only protects its owner from being cancelled, so the rectangle called kHard is the one that
// loses.
TEST_F(HitTableTest, AClashCancelsTheWeakerNonNegativeAttack) {
    Owner hard, soft;
    hard.Entry().attackSerial = soft.Entry().attackSerial = 2;
    Add(hard, kHard, 0, {0, 0, 20, 20});
    Add(soft, kSoft, 1, {0, 0, 20, 20});
    engine.RunPasses();
    // Cancelling shows as the entry's serial being replaced by kNoSerial, which is why both owners
    // start with a real serial.
    EXPECT_EQ(hard.Entry().attackSerial, application::CollisionEntry::kNoSerial) << "3 < 5 and 3 >= 0";
    EXPECT_EQ(soft.Entry().attackSerial, 2) << "-5 is negative and is never cancelled";
}

}  // namespace
}  // namespace collision_test
