// The resources the game scripts prepare: the script-data owners' loads, the fighter events and the
// sound banks.
#include "game/game_resources.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fighter/ai/ai_factory.h"
#include "fighter/collision_engine.h"
#include "fighter/commands/command_table_factory.h"
#include "game/game_translator.h"
#include "script/code_container.h"
#include "script/named_event.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_image_position.h"

namespace application {

// The banks the scripts' sounds and music come from, requested from the sound integration when
// the set is made. The set is loaded once every bank of it has loaded; a bank that failed keeps it
// unloaded for good, and its failure (the bank, its file and why) is the set's.
class SoundBankSet {
public:
    static constexpr std::array<const char*, 4> kBankNames = {"Init", "bgm", "system_se", "announce_voice"};

    SoundBankSet() {
        for (size_t i = 0; i < kBankNames.size(); ++i) banks_[i] = WwiseIntegrator::Instance().LoadBank(kBankNames[i]);
    }

    bool IsLoaded() const {
        return std::ranges::all_of(banks_,
                                   [](const WwiseBankPtr& bank) { return bank->GetState() == WwiseBank::kLoaded; });
    }
    // The first failed bank's failure; empty while none failed.
    std::string Failure() const {
        for (const WwiseBankPtr& bank : banks_)
            if (bank->GetState() == WwiseBank::kFailed) return bank->GetLoadState().GetFailure();
        return {};
    }

private:
    std::array<WwiseBankPtr, kBankNames.size()> banks_;
};

namespace {

// An owner of script data: it starts its own loads and answers whether it is built.
struct ScriptDataOwner {
    const char* name;
    bool (*start)();
    bool (*isBuilt)();
    bool started = false;
};

bool StartOpponents() { return AIFactory::Instance().RegisterAILibrary(); }
bool OpponentsLoaded() { return AIFactory::Instance().IsLoaded(); }
bool StartCommandTables() { return CommandTableFactory::Instance().StartLoading(); }
bool CommandTablesBuilt() { return CommandTableFactory::Instance().IsBuilt(); }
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
        {"AIFactory", &StartOpponents, &OpponentsLoaded},
        {"Translator", &GameTranslator::Initialize, &TranslationsRun},
        {"CommandTableFactory", &StartCommandTables, &CommandTablesBuilt},
        {"CollisionEngine", &StartCollisionTable, &CollisionTableBuilt},
        {"GFX_ImagePosition", &StartImagePositions, &ImagePositionsBuilt},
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
    if (!owner.started) owner.started = owner.start();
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
        if (!owner.isBuilt()) return false;
    }
    return NamedEvent::GetInstance().IsBuilt() && soundBanks_ && soundBanks_->IsLoaded();
}

std::string GameResources::Failure() const { return soundBanks_ ? soundBanks_->Failure() : std::string(); }

}  // namespace application
