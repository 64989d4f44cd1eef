// The collision engine: how fighters and projectiles touch. Every battle frame each owner
// (a fighter body, a projectile) registers the rectangles of its current animation frame through
// its CollisionReactor; the battle node then runs the passes in their fixed order: keep bodies on
// the stage, push bodies apart, the four hit passes (judgements, clashes, guards, bodies), hand
// every owner its result record and the hit effects, notify sensor rectangles, feed the debug
// display and forget the frame. What a rectangle is and how it reacts comes from the collision
// table "fighter/collision_table.lua" (`rect_param` by bank name with a shared "common" bank, and
// `judge_table`), read once into the main Lua state under a protected call: a broken table leaves
// the engine without banks (nothing collides) and the log says why.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/math_util.h"
#include "base/ref_countable.h"
#include "debug/collision_debug_display.h"
#include "fighter/objects/anim_obj_hook.h"
#include "fighter/objects/collision_bank_table.h"
#include "script/lua_state.h"

namespace application {

// The stage runs from -kStageHalfWidth to kStageHalfWidth along x.
inline constexpr float kStageHalfWidth = 789.0f;

// Bits of CollisionResult::flags. "A" is the attacking entry, "D" the touched one.
namespace hit_flag {
inline constexpr uint32_t kNoGaugeGain = 0x1;       // GaugeParam of the hit (A, D or both)
inline constexpr uint32_t kDealtDamage = 0x2;       // A: the hit did damage
inline constexpr uint32_t kMetGuard = 0x4;          // A: the hit met a guard rectangle
inline constexpr uint32_t kConnected = 0x8;         // A: any accepted hit
inline constexpr uint32_t kCannotKill = 0x10;       // D: damaging hit with AttackConcept 3
inline constexpr uint32_t kChip = 0x20;             // D: guarded, with damage
inline constexpr uint32_t kGuarded = 0x40;          // D: guarded, no damage
inline constexpr uint32_t kStruck = 0x80;           // D: hit connected
inline constexpr uint32_t kByFighterBody = 0x100;   // D: the hitting entry is a fighter body
inline constexpr uint32_t kFreeze = 0x200;          // D: the hitting entry freezes what it hits
inline constexpr uint32_t kThrow = 0x400;           // A and D: RectHint 4 or 5 involved
inline constexpr uint32_t kLastHitThrow = 0x800;    // A: its last hit of the frame was a throw
inline constexpr uint32_t kComboHit = 0x1000;       // D: a body or push rectangle was hit
inline constexpr uint32_t kGuardedHint6 = 0x2000;   // D: guarded with a RectHint 6 rectangle
inline constexpr uint32_t kGuardedHint11 = 0x4000;  // D: guarded with a RectHint 11 rectangle
inline constexpr uint32_t kHitFighterBody = 0x8000; // A: the struck entry is a fighter body
}  // namespace hit_flag

// Bits of the entry flags an owner registers with.
namespace entry_flag {
inline constexpr uint32_t kKeepOnStage = 0x1;      // x stays inside the stage
inline constexpr uint32_t kKeepAboveGround = 0x2;  // y stays at or above 0
inline constexpr uint32_t kNoHint5 = 0x4;          // RectHint 5 attacks do not reach the entry
inline constexpr uint32_t kNoHint4Or5 = 0x8;       // RectHint 4 and 5 attacks do not reach it
inline constexpr uint32_t kFighterBody = 0x10;
inline constexpr uint32_t kFreezes = 0x20;  // its hits freeze the struck owner
}  // namespace entry_flag

// The contact categories (the engine's contact lists); kNone registers nothing.
enum class RectCategory : int32_t { kPush = 0, kAttack = 1, kGuard = 2, kBody = 3, kJudge = 4, kNone = 5 };
inline constexpr int kCategoryCount = 5;
inline constexpr int kSideCount = 2;
// The collision group of an object that belongs to no side.
inline constexpr int32_t kNoCollisionSide = 2;

// What one frame's contacts did to one entry; cleared by the bounds pass, handed to the owner by
// the delivery pass.
struct CollisionResult {
    uint32_t flags = 0;
    int32_t damage = 0;
    int32_t hitStop = 0;
    int32_t struckHitStop = 0;
    int32_t attackTotal = 0;
    int32_t hitSlow = 0;
    int32_t stun = 0;
    int32_t guardCrash = 0;
    float knockBack = 0;
    float push = 0;
    int32_t reaction = 0;  // a judgement's first value, 0 = none
    int32_t rectType = 0;
    int32_t attackAttribute = 0;
    int32_t attackKind = 0;
    uint32_t attackClass = 0;
    int32_t score = 0;
    bool grounded = false;
    bool knockBackReversed = false;
    int32_t comboLimit = 0;
    int32_t attackNumber = -1;  // -1 = none
};

// A rectangle an owner wants watched for attacks of one side.
struct CollisionSensor {
    static constexpr int32_t kFighterBodyAttacks = 1;
    static constexpr int32_t kOtherAttacks = 2;

