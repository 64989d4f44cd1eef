// The resources the game scripts prepare: the script-data owners' loads, the fighter events and the
// sound banks.
#include "game/game_resources.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fighter/ai_factory.h"
#include "fighter/collision_engine.h"
#include "fighter/command_table_factory.h"
#include "game/game_translator.h"
#include "script/code_container.h"
#include "script/named_event.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_image_position.h"

namespace application {

// The banks the scripts' sounds and music come from, requested from the sound integration when
// the set is made. A set counts as loaded once none of its banks is still loading: a bank that
// failed counts too, and the game plays on without its sounds.
class SoundBankSet {
public:
    static constexpr std::array<const char*, 4> kBankNames = {"Init", "bgm", "system_se", "announce_voice"};

    SoundBankSet() {
        for (size_t i = 0; i < kBankNames.size(); ++i) banks_[i] = WwiseIntegrator::Instance().LoadBank(kBankNames[i]);
    }

    bool IsLoaded() const {
        return std::ranges::none_of(banks_,
                                    [](const WwiseBankPtr& bank) { return bank->GetState() == WwiseBank::kLoading; });
    }

private:
    std::array<WwiseBankPtr, kBankNames.size()> banks_;
};

namespace {

// An owner of script data. One whose own subsystem does not build its tables yet has its files
// loaded (a missing file is reported, and the game cannot start) and counts as built once they
// all arrived; one that builds its tables starts its own loads and answers whether it is
// built.
struct ScriptDataOwner {
    const char* name;
    std::vector<std::string> files;
    uint32_t buildList;
    bool (*start)() = nullptr;
    bool (*isBuilt)() = nullptr;
    bool started = false;
    bool built = false;
};

bool StartOpponents() { return AIFactory::Instance().RegisterAILibrary(); }
bool OpponentsLoaded() { return AIFactory::Instance().IsLoaded(); }
bool StartCommandTables() { return CommandTableFactory::Instance().StartLoading(); }
// A missing table file leaves every command table empty, and the game goes on without them.
bool CommandTablesBuilt() {
    const CommandTableFactory& factory = CommandTableFactory::Instance();
    return factory.IsBuilt() || factory.IsTableMissing();
}
bool StartCollisionTable() { return CollisionEngine::Instance().StartLoading(); }
bool CollisionTableBuilt() { return CollisionEngine::Instance().IsTableRead(); }
bool StartImagePositions() { return GFX_ImagePosition::Load(); }
bool ImagePositionsBuilt() { return GFX_ImagePosition::IsBuilt(); }
// The translations count as prepared once their script has run, whether to its end or not.
bool TranslationsRun() { return GameTranslator::Instance().IsFinished(); }

// The owners in the order the preparation starts them; the fighter events start between the
// command tables and the collision table.
std::array<ScriptDataOwner, 5>& PendingOwners() {
    static std::array<ScriptDataOwner, 5> owners = {{
        {"AIFactory", {}, kFrameBegin, &StartOpponents, &OpponentsLoaded},
        {"Translator", {}, kAfterDraw, &GameTranslator::Initialize, &TranslationsRun},
        {"CommandTableFactory", {}, kFrameBegin, &StartCommandTables, &CommandTablesBuilt},
        {"CollisionEngine", {}, kAfterDraw, &StartCollisionTable, &CollisionTableBuilt},
        {"GFX_ImagePosition", {}, kAfterDraw, &StartImagePositions, &ImagePositionsBuilt},
    }};
    return owners;
}
constexpr size_t kOwnersBeforeNamedEvents = 3;

// The fighter events' container: started once, with the main Lua state taken first.
void StartNamedEvents() {
    static bool started = false;
    if (started) return;
    NamedEvent::GetInstance().Load();
    started = LuaCodeContainer::Start(
        {"fighter/Game_event.lua"}, kAfterDraw,
        [](const std::vector<std::string_view>& contents) { NamedEvent::GetInstance().Build(contents[0]); });
}

void StartOwner(ScriptDataOwner& owner) {
    if (owner.started) return;
    if (owner.start) {
        owner.started = owner.start();
        return;
    }
    owner.started = LuaCodeContainer::Start(owner.files, owner.buildList,
                                            [&owner](const std::vector<std::string_view>&) { owner.built = true; });
}

}  // namespace

GameResources::GameResources() = default;
GameResources::~GameResources() = default;

void GameResources::Prepare() {
    std::array<ScriptDataOwner, 5>& owners = PendingOwners();
    for (size_t i = 0; i < owners.size(); ++i) {
        if (i == kOwnersBeforeNamedEvents) StartNamedEvents();
        StartOwner(owners[i]);
    }
    soundBanks_ = std::make_unique<SoundBankSet>();
}

bool GameResources::IsReady() const {
    for (const ScriptDataOwner& owner : PendingOwners()) {
        if (!(owner.isBuilt ? owner.isBuilt() : owner.built)) return false;
    }
    return NamedEvent::GetInstance().IsBuilt() && soundBanks_ && soundBanks_->IsLoaded();
}

}  // namespace application
