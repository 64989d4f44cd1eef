// The client's dispatch: the delivery queue that run_callbacks empties, event subscriptions,
// awaited call results, rate-limited warnings and the recorder; and the table of outstanding calls
// that gives every call exactly one result, answered, failed or timed out.
#include <chrono>
#include <string>

#include "client_core.h"

namespace shim::online {

// ---- Describing what is delivered ---------------------------------------------------------------

std::string describe(const SessionRequested& e) { return "SessionRequested from=" + id_text(e.from); }
std::string describe(const SessionFailed& e) {
    return "SessionFailed peer=" + id_text(e.peer) + " error=" + std::to_string(static_cast<int>(e.error));
}
std::string describe(const AuthChecked& e) {
    return "AuthChecked user=" + id_text(e.user) + " response=" + std::to_string(static_cast<int>(e.response));
}
std::string describe(const LobbyDataChanged& e) {
    return "LobbyDataChanged lobby=" + id_text(e.lobby) + " subject=" + id_text(e.subject) +
           " success=" + std::to_string(e.success);
}
std::string describe(const LobbyMembersChanged& e) {
    return "LobbyMembersChanged lobby=" + id_text(e.lobby) + " changed=" + id_text(e.changed) +
           " actor=" + id_text(e.actor) + " change=" + std::to_string(e.change);
}
std::string describe(const LobbyInvited& e) {
    return "LobbyInvited lobby=" + id_text(e.lobby) + " inviter=" + id_text(e.inviter);
}
std::string describe(const OverlayChanged& e) { return "OverlayChanged active=" + std::to_string(e.active); }
std::string describe(const SignInChanged& e) { return "SignInChanged signed_in=" + std::to_string(e.signed_in); }
std::string describe(const LobbyCreated& e) {
    return "LobbyCreated result=" + std::to_string(static_cast<int>(e.result)) + " lobby=" + id_text(e.lobby) +
           " transport_failed=" + std::to_string(e.transport_failed);
}
std::string describe(const LobbyEntered& e) {
    return "LobbyEntered lobby=" + id_text(e.lobby) + " response=" + std::to_string(static_cast<int>(e.response)) +
           " transport_failed=" + std::to_string(e.transport_failed);
}
std::string describe(const LobbyList& e) {
    return "LobbyList count=" + std::to_string(e.count) + " transport_failed=" + std::to_string(e.transport_failed);
}
std::string describe(const StatsLoaded& e) {
    return "StatsLoaded result=" + std::to_string(static_cast<int>(e.result)) + " user=" + id_text(e.user);
}
std::string describe(const StatsStored& e) {
    return "StatsStored result=" + std::to_string(static_cast<int>(e.result));
}
std::string describe(const AchievementStored& e) {
    return "AchievementStored app_id=" + std::to_string(e.app_id) + " name=" + e.name;
}

std::string describe(const BoardFound& e) {
    return "BoardFound board=" + std::to_string(e.board) + " found=" + std::to_string(e.found) +
           " transport_failed=" + std::to_string(e.transport_failed);
}
std::string describe(const ScoreUploaded& e) {
    return "ScoreUploaded success=" + std::to_string(e.success) + " board=" + std::to_string(e.board) +
           " score=" + std::to_string(e.score) + " changed=" + std::to_string(e.changed) +
           " new_rank=" + std::to_string(e.new_rank) + " old_rank=" + std::to_string(e.old_rank) +
           " transport_failed=" + std::to_string(e.transport_failed);
}
std::string describe(const EntriesDownloaded& e) {
    return "EntriesDownloaded board=" + std::to_string(e.board) + " entries=" + std::to_string(e.entries) +
           " count=" + std::to_string(e.count) + " transport_failed=" + std::to_string(e.transport_failed);
}
std::string describe(const FileAttached& e) {
    return "FileAttached result=" + std::to_string(static_cast<int>(e.result)) + " board=" + std::to_string(e.board) +
           " transport_failed=" + std::to_string(e.transport_failed);
}
std::string describe(const FileShared& e) {
    return "FileShared result=" + std::to_string(static_cast<int>(e.result)) + " file=" + std::to_string(e.file) +
           " transport_failed=" + std::to_string(e.transport_failed);
}
std::string describe(const SharedDownloaded& e) {
    return "SharedDownloaded result=" + std::to_string(static_cast<int>(e.result)) + " file=" + std::to_string(e.file) +
           " size=" + std::to_string(e.size) + " transport_failed=" + std::to_string(e.transport_failed);
}

// ---- The delivery queue -------------------------------------------------------------------------

void ClientCore::queue_delivery(std::function<void()> delivery) {
    std::lock_guard lock(dispatchMutex);
    pending.push_back(std::move(delivery));
}

// Each handler is looked up again before it runs, so one unsubscribed by an earlier handler of
// the same event is not called.
void ClientCore::deliver(std::type_index type, const void* event) {
    std::vector<SubscriptionId> ids;
    {
        std::lock_guard lock(dispatchMutex);
        for (const Subscription& s : subscriptions) {
            if (s.type == type) ids.push_back(s.id);
        }
    }
    for (SubscriptionId id : ids) {
        std::function<void(const void*)> handler;
        {
            std::lock_guard lock(dispatchMutex);
            for (const Subscription& s : subscriptions) {
                if (s.id == id) handler = s.handler;
            }
        }
        if (handler) handler(event);
    }
}

// The awaiting handler (taken: a call has one result) runs when its type matches; a result that
// nobody awaits is dropped here.
void ClientCore::deliver_result(CallId call, std::type_index type, const void* result) {
    std::function<void(const void*)> handler;
    {
        std::lock_guard lock(dispatchMutex);
        auto found = awaits.find(call);
        if (found == awaits.end()) return;
        if (found->second.type == type) handler = std::move(found->second.handler);
        awaits.erase(found);
    }
    if (handler) handler(result);
}

void ClientCore::warn_limited(std::string_view kind, std::string text) {
    const uint64_t now = now_ms();
    auto last = lastWarning.find(kind);
    if (last != lastWarning.end() && now - last->second < kWarningIntervalMs) return;
    lastWarning[std::string(kind)] = now;
    client_.warn(kWarningSeverity, std::move(text));
}

void ClientCore::notice(std::string text) {
    if (starting) {
        startWarnings.push_back(std::move(text));
        return;
    }
    client_.warn(kWarningSeverity, std::move(text));
}

void Client::run_callbacks() {
    {
        std::lock_guard lock(core_->dispatchMutex);
        if (core_->delivering) return;
        core_->delivering = true;
    }
    // The link hands over what arrived; its tick (from here, its thread or the hub) expires calls.
    if (core_->link) core_->link->poll();
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(core_->dispatchMutex);
        batch.swap(core_->pending);
    }
    for (auto& delivery : batch) delivery();
    std::lock_guard lock(core_->dispatchMutex);
    core_->delivering = false;
}

