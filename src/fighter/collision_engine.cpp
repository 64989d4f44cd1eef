// The collision engine: reading the collision table, registration, the stage and push passes,
// delivery of the results and hit effects, sensors, the debug display and the end of the frame.
// The hit passes live with hit resolution.
#include "fighter/collision_engine.h"

#include <algorithm>
#include <cmath>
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
#include "script/script_host.h"
#include "script/script_number.h"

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
    CallProtected(L, [&](lua_State* S) {
        lua_getfield(S, LUA_GLOBALSINDEX, "GameParams");
        if (!lua_istable(S, -1)) return;
        lua_getfield(S, -1, "Player");
        if (!lua_istable(S, -1)) return;
        lua_getfield(S, -1, key);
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
    BoundedChunkRun run(state_->MainState(), kFighterTableChunkLimits);
    const bool read = CallProtected(
        state_->MainState(),
        [&](lua_State* S) {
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
        lua_getfield(L, -1, "NAME");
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

}  // namespace application
