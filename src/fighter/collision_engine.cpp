// The collision engine: reading the collision table, registration, the stage and push passes,
// delivery of the results and hit effects, sensors, the debug display and the end of the frame;
// and the hit passes: the judgement table, the four passes and the step that turns one attack
// rectangle touching one target rectangle into both owners' results.
#include "fighter/collision_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/debug_log.h"
#include "core/renderer.h"
#include "debug/cheat_flags.h"
#include "fighter/collision_engine_local.h"
#include "fighter/hit_resolution.h"
#include "fighter/player_port.h"
#include "script/chunk_limits.h"
#include "script/code_container.h"
#include "script/data_file_report.h"
#include "script/lua_list.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "script/script_number.h"
#include "script/text_chunk.h"

namespace application {
namespace {

using collision_detail::Overlaps;
using collision_detail::Rect;
using collision_detail::RectOf;
using vorlin::DebugLog;

constexpr int kNoLuaRef = -2;
constexpr const char* kChunkName = "collision_table";
constexpr const char* kBankIndexKey = "__bank_table_index";
// Judgement kinds above this are not kept (their judgements are all 0).
constexpr int32_t kJudgeKindLimit = 4096;
// The most banks rect_param may hold, and rectangles one bank may list; a table beyond either is
// refused. The demo's table has 4 banks (common and one per fighter) and at most 10 rectangles in
// a bank; a bank per object bank of a full roster, and a few hundred boxes each, stay well inside.
constexpr int kMaxCollisionBanks = 256;
constexpr int kMaxBankRects = 1024;

// The parameter names by code (index 0 unused).
constexpr std::array<const char*, kRectParamCount + 1> kRectParamNames = {
    "",        "Attack",        "AttackCore",      "HitBack",         "HitStop",    "HitStopCore", "PushCore",
    "PushedCore", "AttackHard", "AttackConcept",   "AttackAttribute", "AttackKind", "GaugeParam",  "RectType",
    "guard_crash", "stun",      "HitSlow",         "Score",           "Effect",     "ComboLimitRate",
    "HitBackPattern"};
constexpr const char* kRectHintKey = "RectHint";

// The judgement-kind names the engine records.
constexpr const char* kStandingGuardName = "立ちガード";
constexpr const char* kCrouchingGuardName = "屈みガード";
constexpr const char* kPushName = "押しあたり";
constexpr const char* kDownPushName = "ダウン中押しあたり";

// The category of each RectHint from 0 to 11; 12 and above are bodies.
constexpr std::array<RectCategory, 12> kHintCategories = {
    RectCategory::kPush,   RectCategory::kBody,   RectCategory::kGuard, RectCategory::kAttack,
    RectCategory::kAttack, RectCategory::kAttack, RectCategory::kGuard, RectCategory::kGuard,
    RectCategory::kJudge,  RectCategory::kAttack, RectCategory::kGuard, RectCategory::kGuard};

// The developer switches of the collision display: byte 0 bits 3 (rectangles) and 4 (positions).
constexpr int kDisplayFlagByte = 0;
constexpr int kDisplayRectsBit = 3;
constexpr int kDisplayPointsBit = 4;

// The value on top as a number: a number, or a string that converts to one.
bool TopNumber(lua_State* L, int index, float& out) {
    if (!lua_isnumber(L, index)) return false;
    out = static_cast<float>(lua_tonumber(L, index));
    return true;
}

// GameParams.Player[key] as a number; the fallback when it is nil or not a number.
float PlayerParamOr(lua_State* L, const char* key, float fallback) {
    float value = fallback;
    ScriptGate(L, ScriptEntry::kEngineRead).Call([&](lua_State* S) {
        LuaStack(S).RawGetField("GameParams", LUA_GLOBALSINDEX);
        if (!lua_istable(S, -1)) return;
        LuaStack(S).RawGetField("Player", -1);
        if (!lua_istable(S, -1)) return;
        LuaStack(S).RawGetField(key, -1);
        TopNumber(S, -1, value);
    });
    return value;
}

// Reads the rectangle table on top into the bank's row i, storing numeric strings back as numbers.
void ReadRect(lua_State* L, CollisionBankRecord& bank, size_t i) {
    const int rect = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, rect) != 0) {
        float number = 0;
        if (lua_type(L, -2) == LUA_TSTRING && TopNumber(L, -1, number)) {
            lua_pushvalue(L, -2);
            lua_pushnumber(L, number);
            lua_rawset(L, rect);
            if (std::string_view(lua_tostring(L, -2)) == kRectHintKey) bank.rectHints[i] = ToIntegerPart(number);
        }
        lua_pop(L, 1);
    }
    for (int32_t code = 1; code <= kRectParamCount; ++code) {
        lua_pushstring(L, kRectParamNames[static_cast<size_t>(code)]);
        lua_rawget(L, rect);
        float number = 0;
        if (TopNumber(L, -1, number)) bank.params[i][static_cast<size_t>(code)] = number;
        lua_pop(L, 1);
    }
}