    int32_t side = 0;
    float x = 0, y = 0, width = 0, height = 0;  // owner's local frame
    int32_t id = 0;
    int32_t filter = 0;  // kFighterBodyAttacks, kOtherAttacks, anything else: all
};

class CollisionReactor;

// The per-object collision state that a reactor owns and registers each frame.
class CollisionEntry : public vorlin::VrRefCountable<CollisionEntry, vorlin::VrPlainInt> {
public:
    // Odd serials mean "no attack"; new attacks take even serials from the aging timer.
    static constexpr int32_t kNoSerial = 1;

    CollisionReactor* owner = nullptr;
    CollisionResult result;
    uint32_t flags = 0;
    int32_t registrationNumber = 0;  // 1-based order in this frame; 0 = not registered
    std::vector<CollisionSensor> sensors;
    int32_t attackSerial = kNoSerial;
    int32_t lastHitSerial = kNoSerial;
    vorlin::Vec3 startPosition{0, 0, 0};
    vorlin::Vec3 position{0, 0, 0};
    vorlin::Vec3 hitEffectPosition{0, 0, 0};
    int32_t hitEffectId = 0;
    bool mirrored = false;
    bool autoGuard = false;
};
using CollisionEntryPtr = vorlin::VrRefCountablePtr<CollisionEntry>;

// The interface of every owner of an entry. The entry outlives its owner while the engine still
// lists it; the owner's destruction clears the entry's owner.
class CollisionReactor {
public:
    CollisionReactor();
    virtual ~CollisionReactor();
    CollisionReactor(const CollisionReactor&) = delete;
    CollisionReactor& operator=(const CollisionReactor&) = delete;

    virtual void ReceiveResult(const CollisionResult& result) = 0;
    virtual vorlin::Vec3 GetPosition() const = 0;
    virtual bool IsMirrored() const = 0;
    virtual bool IsAutoGuarding() const = 0;
    virtual void OnSensorHit(int32_t /*sensorId*/) {}

    CollisionEntry& Entry() const { return *entry_; }

private:
    CollisionEntryPtr entry_;
};

// Where hit effects are made: the shared effect generator. The engine reaches it only through
// its weak block, so a deleted generator is never called.
class HitEffectGenerator {
public:
    HitEffectGenerator();
    virtual ~HitEffectGenerator();
    HitEffectGenerator(const HitEffectGenerator&) = delete;
    HitEffectGenerator& operator=(const HitEffectGenerator&) = delete;

