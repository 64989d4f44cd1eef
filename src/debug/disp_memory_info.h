// The memory report of the developer tools. While its switch is on it prints, at the screen's
// right through the shared text drawer, the free and used memory of the machine, the UI kit
// heap's use and the main Lua state's heap, all in MiB, and under them the same figures as they
// stood at the last recorded snapshot (all 0 until one is taken). Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/ref_countable.h"
#include "core/renderer.h"
#include "script/lua_state.h"

namespace application {

class DispMemoryInfo {
public:
    // One reading of the figures, in MiB. A figure its source cannot give is absent, and its line
    // is left out of the report.
    struct Figures {
        std::optional<double> freeMemory{};   // available physical memory
        std::optional<double> usedMemory{};   // physical memory in use
        std::optional<double> kitInUse{};     // the UI kit heap's blocks handed out and not taken back
        std::optional<double> kitReserved{};  // what the UI kit heap holds from the system
        std::optional<double> luaInUse{};     // the Lua heap
    };

    // Where the figures come from: by default the system's memory, the kit heap's statistics and
    // the Lua state's collector count.
    class FigureSource {
    public:
        virtual ~FigureSource() = default;
        // The Lua heap is read from the state given (null: none held, so no Lua figure).
        virtual Figures Read(lua_State* lua) = 0;
    };

    // The figures of this process and machine.
    static FigureSource& ProcessFigures();

    class Entity final : public FrameUpdater, public RendererHook {
    public:
        Entity();
        ~Entity() override;

        // Queues the report for this frame while its switch is on and the game runs.
        void Update(vorlin::VrDevice& device) override;
        // Renderer shutdown: lets the Lua state go, so that it closes with the rest of the game.
        void OnRendererEvent(uint32_t event) override;

        // The history := the current figures; a figure that cannot be read keeps its value.
        void RecordNowMemory();
        uint32_t SnapshotCount() const { return snapshots_; }

        void SetLuaState(vorlin::VrRefCountablePtr<LuaState> lua) { lua_ = std::move(lua); }
        // Null goes back to ProcessFigures(); the source must outlive its use.
        void SetFigureSource(FigureSource* source) { source_ = source ? source : &ProcessFigures(); }

        // The report's two texts: the current figures, and the history.
        static std::string CurrentText(const Figures& figures);
        std::string HistoryText() const;

    private:
        Figures Read() { return source_->Read(lua_ ? lua_->MainState() : nullptr); }

        vorlin::VrRefCountablePtr<LuaState> lua_;
        FigureSource* source_;
        // Free, used, kit heap in use and Lua heap at the last snapshot.
        std::array<double, 4> history_{};
        uint32_t snapshots_ = 0;
    };

    // The display, made on first use and kept until exit.
    static Entity& CreateEntity();
    // The display holding the Lua state (in place of any earlier one), as a counted updater.
    static FrameUpdaterPtr GetUpdater(vorlin::VrRefCountablePtr<LuaState> lua);
};

}  // namespace application