// Integer keys 1..kJudgeKindLimit of the table on top, with the value pushed for each.
template <class Visit>
void ForEachKind(lua_State* L, Visit visit) {
    const int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (lua_type(L, -2) == LUA_TNUMBER) {
            const float key = static_cast<float>(lua_tonumber(L, -2));
            const int32_t kind = ToIntegerPart(key);
            if (static_cast<float>(kind) == key && kind >= 1 && kind <= kJudgeKindLimit) visit(kind);
        }
        lua_pop(L, 1);
    }
}

// Item n (1..3) of the judgement table on top as an integer; 0 when missing.
int32_t JudgementItem(lua_State* L, int n) {
    lua_rawgeti(L, -1, n);
    float number = 0;
    const int32_t value = TopNumber(L, -1, number) ? ToIntegerPart(number) : 0;
    lua_pop(L, 1);
    return value;
}

// The rectangle's RectType is the recorded kind (a kind never recorded matches nothing).
bool IsKind(const CollisionEngine& engine, const CollisionRectRef& rect, int32_t kind) {
    return kind != 0 && engine.FindRect(rect, nullptr) &&
           ToIntegerPart(engine.GetRectParam(rect, RectParam::kRectType)) == kind;
}

}  // namespace

// --- owners and the effect generator ---

CollisionReactor::CollisionReactor() : entry_(vorlin::VrMakeRef<CollisionEntry>()) { entry_->owner = this; }

CollisionReactor::~CollisionReactor() { entry_->owner = nullptr; }

HitEffectGenerator::HitEffectGenerator() : block_(new vorlin::VrWeakBlock<HitEffectGenerator>(this)) {}

HitEffectGenerator::~HitEffectGenerator() {
    block_->Clear();
    block_->Release();
}

// Ends the frame after drawing, so registrations of frames the battle did not step go too.
class CollisionEngine::Cleaner final : public RendererHook {
public:
    explicit Cleaner(CollisionEngine& engine) : engine_(engine) { Renderer::Instance().AttachHook(*this, kAfterDraw); }
    void OnRendererEvent(uint32_t) override { engine_.EndFrame(); }

private:
    CollisionEngine& engine_;
};

// --- the engine and its table ---

CollisionEngine& CollisionEngine::Instance() {
    static CollisionEngine engine;
    return engine;
}

CollisionEngine::CollisionEngine() : cleaner_(std::make_unique<Cleaner>(*this)) { AgingTimer::Instance(); }

CollisionEngine::~CollisionEngine() {
    if (&CollisionBankTable::Slot().Get() == this) CollisionBankTable::Slot().Install(nullptr);
    Forget();
    SetHitEffectGenerator(nullptr);
    EndFrame();
}

bool CollisionEngine::StartLoading() {
    if (loadStarted_) return true;
    Attach(MainLuaState);
    if (!state_) return false;
    lua_State* L = state_->MainState();
    hitBackCoef1_ = PlayerParamOr(L, "hit_back_coef1", 1.0f);
    hitBackCoef2_ = PlayerParamOr(L, "hit_back_coef2", 1.0f);
    loadStarted_ = LuaCodeContainer::Start({kTableFile}, kAfterDraw, [this](const std::vector<std::string_view>& contents) {
        BuildFromText(contents[0]);
    });
    // Without a renderer device nothing loads: the object banks must not wait for the table.
    if (!loadStarted_) Attach({});
    return loadStarted_;
}

// From here on the object banks wait for the table before they compile.
void CollisionEngine::Attach(vorlin::VrRefCountablePtr<LuaState> state) {
    Forget();
    tableRead_ = false;
    state_ = std::move(state);
    if (state_)
        CollisionBankTable::Slot().Install(this);
    else if (&CollisionBankTable::Slot().Get() == this)
        CollisionBankTable::Slot().Install(nullptr);
}

// No banks, no judgements, no references.
void CollisionEngine::Forget() {
    if (state_) {
        lua_State* L = state_->MainState();
        for (const CollisionBankRecord& bank : banks_) luaL_unref(L, LUA_REGISTRYINDEX, bank.luaRef);
        luaL_unref(L, LUA_REGISTRYINDEX, judgeTableRef_);
        luaL_unref(L, LUA_REGISTRYINDEX, rectTableRef_);
    }
    banks_.clear();
    judgeTable_.clear();
    judgeTableRef_ = rectTableRef_ = kNoLuaRef;
    standingGuardKind_ = crouchingGuardKind_ = pushKind_ = downPushKind_ = 0;
}