    virtual void Spawn(const int32_t& effectId, float x, float y, bool mirrored, int32_t flag) = 0;
    vorlin::VrWeakBlock<HitEffectGenerator>* WeakBlock() const { return block_; }

private:
    vorlin::VrWeakBlock<HitEffectGenerator>* block_;
};

// One registered rectangle of one frame.
struct CollisionContact {
    CollisionEntryPtr entry;
    float x = 0, y = 0, width = 0, height = 0;  // owner's local frame, stage frame after the bounds pass
    CollisionRectRef rect;
    int32_t side = 0;
    uint32_t attackClass = 0;
    float attackRate = 1;
    float defenceRate = 1;
    int32_t attackNumber = 0;
};

// The hit parameters of a rectangle, by the codes GetRectParam takes.
enum class RectParam : int32_t {
    kAttack = 1,
    kAttackCore,
    kHitBack,
    kHitStop,
    kHitStopCore,
    kPushCore,
    kPushedCore,
    kAttackHard,
    kAttackConcept,
    kAttackAttribute,
    kAttackKind,
    kGaugeParam,
    kRectType,
    kGuardCrash,
    kStun,
    kHitSlow,
    kScore,
    kEffect,
    kComboLimitRate,
    kHitBackPattern,
};
inline constexpr int32_t kRectParamCount = 20;

// One bank of the collision table: its name, its parameter rows by rectangle number (row 0 stays
// empty) and the RectHint of each.
struct CollisionBankRecord {
    using ParamRow = std::array<float, kRectParamCount + 1>;

    std::string name;
    int luaRef = -2;
    std::vector<int32_t> rectHints;  // n + 1 elements
    std::vector<ParamRow> params;    // n + 1 rows, indexed by RectParam code
};

// The three values of a judgement: the reaction, the hit effect and where it appears.
struct Judgement {
    int32_t reaction = 0;
    int32_t effect = 0;
    int32_t placement = 0;  // 1: at the struck owner's position, else at the hit point
};

class CollisionEngine final : public CollisionBankTable {
public:
    static constexpr const char* kTableFile = "fighter/collision_table.lua";
    static constexpr const char* kCommonBank = "common";

    // The process-wide engine, built on first use; it answers the object banks' table questions.
    static CollisionEngine& Instance();

    CollisionEngine();
    ~CollisionEngine() override;
    CollisionEngine(const CollisionEngine&) = delete;
    CollisionEngine& operator=(const CollisionEngine&) = delete;

    // The first call takes the main Lua state, reads the hit-back coefficients and starts loading
    // the table file. True once the load has started (now or earlier).
    bool StartLoading();
    // Takes the Lua state that the table will be read into (what StartLoading does first).
    void Attach(vorlin::VrRefCountablePtr<LuaState> state);
    // Reads the table file's text. On any error (the chunk does not load or run, `rect_param` or
    // `judge_table` is not a table, no "common" bank) the engine keeps no banks, the log says
    // why, and the answer is false.
    bool BuildFromText(std::string_view contents);
    bool IsTableRead() const { return tableRead_; }

    // CollisionBankTable: the table counts as built once a read was tried.
    bool IsBuilt() const override { return tableRead_; }
    int32_t BankTableIndex(std::string_view bankName) const override;

    // Rectangle lookups; a reference names nothing when its number is 0, its bank index is not a
    // bank, or its number lies beyond the common bank and its own.
    const CollisionBankRecord* FindRect(const CollisionRectRef& rect, uint32_t* index) const;
    int32_t GetRectHint(const CollisionRectRef& rect) const;  // -1 for none
    RectCategory GetRectCategory(const CollisionRectRef& rect) const;
    // A hit parameter by code; 0 when missing or for a code outside 1..20.
    float GetRectParam(const CollisionRectRef& rect, int32_t code) const;
    float GetRectParam(const CollisionRectRef& rect, RectParam code) const {
        return GetRectParam(rect, static_cast<int32_t>(code));
    }
    bool IsHint0(const CollisionRectRef& rect) const;
    bool IsHint1(const CollisionRectRef& rect) const;
    bool IsGuardHint(const CollisionRectRef& rect) const;
    bool IsHint3Or9(const CollisionRectRef& rect) const;
    bool IsHint4Or5(const CollisionRectRef& rect) const;
    bool IsHint6(const CollisionRectRef& rect) const;
    bool IsHint11(const CollisionRectRef& rect) const;
    bool IsCrouchGuardType(const CollisionRectRef& rect) const;
    bool IsPushType(const CollisionRectRef& rect) const;
    bool IsDownPushType(const CollisionRectRef& rect) const;

