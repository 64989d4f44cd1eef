// The resources the game scripts prepare before a match can start: the Lua data of the fighter
// events, command tables, collision table, translations, UI image positions and computer
// opponents, each built into the main Lua state by its owner through a code container, and the
// sound banks of the scripts. KZR's GameResourcesPrepare and GameResourcesIsReady reach them
// through the game scripter's GameResources.
#pragma once

#include <memory>
#include <string>

namespace application {

class SoundBankSet;

class GameResources {
public:
    GameResources();
    ~GameResources();
    GameResources(const GameResources&) = delete;
    GameResources& operator=(const GameResources&) = delete;

    // Starts every owner's loads the first time; every call renews the sound-bank set.
    void Prepare();
    // True once every owner is built and every bank of the sound-bank set is loaded.
    bool IsReady() const;
    // Why the resources will never be ready: a bank of the set that failed to load, named with its
    // file and why; empty otherwise.
    std::string Failure() const;
    bool HasSoundBanks() const { return soundBanks_ != nullptr; }

private:
    std::unique_ptr<SoundBankSet> soundBanks_;
};

}  // namespace application