bool CollisionEngine::BuildFromText(std::string_view contents) {
    if (!state_) {
        DebugLog(vorlin::kLogAlways) << "CollisionEngine: \"" << kTableFile << "\" arrived without a Lua state\n";
        return false;
    }
    Forget();
    tableRead_ = true;
    std::string error;
    ScriptGate run(state_->MainState(), ScriptEntry::kFighterTable);
    const bool read = run.Call([&](lua_State* S) {
            // The chunk runs in an environment of its own.
            lua_newtable(S);
            const int environment = lua_gettop(S);
            if (LoadTextChunk(S, contents.data(), contents.size(), kChunkName) != 0) lua_error(S);
            lua_pushvalue(S, environment);
            lua_setfenv(S, -2);
            lua_call(S, 0, 0);

            lua_getfield(S, environment, "judge_table");
            if (!lua_istable(S, -1)) luaL_error(S, "judge_table is not a table");
            const int judge = lua_gettop(S);
            lua_getfield(S, environment, "rect_param");
            if (!lua_istable(S, -1)) luaL_error(S, "rect_param is not a table");
            const int rects = lua_gettop(S);
            ReadBanks(S, rects);
            ReadJudgements(S, judge);
            lua_pushvalue(S, judge);
            judgeTableRef_ = luaL_ref(S, LUA_REGISTRYINDEX);
            lua_pushvalue(S, rects);
            rectTableRef_ = luaL_ref(S, LUA_REGISTRYINDEX);
        },
        &error);
    if (read) return true;
    error = run.Why(error);
    Forget();
    // The table counts as read (no rectangle collides), so the object banks do not wait for it; the
    // game cannot do without it.
    ReportDataFileFailed(kTableFile, "it is not usable (" + error + ")");
    return false;
}

// The banks of rect_param at index: "common" first, the others as the traversal meets them; each
// bank table learns its index. Raises a Lua error without a "common" bank.
void CollisionEngine::ReadBanks(lua_State* L, int rects) {
    lua_pushnil(L);
    while (lua_next(L, rects) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            if (banks_.size() >= static_cast<size_t>(kMaxCollisionBanks))
                luaL_error(L, "rect_param has more than %d banks", kMaxCollisionBanks);
            CollisionBankRecord bank;
            bank.name = lua_tostring(L, -2);
            const int counted = LuaListCount(L, -1, kMaxBankRects);
            if (counted > kMaxBankRects)
                luaL_error(L, "rect_param bank \"%s\" has more than %d rectangles", bank.name.c_str(), kMaxBankRects);
            const auto n = static_cast<size_t>(counted);
            bank.rectHints.assign(n + 1, 0);
            bank.params.assign(n + 1, CollisionBankRecord::ParamRow{});
            for (size_t i = 1; i <= n; ++i) {
                lua_rawgeti(L, -1, static_cast<int>(i));
                if (lua_istable(L, -1)) ReadRect(L, bank, i);
                lua_pop(L, 1);
            }
            lua_pushvalue(L, -1);
            bank.luaRef = luaL_ref(L, LUA_REGISTRYINDEX);
            if (bank.name == kCommonBank)
                banks_.push_front(std::move(bank));
            else
                banks_.push_back(std::move(bank));
        }
        lua_pop(L, 1);
    }
    if (banks_.empty() || banks_.front().name != kCommonBank) luaL_error(L, "rect_param has no \"%s\" bank", kCommonBank);
    for (size_t q = 0; q < banks_.size(); ++q) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, banks_[q].luaRef);
        lua_pushstring(L, kBankIndexKey);
        lua_pushnumber(L, static_cast<lua_Number>(q));
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

// The judgements of judge_table at index, and the kinds of the four recorded names (the entry of
// the highest kind wins).
void CollisionEngine::ReadJudgements(lua_State* L, int judge) {
    const std::array<std::pair<const char*, int32_t*>, 4> recorded = {{{kStandingGuardName, &standingGuardKind_},
                                                                       {kCrouchingGuardName, &crouchingGuardKind_},
                                                                       {kPushName, &pushKind_},
                                                                       {kDownPushName, &downPushKind_}}};
    lua_pushvalue(L, judge);
    ForEachKind(L, [&](int32_t k) {
        if (!lua_istable(L, -1)) return;
        LuaStack(L).RawGetField("NAME", -1);
        if (lua_type(L, -1) == LUA_TSTRING) {
            const std::string_view name = lua_tostring(L, -1);
            for (const auto& [recordedName, kind] : recorded) {
                if (name == recordedName) *kind = std::max(*kind, k);
            }
        }
        lua_pop(L, 1);
    });
    ForEachKind(L, [&](int32_t kind) {
        if (!lua_istable(L, -1)) return;
        if (judgeTable_.size() <= static_cast<size_t>(kind)) judgeTable_.resize(static_cast<size_t>(kind) + 1);
        std::vector<Judgement>& row = judgeTable_[static_cast<size_t>(kind)];
        ForEachKind(L, [&](int32_t other) {
            if (!lua_istable(L, -1)) return;
            if (row.size() <= static_cast<size_t>(other)) row.resize(static_cast<size_t>(other) + 1);
            row[static_cast<size_t>(other)] = {JudgementItem(L, 1), JudgementItem(L, 2), JudgementItem(L, 3)};
        });
    });
    lua_pop(L, 1);
}

int32_t CollisionEngine::BankTableIndex(std::string_view bankName) const {
    for (size_t q = 0; q < banks_.size(); ++q) {
        if (banks_[q].name == bankName) return static_cast<int32_t>(q);
    }
    return 0;
}

// --- rectangles ---