    // judge_table[type of X][type of Y], with the auto-guard retry of X's guard kind.
    Judgement Judge(const CollisionContact& x, const CollisionContact& y) const;

    // Registers one rectangle of the reactor for this frame; side kNoCollisionSide and
    // rectangles of no category register nothing.
    void AddRect(CollisionReactor& reactor, float x, float y, float width, float height, const CollisionRectRef& rect,
                 int32_t side, uint32_t entryFlags, uint32_t attackClass, float attackRate, float defenceRate,
                 int32_t attackNumber);

    // The side rates the hit damage is scaled by; the player port keeps them per round.
    void SetAttackRate(int side, float x);
    void SetDefenceRate(int side, float x);

    // Stage clamps: the correction applied to x (or to both).
    static float ClampToStage(float& x);
    static float ClampPairToStage(float& x1, float& x2);

    // The shared effect generator's weak block (null: none).
    void SetHitEffectGenerator(vorlin::VrWeakBlock<HitEffectGenerator>* block);
    // The developer tools' collision display that FeedDebugDisplay feeds (null: none); the game
    // installs it at start-up. It must outlive its installation.
    void SetDebugDisplay(CollisionDebugDisplay* display) { debugDisplay_ = display; }

    // The passes, in the order the battle node runs them.
    void BoundsPass();
    void PushPass();
    void JudgePass();
    void ClashPass();
    void GuardPass();
    void BodyPass();
    void DeliverResults();
    void SensorPass();
    void FeedDebugDisplay();
    void EndFrame();
    // All ten passes in their order.
    void RunPasses();

    // What the frame registered (tests and the battle runner's trace read it).
    const std::vector<CollisionContact>& Contacts(int side, RectCategory category) const;
    const std::vector<CollisionEntryPtr>& RegisteredEntries() const { return entries_; }
    const std::deque<CollisionBankRecord>& Banks() const { return banks_; }
    float HitBackCoefficient(int pattern) const { return pattern == 1 ? hitBackCoef1_ : hitBackCoef2_; }

    // The hit step of one attack contact on one target contact (defined with the hit passes).
    void ResolveHit(CollisionContact& attacker, CollisionContact& defender);

private:
    class Cleaner;

    void Forget();
    void ReadBanks(lua_State* L, int rects);
    void ReadJudgements(lua_State* L, int judge);
    void ClashPair(CollisionContact& p, CollisionContact& q);
    void AttackPair(CollisionContact& attack, CollisionContact& target);
    void JudgePair(CollisionContact& judge, CollisionContact& target);
    void PushPair(CollisionContact& a, CollisionContact& b);
    std::vector<CollisionContact>& List(int side, RectCategory category) {
        return contacts_[static_cast<size_t>(side)][static_cast<size_t>(category)];
    }

    std::unique_ptr<Cleaner> cleaner_;
    vorlin::VrWeakBlock<HitEffectGenerator>* effectGenerator_ = nullptr;
    CollisionDebugDisplay* debugDisplay_ = nullptr;
    vorlin::VrRefCountablePtr<LuaState> state_;
    int judgeTableRef_ = -2;
    int rectTableRef_ = -2;
    bool loadStarted_ = false;
    bool tableRead_ = false;
    int32_t registrationCounter_ = 0;
    std::array<std::array<std::vector<CollisionContact>, kCategoryCount>, kSideCount> contacts_;
    std::deque<CollisionBankRecord> banks_;
    std::vector<std::vector<Judgement>> judgeTable_;  // [kind][kind], 1-based, row 0 empty
    int32_t standingGuardKind_ = 0;
    int32_t crouchingGuardKind_ = 0;
    int32_t pushKind_ = 0;
    int32_t downPushKind_ = 0;
    std::vector<CollisionEntryPtr> entries_;
    float hitBackCoef1_ = 1;
    float hitBackCoef2_ = 1;
};

}  // namespace application