void Client::set_warning_hook(std::function<void(int, std::string_view)> hook) {
    std::lock_guard lock(core_->dispatchMutex);
    core_->warningHook = std::move(hook);
}

void Client::warn(int severity, std::string text) {
    core_->queue_delivery([this, severity, text = std::move(text)] {
        core_->record([&] { return "warning " + text; });
        std::function<void(int, std::string_view)> hook;
        {
            std::lock_guard lock(core_->dispatchMutex);
            hook = core_->warningHook;
        }
        if (hook) hook(severity, text);
    });
}

void Client::set_recorder(std::function<void(std::string_view)> recorder) {
    std::lock_guard lock(core_->recorderMutex);
    core_->recorder = std::move(recorder);
}

SubscriptionId Client::add_subscription(std::type_index type, std::function<void(const void*)> handler) {
    std::lock_guard lock(core_->dispatchMutex);
    const SubscriptionId id = core_->nextSubscription++;
    core_->subscriptions.push_back({id, type, std::move(handler)});
    return id;
}

void Client::unsubscribe(SubscriptionId id) {
    std::lock_guard lock(core_->dispatchMutex);
    std::erase_if(core_->subscriptions, [id](const ClientCore::Subscription& s) { return s.id == id; });
}

void Client::add_await(CallId call, std::type_index type, std::function<void(const void*)> handler) {
    if (!call) return;
    std::lock_guard lock(core_->dispatchMutex);
    core_->awaits.insert_or_assign(call, ClientCore::Await{type, std::move(handler)});
}

void Client::cancel_await(CallId call) {
    std::lock_guard lock(core_->dispatchMutex);
    core_->awaits.erase(call);
}

// ---- Outstanding calls --------------------------------------------------------------------------