const CollisionBankRecord* CollisionEngine::FindRect(const CollisionRectRef& rect, uint32_t* index) const {
    if (rect.kind <= 0 || rect.collisionId < 0 || static_cast<size_t>(rect.collisionId) >= banks_.size()) return nullptr;
    const auto number = static_cast<uint32_t>(rect.kind);
    const CollisionBankRecord& common = banks_.front();
    const auto commonCount = static_cast<uint32_t>(common.rectHints.size() - 1);
    const CollisionBankRecord* bank = &common;
    uint32_t i = number;
    if (number > commonCount) {
        if (rect.collisionId == 0) return nullptr;
        bank = &banks_[static_cast<size_t>(rect.collisionId)];
        i = number - commonCount;
        if (i >= bank->rectHints.size()) return nullptr;
    }
    if (index) *index = i;
    return bank;
}

int32_t CollisionEngine::GetRectHint(const CollisionRectRef& rect) const {
    uint32_t i = 0;
    const CollisionBankRecord* bank = FindRect(rect, &i);
    return bank ? bank->rectHints[i] : -1;
}

RectCategory CollisionEngine::GetRectCategory(const CollisionRectRef& rect) const {
    const int32_t hint = GetRectHint(rect);
    if (hint < 0) return RectCategory::kNone;
    return static_cast<size_t>(hint) < kHintCategories.size() ? kHintCategories[static_cast<size_t>(hint)]
                                                                : RectCategory::kBody;
}

float CollisionEngine::GetRectParam(const CollisionRectRef& rect, int32_t code) const {
    if (code < 1 || code > kRectParamCount) return 0;
    uint32_t i = 0;
    const CollisionBankRecord* bank = FindRect(rect, &i);
    return bank ? bank->params[i][static_cast<size_t>(code)] : 0;
}

bool CollisionEngine::IsHint0(const CollisionRectRef& rect) const { return GetRectHint(rect) == 0; }
bool CollisionEngine::IsHint1(const CollisionRectRef& rect) const { return GetRectHint(rect) == 1; }
bool CollisionEngine::IsGuardHint(const CollisionRectRef& rect) const {
    const int32_t hint = GetRectHint(rect);
    return hint == 2 || hint == 6 || hint == 7 || hint == 10 || hint == 11;
}
bool CollisionEngine::IsHint3Or9(const CollisionRectRef& rect) const {
    const int32_t hint = GetRectHint(rect);
    return hint == 3 || hint == 9;
}
bool CollisionEngine::IsHint4Or5(const CollisionRectRef& rect) const {
    const int32_t hint = GetRectHint(rect);
    return hint == 4 || hint == 5;
}
bool CollisionEngine::IsHint6(const CollisionRectRef& rect) const { return GetRectHint(rect) == 6; }
bool CollisionEngine::IsHint11(const CollisionRectRef& rect) const { return GetRectHint(rect) == 11; }

bool CollisionEngine::IsCrouchGuardType(const CollisionRectRef& rect) const {
    return IsKind(*this, rect, crouchingGuardKind_);
}
bool CollisionEngine::IsPushType(const CollisionRectRef& rect) const { return IsKind(*this, rect, pushKind_); }
bool CollisionEngine::IsDownPushType(const CollisionRectRef& rect) const { return IsKind(*this, rect, downPushKind_); }

// --- registration ---

void CollisionEngine::AddRect(CollisionReactor& reactor, float x, float y, float width, float height,
                              const CollisionRectRef& rect, int32_t side, uint32_t entryFlags, uint32_t attackClass,
                              float attackRate, float defenceRate, int32_t attackNumber) {
    if (side != 0 && side != 1) return;
    const RectCategory category = GetRectCategory(rect);
    if (category == RectCategory::kNone) return;
    CollisionEntry& entry = reactor.Entry();
    if (entry.registrationNumber == 0) {
        entry.registrationNumber = ++registrationCounter_;
        entry.flags = entryFlags;
        entry.startPosition = entry.position = reactor.GetPosition();
        entries_.emplace_back(&entry);
    }
    CollisionContact contact{CollisionEntryPtr(&entry), x,          y,           width,       height, rect, side,
                             attackClass,               attackRate, defenceRate, attackNumber};
    if (category == RectCategory::kPush) List(side, RectCategory::kBody).push_back(contact);
    List(side, category).push_back(std::move(contact));
}

void CollisionEngine::SetAttackRate(int side, float x) { PlayerPort::Instance().SetAttackRate(side, x); }
void CollisionEngine::SetDefenceRate(int side, float x) { PlayerPort::Instance().SetDefenceRate(side, x); }

float CollisionEngine::ClampToStage(float& x) {
    const float c = std::max(0.0f, -kStageHalfWidth - x) + std::min(0.0f, kStageHalfWidth - x);
    x += c;
    return c;
}

float CollisionEngine::ClampPairToStage(float& x1, float& x2) {
    const float c = std::max(0.0f, std::max(-kStageHalfWidth - x1, -kStageHalfWidth - x2)) +
                    std::min(0.0f, std::min(kStageHalfWidth - x1, kStageHalfWidth - x2));
    x1 += c;
    x2 += c;
    return c;
}

void CollisionEngine::SetHitEffectGenerator(vorlin::VrWeakBlock<HitEffectGenerator>* block) {
    if (block) block->AddRef();
    if (effectGenerator_) effectGenerator_->Release();
    effectGenerator_ = block;
}

