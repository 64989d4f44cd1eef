// Screens of the game played headless: the game's engine started on a data folder plays one screen
// (a screen script below "ui/" and the movie beside it) through a movie scene node, as a scene of
// the game would, every frame the game's frame (Renderer::RenderFrame). gfxshot's screen mode and
// the HUD benchmark play screens through it.
#pragma once

#include <memory>
#include <string>

#include "../gfxplay/movie_command_line.h"

namespace application {
class GfxNode;
class Renderer;
}  // namespace application

namespace gfxshot {

// The data folder when none is given: "data" beside the program, else "data" one folder up (the
// build folder's layout, where the game stands above the tools).
std::string DefaultDataFolder();

// Prints one external call of a movie on standard output as `PATH(ARGS) -> ANSWER`: numbers as
// %g, strings quoted, null (and a call that answered nothing) as nil, arguments joined by ", ".
void PrintExternalCalls(bool print);

// One screen playing on the renderer (its device attached), until destroyed.
class ScreenPlayer {
public:
    explicit ScreenPlayer(application::Renderer& renderer);
    ~ScreenPlayer();
    ScreenPlayer(const ScreenPlayer&) = delete;
    ScreenPlayer& operator=(const ScreenPlayer&) = delete;

    // Starts the engine on the data folder (default: DefaultDataFolder), boots the scene manager
    // on its configuration scripts, runs `luaChunk` in the main Lua state (which has "Battle" and
    // "OwnerSetting" to set the game up), then starts a scene of one "GfxNode" for the screen and
    // runs frames until its movie has started. An empty text when it did; else the reason.
    std::string Start(const std::string& screen, const std::string& dataFolder, const std::string& luaChunk);
    // One frame of the game, its loads finished first.
    void Frame();
    // The screen's movie node; null before it started.
    application::GfxNode* Node() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// gfxshot's screen mode: plays the screen of the options for --frames frames, then each --invoke
// on the movie with one frame after it, printing every external call. The frame drawn last stays
// on the device. An empty text when it played; else the reason.
std::string PlayScreen(const movie_tools::Options& options, application::Renderer& renderer);

}  // namespace gfxshot
