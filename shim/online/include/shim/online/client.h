// The online client. So far: start-up on the local account, the per-frame callback pump with
// the warning hook and event subscriptions, the lobby-data request, the notification corner and
// the account's file store. start and stop run on one thread with no other call running; any
// thread may use the rest.
//
// Environment settings (read by Config::from_environment):
//   XDG_DATA_HOME, HOME   where the account folders live (<data root>/accounts/<name>/); without
//                         either (or with relative ones) the password database names the home
//   GRAVNOR_ACCOUNT       the account name (default "player")
//   GRAVNOR_ONLINE_FAIL   "init" makes start (and so init) fail, for tests of the game's start-up
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shim/online/types.h"

namespace shim::online {

struct Config {
    std::filesystem::path data_root;  // <XDG_DATA_HOME or ~/.local/share>/gravnor; empty: no home
    std::string account = "player";
    bool fail_start = false;  // a start that fails on purpose, for tests

    // Reads XDG_DATA_HOME, HOME, GRAVNOR_ACCOUNT and GRAVNOR_ONLINE_FAIL.
    static Config from_environment();
};

struct InitResult {
    bool ok = false;
    std::string message;  // why init failed
    // What a start that went ahead put up with (a damaged account file, a folder that cannot be
    // written, no home): each says what to do, and is also written to standard error.
    std::vector<std::string> warnings;
};

class Account;
class FileStore;

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens the account folder (made on first use) and holds it for this process. Fails only for
    // a bad account name or an account in use; a folder that cannot be written gives a client
    // whose file store reads but does not write, and no folder at all one with no files.
    InitResult start(const Config& config);
    // Drops the pending deliveries and lets the account go.
    void stop();
    bool is_running() const;

    // Delivers the queued events and warnings, in the order they were queued, on the calling
    // thread; called once per frame. A nested call (from a handler) returns at once, and what is
    // queued during a delivery waits for the next call.
    void run_callbacks();
    // Diagnostics (severity, text), delivered inside run_callbacks. An empty hook drops them.
    void set_warning_hook(std::function<void(int severity, std::string_view text)> hook);
    // Queues a warning for the hook.
    void warn(int severity, std::string text);

    // Handlers of an event type, called inside run_callbacks. Unsubscribing takes effect at once.
    template <class Event>
    SubscriptionId subscribe(std::function<void(const Event&)> handler) {
        return add_subscription(typeid(Event), [handler = std::move(handler)](const void* event) {
            handler(*static_cast<const Event*>(event));
        });
    }
    void unsubscribe(SubscriptionId id);

    // Asks for a lobby's data; answered by a LobbyDataChanged event with the lobby as subject.
    // False (and no event) when the client is not running or the id is not a lobby's. With no
    // service to ask, the answer arrives with success false.
    bool request_lobby_data(OnlineId lobby);

    // There is no overlay: never enabled, and the corner is only recorded.
    bool overlay_enabled() const { return false; }
    void set_notification_corner(Corner corner);

    OnlineId self_id() const;
    std::string persona_name() const;
    // Seconds since 1970 (UTC); the local clock while no service answers.
    uint32_t server_time() const;

    // The account's file store. Names are normalised (see FileStore); a write replaces the whole
    // file atomically; a read copies min(size, buffer) bytes and gives 0 for a missing file.
    bool write_file(std::string_view name, std::span<const std::byte> data);
    int32_t read_file(std::string_view name, std::span<std::byte> buffer);
    bool delete_file(std::string_view name);
    // Takes a snapshot of the store, sorted by name, that file_name_at reads.
    int file_count();
    std::string file_name_at(int index, int32_t& size) const;
    int64_t file_time(std::string_view name) const;
    // The size of a stored file in bytes, or -1 when there is no such file.
    int64_t file_size(std::string_view name) const;
    // Gives a stored file another name; false (and nothing changes) when the new name is taken,
    // either name is not allowed, or the store does not write.
    bool rename_file(std::string_view from, std::string_view to);
    // Where a stored file lives on disk, for messages to the player; empty when the client is not
    // running or the name is not allowed.
    std::filesystem::path file_path(std::string_view name) const;

private:
    struct Subscription {
        SubscriptionId id;
        std::type_index type;
        std::function<void(const void*)> handler;
    };

    SubscriptionId add_subscription(std::type_index type, std::function<void(const void*)> handler);
    // Queues an event for its subscribers of the time of delivery.
    template <class Event>
    void post(const Event& event) {
        queue_delivery([this, event] { deliver(typeid(Event), &event); });
    }
    void queue_delivery(std::function<void()> delivery);
    void deliver(std::type_index type, const void* event);

    mutable std::mutex dispatchMutex_;  // guards the fields below
    std::vector<std::function<void()>> pending_;
    std::vector<Subscription> subscriptions_;
    std::function<void(int, std::string_view)> warningHook_;
    SubscriptionId nextSubscription_ = 1;
    bool delivering_ = false;
    Corner corner_ = Corner::bottom_right;

    std::unique_ptr<Account> account_;
    std::unique_ptr<FileStore> files_;
    mutable std::mutex filesMutex_;  // one file-store operation at a time
};

// The process's client, made by init.
InitResult init(const Config& config);
void shutdown();
Client& default_client();
void set_default_client(Client& client);

}  // namespace shim::online