const std::vector<CollisionContact>& CollisionEngine::Contacts(int side, RectCategory category) const {
    return contacts_[static_cast<size_t>(side & 1)][static_cast<size_t>(category)];
}

// --- the passes ---

void CollisionEngine::BoundsPass() {
    for (const CollisionEntryPtr& entry : entries_) {
        entry->result = CollisionResult{};
        entry->hitEffectId = 0;
        if (CollisionReactor* owner = entry->owner) {
            entry->position = owner->GetPosition();
            entry->mirrored = owner->IsMirrored();
            entry->autoGuard = owner->IsAutoGuarding();
        }
        if (entry->flags & entry_flag::kKeepOnStage) ClampToStage(entry->position.x);
        if ((entry->flags & entry_flag::kKeepAboveGround) && entry->position.y < 0) entry->position.y = 0;
    }
    for (auto& side : contacts_) {
        for (auto& list : side) {
            for (CollisionContact& contact : list) {
                if (contact.entry->mirrored) contact.x = -contact.x - contact.width;
                contact.x += contact.entry->position.x;
                contact.y += contact.entry->position.y;
            }
        }
    }
}

void CollisionEngine::PushPass() {
    for (CollisionContact& a : List(0, RectCategory::kPush)) {
        if (!a.entry->owner) continue;
        for (CollisionContact& b : List(1, RectCategory::kPush)) {
            if (b.entry->owner) PushPair(a, b);
        }
    }
}

// Moves the pair apart by the overlap, shared by their push strengths, keeping both on stage.
void CollisionEngine::PushPair(CollisionContact& a, CollisionContact& b) {
    if (!Overlaps(RectOf(a), RectOf(b))) return;
    const float d = collision_detail::OverlapWidth(RectOf(a), RectOf(b));
    const float pA = GetRectParam(a.rect, RectParam::kPushCore) * GetRectParam(b.rect, RectParam::kPushedCore);
    const float pB = GetRectParam(b.rect, RectParam::kPushCore) * GetRectParam(a.rect, RectParam::kPushedCore);
    float sA = 0.5f;
    float sB = 0.5f;
    if (pA + pB > 0) {
        sA = pB / (pA + pB);
        sB = pA / (pA + pB);
    }
    const float mA = std::ceil(sA * d);
    const float mB = std::ceil(sB * d);

    CollisionEntry& ea = *a.entry;
    CollisionEntry& eb = *b.entry;
    const float xA = a.x + (ea.mirrored ? a.width : 0);
    const float xB = b.x + (eb.mirrored ? b.width : 0);
    bool aLeft = xB > xA;
    if (xA == xB) {
        if (ea.mirrored == eb.mirrored)
            aLeft = eb.startPosition.x > ea.startPosition.x || (eb.startPosition.x == ea.startPosition.x && xA < 0);
        else
            aLeft = !ea.mirrored && eb.mirrored;
    }
    float moveA = aLeft ? -mA : mA;
    float moveB = aLeft ? mB : -mB;
    const float left = aLeft ? ea.position.x + moveA : eb.position.x + moveB;
    const float right = aLeft ? eb.position.x + moveB : ea.position.x + moveA;
    const float c = std::max(0.0f, right - kStageHalfWidth) + std::min(0.0f, left + kStageHalfWidth);
    moveA -= c;
    moveB -= c;
    ea.result.push += moveA;
    eb.result.push += moveB;
}

// Every owner gets its record; hits that name an effect make it (unless the hit was a throw).
void CollisionEngine::DeliverResults() {
    const size_t count = entries_.size();
    for (size_t i = 0; i < count && i < entries_.size(); ++i) {
        const CollisionEntryPtr entry = entries_[i];
        if (entry->owner) entry->owner->ReceiveResult(entry->result);
        HitEffectGenerator* generator = effectGenerator_ ? effectGenerator_->Get() : nullptr;
        if (generator && entry->hitEffectId != 0 && !(entry->result.flags & hit_flag::kLastHitThrow)) {
            const int32_t effect = entry->hitEffectId;
            generator->Spawn(effect, entry->hitEffectPosition.x, entry->hitEffectPosition.y, entry->mirrored, 1);
        }
    }
}

void CollisionEngine::SensorPass() {
    const size_t count = entries_.size();
    for (size_t i = 0; i < count && i < entries_.size(); ++i) {
        const CollisionEntryPtr entry = entries_[i];
        if (!entry->owner || entry->sensors.empty()) continue;
        const std::vector<CollisionSensor> sensors = entry->sensors;
        for (const CollisionSensor& sensor : sensors) {
            if (sensor.side != 0 && sensor.side != 1) continue;
            Rect area{sensor.x, sensor.y, sensor.width, sensor.height};
            if (entry->mirrored) area.x = -area.x - area.width;
            area.x += entry->position.x;
            area.y += entry->position.y;
            for (const CollisionContact& attack : List(sensor.side, RectCategory::kAttack)) {
                if (!attack.entry->owner) continue;
                const bool body = (attack.entry->flags & entry_flag::kFighterBody) != 0;
                if (sensor.filter == CollisionSensor::kFighterBodyAttacks && !body) continue;
                if (sensor.filter == CollisionSensor::kOtherAttacks && body) continue;
                if (!Overlaps(area, RectOf(attack))) continue;
                if (entry->owner) entry->owner->OnSensorHit(sensor.id);
                break;
            }
        }
    }
}

