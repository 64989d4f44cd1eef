// The developer debug viewer: one frame updater that runs an ordered list of others. The game
// installs it as the renderer's third updater with the shared text drawer's drawing, the
// collision display and the memory report, so they draw over the scene, in that order, inside
// the frame's scene bracket on the render thread.
#pragma once

#include <vector>

#include "core/renderer.h"
#include "script/lua_state.h"

namespace application {

class DebugViewer final : public FrameUpdater {
public:
    // An empty viewer, its one count the caller's.
    static vorlin::VrRefCountablePtr<DebugViewer> Create();
    // The viewer the game runs: the text drawer's updater given, then the collision display and
    // the memory report of the Lua state.
    static vorlin::VrRefCountablePtr<DebugViewer> CreateGameViewer(FrameUpdaterPtr texts,
                                                                   vorlin::VrRefCountablePtr<LuaState> lua);

    // Appends a child; a null one is left out.
    void Add(FrameUpdaterPtr child);
    // Runs every child in the order they were added.
    void Update(vorlin::VrDevice& device) override;

private:
    DebugViewer() = default;

    std::vector<FrameUpdaterPtr> children_;
};

}  // namespace application