uint64_t ClientCore::now_ms() const {
    if (link) return link->monotonic_ms();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

CallId ClientCore::new_call_id() { return ++lastCall; }

uint32_t ClientCore::send_request(CallKind kind, CallId call, OnlineId subject, wire::Body body) {
    if (++lastRequest == 0) ++lastRequest;
    while (calls.contains(lastRequest)) ++lastRequest;
    const uint32_t request = lastRequest;
    calls[request] = PendingCall{.call = call,
                                 .kind = kind,
                                 .request = request,
                                 .deadline_ms = now_ms() + Client::kCallTimeoutMs,
                                 .subject = subject,
                                 .found = {}};
    send(std::move(body), request);
    return request;
}

// The failure result of each kind of call. A result with a result field carries the code there;
// the others say transport_failed.
void ClientCore::fail(const PendingCall& call, Result code) {
    const bool transport = code == Result::no_connection || code == Result::timeout;
    switch (call.kind) {
        case CallKind::create_lobby:
            post_result(call.call, LobbyCreated{.result = code, .lobby = 0, .transport_failed = transport});
            break;
        case CallKind::join_lobby:
            post_result(
                call.call,
                LobbyEntered{.lobby = call.subject, .response = EnterResponse::failed, .transport_failed = true});
            break;
        case CallKind::find_lobbies:
            post_result(call.call, LobbyList{.count = 0, .transport_failed = true});
            break;
        case CallKind::peek_lobby:
            post(LobbyDataChanged{.lobby = call.subject, .subject = call.subject, .success = false});
            break;
        case CallKind::check_ticket: {
            auto session = authSessions.find(call.subject);
            // Ended, or begun again with another ticket: nothing more for this check.
            if (session == authSessions.end() || session->second.request_id != call.request) break;
            authSessions.erase(session);
            post(AuthChecked{.user = call.subject,
                             .response = transport ? AuthResponse::subject_offline : AuthResponse::invalid});
            break;
        }
        case CallKind::resolve_friends:
            notice("friends: the service did not resolve friends.txt's names");
            break;
        case CallKind::find_board:
            post_result(call.call, BoardFound{.board = 0, .found = false, .transport_failed = true});
            break;
        case CallKind::upload_score:
            post_result(call.call, ScoreUploaded{.success = false,
                                                 .board = call.subject,
                                                 .score = call.score,
                                                 .changed = false,
                                                 .new_rank = 0,
                                                 .old_rank = 0,
                                                 .transport_failed = true});
            break;
        case CallKind::download_entries:
            post_result(call.call,
                        EntriesDownloaded{.board = call.subject, .entries = 0, .count = 0, .transport_failed = true});
            break;
        case CallKind::attach_file:
            post_result(call.call, FileAttached{.result = code, .board = call.subject, .transport_failed = transport});
            break;
        case CallKind::share_file:
            post_result(call.call, FileShared{.result = code, .file = kNoFile, .transport_failed = transport});
            break;
        case CallKind::download_shared:
            post_result(call.call, SharedDownloaded{
                                       .result = code, .file = call.subject, .size = 0, .transport_failed = transport});
            break;
    }
}

CallId ClientCore::failed_call(CallKind kind, OnlineId subject, Result code, int32_t score) {
    const CallId call = new_call_id();
    fail(PendingCall{.call = call,
                     .kind = kind,
                     .request = 0,
                     .deadline_ms = 0,
                     .subject = subject,
                     .found = {},
                     .score = score},
         code);
    return call;
}

std::optional<Result> ClientCore::refuse_call() const {
    if (!signed_in()) return Result::no_connection;
    const auto api_calls =
        std::count_if(calls.begin(), calls.end(), [](const auto& entry) { return entry.second.call != 0; });
    if (api_calls >= Client::kCallsOutstandingMax) return Result::busy;
    return std::nullopt;
}

void ClientCore::fail_all_calls(Result code) {
    const auto failing = std::exchange(calls, {});
    for (const auto& [request, call] : failing) fail(call, code);
}

void ClientCore::expire(uint64_t now) {
    for (auto entry = calls.begin(); entry != calls.end();) {
        if (now < entry->second.deadline_ms) {
            ++entry;
            continue;
        }
        const PendingCall call = entry->second;
        entry = calls.erase(entry);
        fail(call, Result::timeout);
    }
    expire_held(now);
}

}  // namespace shim::online