void CollisionEngine::FeedDebugDisplay() {
    if (!debugDisplay_) return;
    const CheatFlags& flags = CheatFlags::Instance();
    if (flags.Test(kDisplayFlagByte, kDisplayRectsBit)) {
        for (const auto& side : contacts_) {
            for (size_t category = 0; category < side.size(); ++category) {
                for (const CollisionContact& c : side[category])
                    debugDisplay_->AddRect(c.x, c.y, c.width, c.height, static_cast<int32_t>(category));
            }
        }
    }
    if (flags.Test(kDisplayFlagByte, kDisplayPointsBit)) {
        for (const CollisionEntryPtr& entry : entries_) debugDisplay_->AddPoint(entry->position.x, entry->position.y);
    }
}

void CollisionEngine::EndFrame() {
    for (const CollisionEntryPtr& entry : entries_) entry->registrationNumber = 0;
    entries_.clear();
    for (auto& side : contacts_) {
        for (auto& list : side) list.clear();
    }
    registrationCounter_ = 0;
}

void CollisionEngine::RunPasses() {
    BoundsPass();
    PushPass();
    JudgePass();
    ClashPass();
    GuardPass();
    BodyPass();
    DeliverResults();
    SensorPass();
    FeedDebugDisplay();
    EndFrame();
}

// ---- The hit passes -----------------------------------------------------------------------------

namespace {

using collision_detail::Overlaps;
using collision_detail::RectOf;

// Damage of any accepted hit that does damage at all, and of a chip hit, is at least this.
constexpr float kMinimumDamage = 4.0f;
// A chip hit of AttackConcept 2 deals this share of the attack.
constexpr float kChipDivisor = 6.0f;
// ComboLimitRate values from this one on mean "no limit" (mode 0).
constexpr int32_t kComboLimitModes = 4;
// A hit with RectHint 3 that is not guarded holds the struck side this much longer.
constexpr int32_t kHint3ExtraStop = 2;

// AttackConcept values.
constexpr int32_t kConceptNoDamage = 0;
constexpr int32_t kConceptUnblockable = 2;  // guarded: chip damage, except by RectHint 6 and 11
constexpr int32_t kConceptCannotKill = 3;

// Walks every pair of the two lists whose entries both have owners and whose rectangles overlap.
template <class Visit>
void ForEachTouchingPair(std::vector<CollisionContact>& first, std::vector<CollisionContact>& second, Visit visit) {
    for (CollisionContact& a : first) {
        if (!a.entry->owner) continue;
        for (CollisionContact& b : second) {
            if (b.entry->owner && Overlaps(RectOf(a), RectOf(b))) visit(a, b);
        }
    }
}

int32_t IntParam(const CollisionEngine& engine, const CollisionContact& c, RectParam code) {
    return ToIntegerPart(engine.GetRectParam(c.rect, code));
}

}  // namespace

// --- judgements ---

Judgement CollisionEngine::Judge(const CollisionContact& x, const CollisionContact& y) const {
    int32_t typeX = IntParam(*this, x, RectParam::kRectType);
    const int32_t typeY = IntParam(*this, y, RectParam::kRectType);
    if (typeX == 0 || typeY == 0) return {};
    const auto lookup = [this, typeY](int32_t kind) {
        if (kind < 0 || static_cast<size_t>(kind) >= judgeTable_.size()) return Judgement{};
        const std::vector<Judgement>& row = judgeTable_[static_cast<size_t>(kind)];
        return static_cast<size_t>(typeY) < row.size() ? row[static_cast<size_t>(typeY)] : Judgement{};
    };
    Judgement judgement = lookup(typeX);
    if (judgement.reaction != 0 || !x.entry->autoGuard) return judgement;
    // An owner that guards by itself is judged once more with its guard's other stance.
    if (typeX == standingGuardKind_ && crouchingGuardKind_ != 0)
        typeX = crouchingGuardKind_;
    else if (typeX == crouchingGuardKind_ && standingGuardKind_ != 0)
        typeX = standingGuardKind_;
    else
        return judgement;
    return lookup(typeX);
}

// --- the hit passes ---

void CollisionEngine::JudgePass() {
    const auto pair = [this](CollisionContact& j, CollisionContact& t) { JudgePair(j, t); };
    ForEachTouchingPair(List(0, RectCategory::kJudge), List(1, RectCategory::kBody), pair);
    ForEachTouchingPair(List(1, RectCategory::kJudge), List(0, RectCategory::kBody), pair);
    ForEachTouchingPair(List(0, RectCategory::kJudge), List(1, RectCategory::kPush), pair);
    ForEachTouchingPair(List(1, RectCategory::kJudge), List(0, RectCategory::kPush), pair);
}

void CollisionEngine::ClashPass() {
    ForEachTouchingPair(List(0, RectCategory::kAttack), List(1, RectCategory::kAttack),
                        [this](CollisionContact& p, CollisionContact& q) { ClashPair(p, q); });
}

