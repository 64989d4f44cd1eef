// The small online services of start-up, shutdown and the scripts.
#include "online/online_services.h"

#include "shim/online/client.h"

namespace application {

// Kept to the end of the process, like the match session: the client it was made on need not
// outlive it.
SteamOverlay& SteamOverlay::Instance() {
    static SteamOverlay& instance = *new SteamOverlay(shim::online::default_client());
    return instance;
}

SteamOverlay::SteamOverlay(shim::online::Client& client) : client_(client) {
    changed_ = client_.subscribe<shim::online::OverlayChanged>(
        [this](const shim::online::OverlayChanged& event) { OnOverlayChanged(event); });
}

SteamOverlay::~SteamOverlay() { client_.unsubscribe(changed_); }

// Shown only while active and the overlay is enabled at all.
void SteamOverlay::OnOverlayChanged(const shim::online::OverlayChanged& event) {
    shown_ = event.active && client_.overlay_enabled();
}

// ---- Platform notifications ---------------------------------------------------------------------

// Made after the renderer, so that it goes before it at exit.
PlatformNotify& PlatformNotify::Instance() {
    static PlatformNotify instance;
    return instance;
}

PlatformNotify::PlatformNotify() { Renderer::Instance().AttachHook(*this, kMainLoopPass); }

// The lists let the registrations still in them go; the hook's own attachment goes with the hook.
PlatformNotify::~PlatformNotify() = default;

void PlatformNotify::OnRendererEvent(uint32_t) { PollPlatformEvents(); }

// The listener's new proxy stands last in the list.
void PlatformNotify::AddListener(Listener& listener, int32_t list) {
    if (list < 0 || list >= kListenerListCount) return;
    listeners_[static_cast<size_t>(list)].Add(listener.proxies_.emplace_front(&listener));
}

int32_t PlatformNotify::ListenerCount(int32_t list) const {
    if (list < 0 || list >= kListenerListCount) return 0;
    return static_cast<int32_t>(listeners_[static_cast<size_t>(list)].Count());
}

}  // namespace application
