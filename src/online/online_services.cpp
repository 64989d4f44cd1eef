// The small online services of start-up, shutdown and the scripts.
#include "online/online_services.h"

#include <utility>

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

// One registration of a listener in one list. Its target is the listener itself for the first
// registration, the previous proxy of the chain for the others; notifying it reaches the listener
// through them.
class PlatformNotify::ListenerProxy final : public ListenerProxyLink, public Listener {
public:
    explicit ListenerProxy(Listener& target) : target_(&target) {}
    // The rest of the chain goes first, then this registration leaves its list.
    ~ListenerProxy() override {
        delete std::exchange(nextProxy_, nullptr);
        Unlink();
        SelfLink();
    }

    void Notify(int32_t code) override {
        if (target_) target_->Notify(code);
    }

private:
    Listener* target_;
};

PlatformNotify::Listener::~Listener() { delete nextProxy_; }

// Made after the renderer, so that it goes before it at exit.
PlatformNotify& PlatformNotify::Instance() {
    static PlatformNotify instance;
    return instance;
}

PlatformNotify::PlatformNotify() { Renderer::Instance().AttachHook(*this, kMainLoopPass); }

// Registrations still in the lists are let go, so that listeners ending later leave no trace here;
// the hook's own attachment goes with the hook.
PlatformNotify::~PlatformNotify() {
    for (ListenerProxyLink& head : listeners_) {
        while (!head.IsSelfLinked()) {
            ListenerProxyLink::VrBiLinkable* node = head.Next();
            node->Unlink();
            node->SelfLink();
        }
    }
}

void PlatformNotify::OnRendererEvent(uint32_t) { PollPlatformEvents(); }

// The new proxy ends the listener's chain and stands first in the list.
void PlatformNotify::AddListener(Listener& listener, int32_t list) {
    if (list < 0 || list >= kListenerListCount) return;
    Listener* last = &listener;
    while (last->nextProxy_) last = last->nextProxy_;
    auto* proxy = new ListenerProxy(*last);
    last->nextProxy_ = proxy;
    ListenerProxyLink& head = listeners_[static_cast<size_t>(list)];
    proxy->InsertBetween(&head, head.Next());
}

int32_t PlatformNotify::ListenerCount(int32_t list) const {
    if (list < 0 || list >= kListenerListCount) return 0;
    const ListenerProxyLink& head = listeners_[static_cast<size_t>(list)];
    int32_t count = 0;
    for (const ListenerProxyLink::VrBiLinkable* node = head.Next(); node != &head; node = node->Next()) ++count;
    return count;
}

}  // namespace application