void CollisionEngine::GuardPass() {
    const auto pair = [this](CollisionContact& p, CollisionContact& t) { AttackPair(p, t); };
    ForEachTouchingPair(List(0, RectCategory::kAttack), List(1, RectCategory::kGuard), pair);
    ForEachTouchingPair(List(1, RectCategory::kAttack), List(0, RectCategory::kGuard), pair);
}

void CollisionEngine::BodyPass() {
    const auto pair = [this](CollisionContact& p, CollisionContact& t) { AttackPair(p, t); };
    ForEachTouchingPair(List(0, RectCategory::kAttack), List(1, RectCategory::kBody), pair);
    ForEachTouchingPair(List(1, RectCategory::kAttack), List(0, RectCategory::kBody), pair);
}

// A judge rectangle keeps the smallest reaction it meets.
void CollisionEngine::JudgePair(CollisionContact& judge, CollisionContact& target) {
    const int32_t v = Judge(judge, target).reaction;
    int32_t& reaction = judge.entry->result.reaction;
    if (v != 0 && (reaction == 0 || reaction > v)) reaction = v;
}

// Two attacks meet: the weaker (by magnitude) of a non-negative hardness is cancelled, then each
// hits the other.
void CollisionEngine::ClashPair(CollisionContact& p, CollisionContact& q) {
    const int32_t hP = IntParam(*this, p, RectParam::kAttackHard);
    const int32_t hQ = IntParam(*this, q, RectParam::kAttackHard);
    if (std::abs(hP) < std::abs(hQ) && hP >= 0) p.entry->attackSerial = CollisionEntry::kNoSerial;
    if (std::abs(hQ) < std::abs(hP) && hQ >= 0) q.entry->attackSerial = CollisionEntry::kNoSerial;
    ResolveHit(p, q);
    ResolveHit(q, p);
}

// Throw rectangles do not reach entries that refuse them.
void CollisionEngine::AttackPair(CollisionContact& attack, CollisionContact& target) {
    if ((target.entry->flags & entry_flag::kNoHint5) && GetRectHint(attack.rect) == 5) return;
    if ((target.entry->flags & entry_flag::kNoHint4Or5) && IsHint4Or5(attack.rect)) return;
    ResolveHit(attack, target);
}

