// The victory scene's script library: a listener that plays the victory movie's part of the
// handshake (it starts the fighters and hears the congratulations type the rank's line reports),
// and the functions through which a script drives it.
#include "battle/victory/congratulations_library.h"

#include <lua.h>

#include <string_view>

#include "ui/gfx_dispatcher.h"

namespace application {
namespace {

constexpr std::string_view kTypeEvent = "eventCongratulationsType";
constexpr const char* kStartEvent = "eventCongratulationsAvatarActionStart";
constexpr const char* kSkipEvent = "eventCongratulationsSceneSkip";

// The victory movie's ear: the congratulations type heard since the scene was started, 0 before.
class VictoryMovieListener final : public GFX_dispatcherHook {
public:
    static VictoryMovieListener& Instance() {
        static VictoryMovieListener listener;
        return listener;
    }
    // Starts listening afresh, before the scene's fighters are started.
    void Restart() {
        type_ = 0;
        LeaveUIEvents();
        JoinUIEvents();
    }
    int Type() const { return type_; }

    void Dispatch(const char* name, const GFX_Value*, int) override {
        const std::string_view event = name ? name : "";
        if (event.size() != kTypeEvent.size() + 1 || !event.starts_with(kTypeEvent)) return;
        const char digit = event.back();
        if (digit >= '1' && digit <= '3') type_ = digit - '0';
    }

private:
    int type_ = 0;
};

// Start(): starts the fighters of the victory scene (the scene must be ready).
int Start(LuaStack*) {
    VictoryMovieListener::Instance().Restart();
    BroadcastUIEvent(kStartEvent, nullptr, 0);
    return 0;
}

// Skip(): brings the scene's colour fade to its end quickly.
int Skip(LuaStack*) {
    BroadcastUIEvent(kSkipEvent, nullptr, 0);
    return 0;
}

// GetType(): the congratulations type (1 to 3) once every line has struck its pose, else 0.
int GetType(LuaStack* stack) {
    lua_pushinteger(stack->State(), VictoryMovieListener::Instance().Type());
    return 1;
}

}  // namespace

const LuaLibEntry kCongratulationsLibraryEntries[] = {
    {"Start", &Start},
    {"Skip", &Skip},
    {"GetType", &GetType},
    {nullptr, nullptr},
};

}  // namespace application
