// Fighter animation events by name. The data file "fighter/Game_event.lua" lists the event names
// in order, and an event's id is its position in that list; NamedEvent builds the list into the
// main Lua state, answers name-to-id and id-to-name questions, and binds the ids of the events the
// engine itself raises or tests into EngineEventIds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ref_countable.h"
#include "script/lua_state.h"

namespace application {

// The events the engine raises or tests, with their fixed names. The names are compared code
// unit by code unit: full-width and half-width letters differ.
#define GRAVNOR_ENGINE_EVENTS(X)                                        \
    X(kIdle, u"アイドル")                                               \
    X(kLanding, u"着地")                                                \
    X(kActionEnd, u"アクション終了")                                    \
    X(kTurnAround, u"振り向き")                                         \
    X(kHeavyAttackKO, u"強攻撃Ｋ．Ｏ")                                  \
    X(kChipKO, u"削りＫ．Ｏ")                                           \
    X(kVictoryPose, u"勝利演出")                                        \
    X(kHit, u"ヒット")                                                  \
    X(kGuarded, u"ガードされた")                                        \
    X(kStageEdgeHit, u"ステージ端ヒット")                               \
    X(kScreenEdgeHit, u"画面端ヒット")                                  \
    X(kGuardAction, u"ガードアクション")                                \
    X(kGuardActionEnd, u"ガードアクション終了")                         \
    X(kGuardCrash, u"ガードクラッシュ")                                 \
    X(kAirCounterDamageNoRecovery, u"空中カウンターダメージ受け身不可") \
    X(kAirCounterDamage, u"空中カウンターダメージ")                     \
    X(kCounterDamage, u"カウンターダメージ")                            \
    X(kCrouchCounterDamage, u"屈みカウンターダメージ")                  \
    X(kRecovery, u"受け身")                                             \
    X(kThrowEscaped, u"投げはずした")                                   \
    X(kJointReleased, u"ジョイントがはずれた")                          \
    X(kModeActivate, u"モード発動")                                     \
    X(kDizzy, u"ピヨリ")                                                \
    X(kReflect, u"反射")                                                \
    X(kThrowHit, u"投げヒット")                                         \
    X(kNeutral, u"ニュートラル")                                        \
    X(kForwardRoll, u"前転")                                            \
    X(kBackRoll, u"後転")                                               \
    X(kVerticalJump, u"垂直Ｊ")                                         \
    X(kForwardJump, u"前方Ｊ")                                          \
    X(kBackJump, u"後方Ｊ")                                             \
    X(kForwardHighJump, u"前方大Ｊ")                                    \
    X(kBackHighJump, u"後方大Ｊ")                                       \
    X(kProjectileGuard, u"飛び道具ガード")                              \
    X(kProjectileHit, u"飛び道具ヒット")                                \
    X(kCancelModeActivate, u"キャンセルモード発動")                     \
    X(kKnockedOut, u"Ｋ．Ｏした")                                       \
    X(kLeverMash, u"レバガチャ")                                        \
    X(kGuardCancelAttack, u"ＧＣ攻撃")                                  \
    X(kGuardCancelRoll, u"ＧＣ前転")                                    \
    X(kVictimLockReleased, u"やられ側ロックはずれ")                     \
    X(kNormalBS, u"通常ＢＳ")                                           \
    X(kDash, u"ダッシュ")                                               \
    X(kWalkForward, u"前進")                                            \
    X(kCrouchInOut, u"屈みＩＮＯＵＴ")                                  \
    X(kSpecialGuard, u"必ガード")                                       \
    X(kHeavyGuard, u"強ガード")                                         \
    X(kLightGuard, u"弱ガード")                                         \
    X(kSmallLightGuard, u"小弱ガード")                                  \
    X(kCrouchSpecialGuard, u"屈み必ガード")                             \
    X(kCrouchHeavyGuard, u"屈み強ガード")                               \
    X(kCrouchLightGuard, u"屈み弱ガード")                               \
    X(kCrouchSmallLightGuard, u"屈み小弱ガード")                        \
    X(kAttackC, u"攻撃Ｃ")                                              \
    X(kAttackD, u"攻撃Ｄ")                                              \
    X(kJumpAttackC, u"J攻撃Ｃ")                                         \
    X(kJumpAttackD, u"J攻撃Ｄ")                                         \
    X(kGroundMove28, u"地上固有技28")                                   \
    X(kGroundMove29, u"地上固有技29")                                   \
    X(kGroundMove30, u"地上固有技30")                                   \
    X(kGroundMove31, u"地上固有技31")                                   \
    X(kGroundMove32, u"地上固有技32")                                   \
    X(kGroundMove33, u"地上固有技33")                                   \
    X(kGroundMove34, u"地上固有技34")                                   \
    X(kGroundMove35, u"地上固有技35")                                   \
    X(kGroundMove51, u"地上固有技51")                                   \
    X(kGroundMove52, u"地上固有技52")                                   \
    X(kGroundMove61, u"地上固有技61")                                   \
    X(kGroundMove62, u"地上固有技62")                                   \
    X(kGroundMove63, u"地上固有技63")                                   \
    X(kGroundMove64, u"地上固有技64")                                   \
    X(kGroundMove65, u"地上固有技65")                                   \
    X(kHeadDamage, u"頭ダメージ")                                       \
    X(kBodyDamage, u"体ダメージ")                                       \
    X(kCrouchDamage, u"屈みダメージ")                                   \
    X(kAirDamage, u"空中ダメージ")                                      \
    X(kAirDamageNoRecovery, u"空中ダメージ受け身不可")                  \
    X(kFireHeadDamage, u"炎・頭ダメージ")                               \
    X(kFireBodyDamage, u"炎・体ダメージ")                               \
    X(kFireCrouchDamage, u"炎・屈みダメージ")                           \
    X(kFireAirDamage, u"炎・空中ダメージ")                              \
    X(kGreenFireHeadDamage, u"緑炎・頭ダメージ")                        \
    X(kGreenFireBodyDamage, u"緑炎・体ダメージ")                        \
    X(kGreenFireCrouchDamage, u"緑炎・屈みダメージ")                    \
    X(kGreenFireAirDamage, u"緑炎・空中ダメージ")                       \
    X(kElectricHeadDamage, u"電気・頭ダメージ")                         \
    X(kElectricBodyDamage, u"電気・体ダメージ")                         \
    X(kElectricCrouchDamage, u"電気・屈みダメージ")                     \
    X(kElectricAirDamage, u"電気・空中ダメージ")                        \
    X(kBgAudienceQuake, u"BG-観客用地震")                               \
    X(kBgOutOfStage, u"BG-ステージ外")                                  \
    X(kBgRoundStart, u"BG-ラウンドスタート")                            \
    X(kBgRoundCall, u"BG-ラウンドコール")                               \
    X(kBgKOCall, u"BG-Ｋ．Ｏコール")                                    \
    X(kBgWinnerCall, u"BG-勝利者コール")

enum class EngineEvent : int {
#define GRAVNOR_ENGINE_EVENT_ENUMERATOR(id, name) id,
    GRAVNOR_ENGINE_EVENTS(GRAVNOR_ENGINE_EVENT_ENUMERATOR)
#undef GRAVNOR_ENGINE_EVENT_ENUMERATOR
        kCount
};

inline constexpr size_t kEngineEventCount = static_cast<size_t>(EngineEvent::kCount);

// The fixed names, in binding order.
inline constexpr std::array<std::u16string_view, kEngineEventCount> kEngineEventNames = {
#define GRAVNOR_ENGINE_EVENT_NAME(id, name) name,
    GRAVNOR_ENGINE_EVENTS(GRAVNOR_ENGINE_EVENT_NAME)
#undef GRAVNOR_ENGINE_EVENT_NAME
};

// The id of each fixed event in the loaded list; -1 before the list is built and for names the
// list lacks. Render thread only.
extern std::array<int32_t, kEngineEventCount> EngineEventIds;

inline int32_t EngineEventId(EngineEvent event) { return EngineEventIds[static_cast<size_t>(event)]; }

class NamedEvent {
public:
    // The process-wide event names, made on first use.
    static NamedEvent& GetInstance();

    NamedEvent() = default;
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // The first call takes the main Lua state that the list will be built into; later calls do
    // nothing.
    void Load();
    // Runs the contents of "fighter/Game_event.lua" in an environment of its own and builds its
    // event_table into the state taken by Load. An error in the file is logged with its call-stack
    // dump; the list is then built from whatever event_table holds (nothing when it is not a
    // table), so every name the file did not list keeps the id -1. The list ends before its first
    // nil entry; a list longer than its limit is reported with the limit and builds nothing.
    void Build(std::string_view contents);
    bool IsBuilt() const { return eventTableRef_ != LUA_NOREF; }

    // The id of the UTF-16 name; -1 for a null or unknown name and before the build.
    int GetId(const char16_t* name) const;
    int GetId(std::u16string_view name) const;
    // The name of the id: "" when the list has none (or the entry is neither a string nor a number).
    std::string GetName(int id) const;
    // Fills EngineEventIds from the built list.
    void BindEngineEvents() const;

private:
    vorlin::VrRefCountablePtr<LuaState> state_;
    int eventTableRef_ = LUA_NOREF;
    int wideNameTableRef_ = LUA_NOREF;
};

}  // namespace application