void CollisionEngine::ResolveHit(CollisionContact& a, CollisionContact& d) {
    CollisionEntry& ea = *a.entry;
    CollisionEntry& ed = *d.entry;
    if (ea.attackSerial & 1) return;
    if (!(ed.lastHitSerial & 1) && ed.lastHitSerial >= ea.attackSerial) return;
    CollisionResult& ra = ea.result;
    CollisionResult& rd = ed.result;

    const int32_t j = Judge(a, d).reaction;
    if (j != 0 && (ra.reaction == 0 || ra.reaction > j)) ra.reaction = j;
    const collision_detail::Rect meet = collision_detail::RectIntersection(RectOf(a), RectOf(d));
    const vorlin::Vec3 hitPoint{meet.x + meet.width / 2, meet.y + meet.height / 2, 0};
    const Judgement k = Judge(d, a);
    if (k.reaction == 0) return;

    // The hit is accepted.
    ed.lastHitSerial = ea.attackSerial;
    rd.attackClass = std::max(rd.attackClass, a.attackClass);
    ra.flags |= hit_flag::kConnected;
    const int32_t gaugeParam = IntParam(*this, a, RectParam::kGaugeParam);
    if (gaugeParam == 1 || gaugeParam == 3) ra.flags |= hit_flag::kNoGaugeGain;
    if (gaugeParam == 2 || gaugeParam == 3) rd.flags |= hit_flag::kNoGaugeGain;
    ra.score += IntParam(*this, a, RectParam::kScore);
    rd.flags |= hit_flag::kStruck;
    if (ea.flags & entry_flag::kFighterBody) rd.flags |= hit_flag::kByFighterBody;
    if (ed.flags & entry_flag::kFighterBody) ra.flags |= hit_flag::kHitFighterBody;

    // Damage.
    const float attack = GetRectParam(a.rect, RectParam::kAttack);
    const float base = attack >= 1 ? attack : 0;
    const float coreParam = GetRectParam(d.rect, RectParam::kAttackCore);
    const float core = coreParam > 0 ? coreParam : 0;
    const float scale = a.attackRate * core * d.defenceRate;
    ra.attackTotal += ToIntegerPart(base);
    rd.attackTotal += ToIntegerPart(base);
    PlayerPort& port = PlayerPort::Instance();
    float damage = port.AttackRate(a.side) * port.DefenceRate(d.side) * (base * scale);
    if (base > 0 && scale > 0) damage = std::max(kMinimumDamage, damage);
    const bool guard = IsGuardHint(d.rect);
    const bool g6 = IsHint6(d.rect);
    const bool g11 = IsHint11(d.rect);
    const int32_t attackConcept = IntParam(*this, a, RectParam::kAttackConcept);
    if (attackConcept == kConceptNoDamage) {
        damage = 0;
    } else if (attackConcept == 1 || attackConcept == kConceptCannotKill) {
        if (guard) damage = 0;
    } else if (attackConcept == kConceptUnblockable) {
        if (g6 || g11)
            damage = 0;
        else if (guard)
            damage = std::max(kMinimumDamage, base / kChipDivisor);
    }
    if (damage > 0) {
        ra.flags |= hit_flag::kDealtDamage;
        if (guard) {
            rd.flags |= hit_flag::kChip;
            ra.flags |= hit_flag::kMetGuard;
        }
        if (attackConcept == kConceptCannotKill) rd.flags |= hit_flag::kCannotKill;
    } else if (guard) {
        rd.flags |= hit_flag::kGuarded;
        ra.flags |= hit_flag::kMetGuard;
        if (g6)
            rd.flags |= hit_flag::kGuardedHint6;
        else if (g11)
            rd.flags |= hit_flag::kGuardedHint11;
    }
    rd.damage += ToIntegerPart(damage);

    const int32_t attackHint = GetRectHint(a.rect);
    const bool isThrow = IsHint4Or5(a.rect);
    if (!isThrow && (IsHint1(d.rect) || IsHint0(d.rect)) && attackHint != 9) rd.flags |= hit_flag::kComboHit;
    rd.attackNumber = std::max(rd.attackNumber, a.attackNumber);
    if (guard && !g6 && !g11)
        rd.guardCrash = std::max(rd.guardCrash, IntParam(*this, a, RectParam::kGuardCrash));
    if (!guard && damage > 0) rd.stun = std::max(rd.stun, IntParam(*this, a, RectParam::kStun));
    const int32_t comboLimit = IntParam(*this, a, RectParam::kComboLimitRate);
    rd.comboLimit = comboLimit < kComboLimitModes ? comboLimit : 0;

    // Hit stop, or slow motion.
    const int32_t stop = ToIntegerPart(std::max(GetRectParam(a.rect, RectParam::kHitStop), 0.0f) *
                                       std::max(GetRectParam(d.rect, RectParam::kHitStopCore), 0.0f));
    const int32_t slow = ToIntegerPart(std::max(GetRectParam(a.rect, RectParam::kHitSlow), 0.0f));
    if (slow != 0 && !guard) {
        ra.hitSlow = slow;
        rd.hitSlow = slow;
    } else if (stop != 0) {
        int32_t own = stop;
        int32_t struck = stop;
        if (attackHint == 3 && !guard)
            struck = stop + kHint3ExtraStop;
        else if (g6)
            own = stop + 1;
        if ((g6 || g11) && !(ea.flags & entry_flag::kFighterBody)) own = struck = 0;
        ra.hitStop += own;
        rd.hitStop += struck;
        ra.struckHitStop += struck;
        rd.struckHitStop += struck;
    }
    if (isThrow) {
        rd.flags |= hit_flag::kThrow;
        ra.flags |= hit_flag::kThrow | hit_flag::kLastHitThrow;
    } else {
        ra.flags &= ~hit_flag::kLastHitThrow;
    }

    // Knock-back.
    rd.grounded = false;
    const bool alike = ea.mirrored == ed.mirrored;
    float knockBack = 0;
    if (g6 || g11) {
        rd.knockBackReversed = alike;
    } else {
        knockBack = GetRectParam(a.rect, RectParam::kHitBack);
        if (guard) {
            const int32_t pattern = IntParam(*this, a, RectParam::kHitBackPattern);
            if (pattern == 1 || pattern == 2) knockBack *= HitBackCoefficient(pattern);
        }
        if (knockBack == 0)
            rd.knockBackReversed = alike;
        else
            rd.knockBackReversed = knockBack * (alike ? -1.0f : 1.0f) < 0;
    }
    if (ea.mirrored) knockBack = -knockBack;
    rd.knockBack += knockBack;
    if (ea.position.y <= 0 && ed.position.y <= 0 && (rd.flags & hit_flag::kByFighterBody)) rd.grounded = true;
    if (ea.flags & entry_flag::kFreezes) rd.flags |= hit_flag::kFreeze;

    // The ruling hit: the smallest reaction decides the type and the effect.
    if (rd.reaction != 0 && k.reaction >= rd.reaction) return;
    rd.reaction = k.reaction;
    const int32_t rectType = IntParam(*this, a, RectParam::kRectType);
    if (rd.rectType == 0 || rectType < rd.rectType) {
        rd.rectType = rectType;
        rd.attackAttribute = IntParam(*this, a, RectParam::kAttackAttribute);
        rd.attackKind = IntParam(*this, a, RectParam::kAttackKind);
    }
    const int32_t effect = IntParam(*this, a, RectParam::kEffect);
    if ((ra.flags & hit_flag::kConnected) && !(ra.flags & hit_flag::kMetGuard) && effect != 0) {
        ed.hitEffectId = effect;
        ed.hitEffectPosition = hitPoint;
    } else if (k.effect != 0) {
        ed.hitEffectId = k.effect;
        ed.hitEffectPosition = k.placement == 1 ? ed.position : hitPoint;
    }
}

}  // namespace application
