// The small online services that start-up, shutdown and the scripts reach: the overlay's state and
// the platform's notifications. Each is a singleton made on first use; the start-up list makes the
// online device (online_device.h), the match session (online_steam_match.h) and the platform
// notifier (and the online matching of online_matching.h).
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <functional>
#include <string>

#include "base/listener_list.h"
#include "core/renderer.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct OverlayChanged;
}  // namespace shim::online

namespace application {

// Whether the platform's overlay is shown; the game's, on the process's client, is made on first
// use and kept to the end of the process.
class SteamOverlay {
public:
    static SteamOverlay& Instance();

    explicit SteamOverlay(shim::online::Client& client);
    ~SteamOverlay();
    SteamOverlay(const SteamOverlay&) = delete;
    SteamOverlay& operator=(const SteamOverlay&) = delete;

    bool IsShown() const { return shown_; }

private:
    void OnOverlayChanged(const shim::online::OverlayChanged& event);

    shim::online::Client& client_;
    shim::online::SubscriptionId changed_ = 0;
    bool shown_ = false;
};

// The meeting point with the platform's own user interface and sign-in events: whether a system
// overlay covers the game, whether the sign-in screen is busy, whether a local user is signed in,
// and three lists of listeners that platform events would be told to. It sits on the main-loop
// pass hook list and polls the platform there. On the PC every query has a fixed answer (the
// user is signed in, guests too, no overlay ever covers the game, the sign-in screen is never
// busy) and no event is posted: callers depend on these answers (the game never pauses for an
// overlay, the credit line goes on). Queries: any thread; listeners: render thread.
class PlatformNotify : public RendererHook {
public:
    class Listener;
    // One registration of a listener, in one list.
    using ListenerProxy = vorlin::VrListenerLink<Listener>;

    // What wants the platform's notifications. Each registration is a proxy in one list; the
    // listener keeps its proxies, and deleting the listener deletes them, so that every
    // registration leaves its list.
    class Listener {
    public:
        Listener() = default;
        virtual ~Listener() = default;
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

        virtual void Notify(int32_t code) = 0;

    private:
        friend class PlatformNotify;
        std::forward_list<ListenerProxy> proxies_;
    };

    static constexpr int32_t kListenerListCount = 3;
    // The list the matching front listens on.
    static constexpr int32_t kMatchingListenerList = 1;
    // The code the platform posts when its dialogs have closed.
    static constexpr int32_t kPlatformDialogsClosed = 1;

    // The process's notifier, made on first use (start-up makes it before the render thread).
    static PlatformNotify& Instance();

    ~PlatformNotify() override;

    // Whatever the event (the main-loop pass), polls the platform.
    void OnRendererEvent(uint32_t event) override;
    virtual void PollPlatformEvents() {}
    virtual bool IsUserLoggedIn(int32_t /*user*/) const { return true; }
    virtual bool IsGuestUserLoggedIn(int32_t /*user*/) const { return true; }
    virtual void StartLoginUI(int32_t /*user*/) {}
    virtual bool IsLoginUIBusy() const { return false; }
    virtual bool IsLoginStateChanged(int32_t /*user*/) const { return false; }
    virtual bool IsSystemUIShown() const { return false; }

    // Registers the listener once more in list 0 to 2 (another list number registers nothing).
    void AddListener(Listener& listener, int32_t list);
    // How many registrations list 0 to 2 holds (0 for another number).
    int32_t ListenerCount(int32_t list) const;

private:
    PlatformNotify();

    std::array<vorlin::VrListenerList<Listener>, kListenerListCount> listeners_;
};

}  // namespace application
