// The online client's start and stop, its sign-in over the link and the routing of what the
// service sends, identity and time, statistics and achievements, the account's file store, and
// the voice calls. Dispatch and calls live in dispatch.cpp, P2P and tickets in p2p.cpp, lobbies and
// friends in lobby_cache.cpp, leaderboards and shared files in board_cache.cpp, the voice capture
// itself in voice.cpp.
#include "shim/online/client.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <typeindex>
#include <vector>

#include "base/debug_log.h"
#include "board_defs.h"
#include "client_core.h"
#include "friends.h"
#include "links.h"
#include "service_core.h"
#include "service_records_sqlite.h"

namespace shim::online {
namespace {

namespace fs = std::filesystem;

// Not owned. While it is set, it takes the place of the process's own client, so the installed
// client must outlive its use.
Client* installed_client = nullptr;

Client& ProcessClient() {
    // Built on first use, so a process that installs its own client before asking for the default
    // one never constructs this one. Its destructor stops it at exit.
    static Client client;
    return client;
}

// The password-entry buffer when the system names no size.
constexpr size_t kPasswordEntryBytes = 16384;
// The largest region number.
constexpr uint64_t kRegionMax = 255;

// A variable that is unset and one that is set to nothing look the same to the callers, which fall
// back to their defaults for both.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The home folder: HOME when it is an absolute path, else this user's entry in the password
// database; empty when neither names one (never the working folder).
std::filesystem::path HomeFolder() {
    const std::filesystem::path home = Environment("HOME");
    if (home.is_absolute()) return home;
    // sysconf returns -1 when the system gives no limit, and the fixed size is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : kPasswordEntryBytes);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is not an error for getpwuid_r: it returns 0 and leaves `found`
    // null, so both have to be tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    // The path takes its own copy, since pw_dir points into the buffer, which ends with this
    // function.
    const std::filesystem::path database_home = found->pw_dir;
    return database_home.is_absolute() ? database_home : std::filesystem::path();
}

// Reads a whole-number setting no greater than `max` into `value`; a malformed one sets the
// config's error (the first one found), naming the variable.
template <class T>
void ReadNumberSetting(const char* name, uint64_t max, T* value, Config* config) {
    const std::string text = Environment(name);
    // An absent setting leaves the default in `value`.
    if (text.empty()) return;
    uint64_t number = 0;
    // The cast below loses nothing as long as `max` fits in T, which the caller must see to.
    if (parse_decimal(text, max, &number)) {
        *value = static_cast<T>(number);
    } else if (config->error.empty()) {
        config->error = std::string(name) + "='" + text + "' is not a whole number from 0 to " + std::to_string(max);
    }
}

std::string BadServiceMessage(const std::string& service) {
    return "GRAVNOR_SERVICE='" + service + "' is neither HOST:PORT nor local";
}

// What the player reads when the service refuses the sign-in.
std::string RefusalText(const wire::Refused& refusal, const std::string& service, const Account& account) {
    // The version case comes first because link_down also makes this refusal itself, with an empty
    // text that would show up as empty brackets in the message below.
    if (refusal.reason == wire::RefusedReason::version)
        return "the service at " + service + " speaks another protocol version; playing offline";
    std::string text = "the service at " + service + " refused account '" + account.name() + "' (" + refusal.text +
                       "); playing offline";
    // A damaged identity file means that the account now has a new key, while the service may
    // still hold the name under the old one. This advice therefore takes precedence over the
    // general one for a taken name, which suggests using another name.
    if (const fs::path kept = account.damaged_identity(); !kept.empty()) {
        text += ". The account's damaged file was kept as " + kept.string() +
                " and a new key made; to use the name again, run `gravnor-service --forget-account " + account.name() +
                "` on the service's records";
    } else if (refusal.reason == wire::RefusedReason::name_taken) {
        text += ". To play online, start the game under a name of its own with GRAVNOR_ACCOUNT=NAME, or free the name "
                "on the service with `gravnor-service --forget-account " +
                account.name() + "` (the account that holds it loses its records there)";
    }
    return text;
}

}  // namespace

// ---- Settings -----------------------------------------------------------------------------------

Config Config::from_environment(const std::filesystem::path& program_dir) {
    // Problems are noted in the config's error instead of stopping here, and Client::start refuses
    // to run with the first one noted.
    Config config;
    const std::filesystem::path data_home = Environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the home folder, since it would depend on
    // the working folder. When neither is usable, data_root keeps its default.
    if (data_home.is_absolute()) {
        config.data_root = data_home / "gravnor";
    } else if (const std::filesystem::path home = HomeFolder(); !home.empty()) {
        config.data_root = home / ".local" / "share" / "gravnor";
    }
    if (const std::string account = Environment("GRAVNOR_ACCOUNT"); !account.empty()) config.account = account;
    const std::string fail = Environment("GRAVNOR_ONLINE_FAIL");
    // Only the exact value `init` makes the start fail; other values are warned about and ignored.
    config.fail_start = fail == "init";
    if (!fail.empty() && !config.fail_start) vorlin::WarnSettingIgnored("GRAVNOR_ONLINE_FAIL", "not init");

    config.service = Environment("GRAVNOR_SERVICE");
    if (config.service.empty()) config.service = kDefaultService;
    ServiceAddress address;
    // The address is parsed here just to find a mistake early. Only the text is kept, and start
    // parses it again. As this runs before the number settings, a bad service address is the error
    // that gets reported.
    if (config.service != kLocalService && !parse_service_address(config.service, false, &address))
        config.error = BadServiceMessage(config.service);
    ReadNumberSetting("GRAVNOR_REGION", kRegionMax, &config.region, &config);
    ReadNumberSetting("GRAVNOR_SIGNIN_TIMEOUT_MS", kSignInTimeoutMaxMs, &config.sign_in_timeout_ms, &config);
    const std::string boards = Environment("GRAVNOR_BOARDS");
    config.boards_file = boards.empty() ? program_dir / "online" / "boards.txt" : fs::path(boards);
    config.voice_source = Environment("GRAVNOR_VOICE_SOURCE");
    return config;
}

// ---- Start and stop -----------------------------------------------------------------------------

Client::Client() : core_(std::make_unique<ClientCore>(*this)) {}

// Stopping again after an explicit stop does no harm, because stop copes with a client that has
// nothing left to close.
Client::~Client() { stop(); }

InitResult Client::start(const Config& config) { return start(config, nullptr); }

// The account first, then the link: the local mode's link is made on the account's own records,
// the hub hands its link in. Start then waits for the sign-in, up to the configured time.
InitResult Client::start(const Config& config, std::unique_ptr<Link> link) {
    // Starting a running client first ends the earlier run, so nothing of the old connection or
    // account remains. This happens even when the new start then fails.
    stop();
    core_->voice.set_file(config.voice_source);
    if (config.fail_start) return {false, "online service start refused (GRAVNOR_ONLINE_FAIL=init)", {}};
    if (!config.error.empty()) return {false, config.error, {}};
    // A link handed in takes precedence over the configured service, and makes both `local` and
    // `udp` false. With no link and an empty service, both are false too, and the client runs
    // without any connection.
    const bool local = !link && config.service == Config::kLocalService;
    const bool udp = !link && !local && !config.service.empty();
    ServiceAddress address;
    if (udp && !parse_service_address(config.service, false, &address))
        return {false, BadServiceMessage(config.service), {}};
    std::string error;
    std::vector<BoardDef> boards;
    // Only the local mode reads the boards file, since a remote service has boards of its own. A
    // mistake in it stops the start before an account is opened.
    if (local && !read_board_defs(config.boards_file, &boards, &error)) return {false, error, {}};

    auto account = std::make_unique<Account>();
    std::vector<std::string> warnings;
    if (!account->open(config.data_root, config.account, &error, &warnings)) return {false, error, {}};
    const fs::path folder = account->folder();
    std::unique_ptr<FileStore> files;
    // With no account folder there is no file store, and the file calls below give their empty
    // answers.
    if (!folder.empty()) {
        // The callback takes the core's mutex through server_time. Code that holds that mutex must
        // therefore not call into the store, or the two locks could be taken in opposite orders.
        files = std::make_unique<FileStore>(folder, [this] { return server_time(); });
        // An account that cannot save gets a read-only store without a further warning. When only
        // the store fails to open for writing, the game still starts and the player is warned.
        if (!account->saving()) {
            files->open_read_only();
        } else if (!files->open(&error)) {
            warnings.push_back(error + ", so the game runs without saving.");
            files->open_read_only();
        }
    }
    FriendsList friends;
    if (!folder.empty()) friends = read_friends(folder);
    warnings.insert(warnings.end(), friends.warnings.begin(), friends.warnings.end());
    auto records = std::make_unique<LocalRecords>(folder);
    if (std::string warning = records->open(account->saving()); !warning.empty())
        warnings.push_back(std::move(warning));
    // A random source that is already set is kept, so a seeded one can be used in its place and
    // survives a restart.
    if (!core_->random) core_->random = system_random_source();
    if (local) {
        // Without a folder the local service keeps its records in memory, so they last only as
        // long as this run.
        const fs::path database = folder.empty() ? fs::path(kInMemoryRecords) : folder / kLocalServiceDbFile;
        std::vector<std::string> changes;
        // A local service that cannot be made is a warning and not a failed start: the link stays
        // null and the game goes on offline.
        link = make_local_link(database, boards, core_->random, &error, &changes, &warnings);
        // Records that cannot be kept (a read-only folder, a full disk) leave the game offline.
        if (!link) warnings.push_back(error + "; the game plays offline.");
        for (const std::string& change : changes) warnings.push_back(config.boards_file.string() + ": " + change);
    } else if (udp) {
        link = make_udp_link(address);
    }

    {
        // The two locks are taken one after the other and not nested. store_stats nests them with
        // the records lock outside, and any nesting elsewhere has to follow that order.
        std::lock_guard records_lock(core_->recordsMutex);
        core_->records = std::move(records);
    }
    {
        // Account, friends and region must be in place before the link is opened, because link_up
        // reads them to introduce the client as soon as a connection exists.
        std::lock_guard lock(core_->mutex);
        core_->account = std::move(account);
        core_->files = std::move(files);
        core_->friendNames = std::move(friends.names);
        core_->region = config.region;
        core_->serviceText = config.service;
        core_->startWarnings = std::move(warnings);
        // While this is set, on_message and link_down do not post SignInChanged, so a sign-in
        // completed during start does not produce an event. The caller can ask signed_in once
        // start has returned.
        core_->starting = true;
        core_->link = std::move(link);
    }
    if (core_->link) {
        // Opened and polled without holding the mutex, since the link's callbacks into the core
        // take it themselves.
        core_->link->open(*core_);
        core_->wait_to_sign_in(config.sign_in_timeout_ms);
    }

    std::lock_guard lock(core_->mutex);
    core_->starting = false;
    // A refusal has already been told by refused(), so this warning is for a service that did not
    // complete the sign-in in time. The link stays open, and a later sign-in is reported with an
    // event.
    if (udp && !core_->signed_in() && core_->signIn != SignIn::refused) {
        core_->startWarnings.push_back("no service answers at " + config.service +
                                       "; playing offline, trying again every " +
                                       std::to_string(kSignInRetryMs / 1000) + " s");
    }
    // Start-up comes before any warning hook: the player reads these on standard error.
    for (const std::string& warning : core_->startWarnings) std::fprintf(stderr, "online: %s\n", warning.c_str());
    // The warnings are moved out to the caller, which leaves the core's list empty. Being offline
    // is still a successful start; only settings, the boards file or the account can make it fail.
    return {true, {}, std::exchange(core_->startWarnings, {})};
}

// Polls the link until the sign-in is done or refused, or the time is up; between polls it sleeps
// on the condition the sign-in signals. The wait is in real time, whatever the link's clock.
void ClientCore::wait_to_sign_in(uint32_t timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The poll comes before the first look at the clock, so a timeout of 0 still polls once.
        // It runs outside the lock, because the callbacks it may trigger need the mutex.
        link->poll();
        std::unique_lock lock(mutex);
        // A refusal ends the wait just as a success does, since waiting longer could not change
        // it.
        if (signed_in() || signIn == SignIn::refused) return;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        // Sleeps for the shorter of the time left and one poll interval, so it neither overruns
        // the deadline nor leaves the link unpolled for long. A wake-up without a signal is
        // harmless, as the loop checks everything again.
        signInChanged.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                         deadline - now, std::chrono::milliseconds(kSignInPollMs)));
    }
}

void Client::stop() {
    core_->voice.stop();
    if (core_->link) {
        {
            // Leaving the joined lobbies must be sent while the link still exists. The lock is
            // released before the link is closed, since link_down needs the same mutex.
            std::lock_guard lock(core_->mutex);
            if (core_->signed_in()) {
                for (const auto& [id, lobby] : core_->lobbies)
                    if (lobby.joined) core_->send(wire::LobbyLeave{.lobby = id});
            }
        }
        core_->link->close();
    }
    {
        std::lock_guard lock(core_->mutex);
        // Removing the link under the lock means that later calls to send and server_time see a
        // null pointer and take their offline paths.
        core_->link.reset();
        core_->signIn = SignIn::offline;
        // Cleared so that the next run can tell the player about a refusal again.
        core_->refusalTold = false;
        core_->calls.clear();
        core_->sessions.clear();
        // Each inbox and its byte count are reset together. A count left over from the old run
        // would make an empty inbox look partly full.
        for (int channel = 0; channel < kP2pChannels; ++channel) {
            core_->inboxes[channel].clear();
            core_->inboxBytes[channel] = 0;
        }
        core_->authSessions.clear();
        core_->lobbies.clear();
        core_->listed.clear();
        core_->names.clear();
        core_->friendNames.clear();
        core_->friends.clear();
        core_->boards.clear();
        core_->entrySets.clear();
        core_->sharedDownloads.clear();
        core_->lastWarning.clear();
    }
    {
        // The queues of results have a lock of their own. Clearing them means that results not yet
        // delivered are dropped, not handed out after the stop.
        std::lock_guard lock(core_->dispatchMutex);
        core_->pending.clear();
        core_->awaits.clear();
    }
    {
        std::lock_guard records(core_->recordsMutex);
        core_->records.reset();
    }
    std::lock_guard files(core_->filesMutex);
    core_->files.reset();
    // The account goes last. is_running depends on it, so the client counts as running until its
    // other state has been let go.
    core_->account.reset();
}

// Running means that an account is open, whether or not the service can be reached; signed_in
// answers the other question.
bool Client::is_running() const { return core_->account != nullptr; }

bool Client::signed_in() const {
    std::lock_guard lock(core_->mutex);
    return core_->signed_in();
}

// ---- Sign-in and what the service sends -----------------------------------------------------------

void ClientCore::send(wire::Body body, uint32_t request_id) {
    // Without a link the message is silently dropped. Callers that need an answer must therefore
    // refuse the call beforehand instead of waiting for one.
    if (!link) return;
    const wire::Message message{.request_id = request_id, .body = std::move(body)};
    std::vector<uint8_t> bytes = wire::encode(message);
    // An empty encoding means that the codec did not produce a message, and nothing is sent. The
    // channel follows from the kind of body, so callers do not choose it.
    if (!bytes.empty()) link->send(wire::channel_of(message.body), std::move(bytes));
}

// HELLO: who this is, with the key the sign-in will prove.
void ClientCore::link_up() {
    std::lock_guard lock(mutex);
    // A refusal lasts until stop, so a connection that comes up after it does not start another
    // sign-in.
    if (!account || signIn == SignIn::refused) return;
    // The state is what allows the service's Challenge to be accepted; on_message ignores one that
    // arrives in any other state.
    signIn = SignIn::hello_sent;
    send(wire::Hello{
        .user = account->id(), .name = account->name(), .region = region, .account_key = account->public_key()});
}

// Every message is judged by the codec first; an invalid one is dropped, counted and said, and
// fails the call it names.
void ClientCore::link_received(int channel, std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex);
    // The decoder is told the direction and the channel, so it can judge a message by where it
    // came from as well as by its bytes.
    wire::Decoded decoded = wire::decode(bytes, wire::Direction::service_to_client, channel);
    if (decoded) {
        on_message(*decoded.message);
        return;
    }
    ++invalidMessages;
    warn_limited("invalid message", "online: dropped an invalid message from the service: " + decoded.error);
    // Even a message with an invalid body may have a readable envelope. Request id 0 names no
    // call, so there is nothing to fail in that case.
    if (!decoded.envelope || !decoded.envelope->request_id) return;
    auto call = calls.find(decoded.envelope->request_id);
    if (call == calls.end()) return;
    // Copied before the erase, which would leave the iterator dangling, and removed before it is
    // failed, so that the call ends once.
    const PendingCall failed = call->second;
    calls.erase(call);
    fail(failed, Result::failed);
}

void ClientCore::on_message(const wire::Message& message) {
    std::visit(
        [&](const auto& body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, wire::Challenge>) {
                // The sign-in moves from hello_sent to proof_sent to signed_in, and each step
                // accepts only the message that belongs to it. A repeated or early Challenge is
                // ignored and does not replace the nonce and keys of a proof already sent.
                if (signIn != SignIn::hello_sent) return;
                // A new nonce and key pair are made for each challenge, so a reconnect does not
                // reuse those of the previous sign-in.
                clientNonce = make_nonce(random);
                exchange = make_kx_key_pair(random);
                signIn = SignIn::proof_sent;
                // The signature binds the service's nonce, this client's nonce and the account id,
                // so it is of no use for another challenge or another user.
                send(wire::Prove{.client_nonce = clientNonce,
                                 .client_exchange_key = exchange.public_key,
                                 .signature = sign_in_proof(account->signing_key(), body.service_nonce, clientNonce,
                                                            account->id())});
            } else if constexpr (std::is_same_v<T, wire::Welcome>) {
                if (signIn != SignIn::proof_sent) return;
                signIn = SignIn::signed_in;
                // The difference between the service's clock and the link's. If the service says
                // 5,000,000 ms when the link is at 200,000 ms, the offset is 4,800,000, and at
                // 201,000 server_time gives 5001 seconds. The cast to signed turns a wrapped
                // difference into a negative offset when the service is behind.
                clockOffsetMs = static_cast<int64_t>(body.service_time_ms - link->now_ms());
                // Wakes wait_to_sign_in, which would otherwise sleep until its next poll.
                signInChanged.notify_all();
                // Sent again after every sign-in, so the friends are looked up anew on a new
                // connection. The call id is 0 because no caller is waiting for this result.
                if (!friendNames.empty())
                    send_request(CallKind::resolve_friends, 0, 0, wire::FriendsResolve{.names = friendNames});
                if (!starting) post(SignInChanged{.signed_in = true});
            } else if constexpr (std::is_same_v<T, wire::Refused>) {
                refused(body);
            } else if constexpr (std::is_same_v<T, wire::RelayIn>) {
                on_relay_in(body);
            } else if constexpr (std::is_same_v<T, wire::RelayFailed>) {
                on_relay_failed(body);
            } else if constexpr (std::is_same_v<T, wire::AuthResult>) {
                on_auth_result(message.request_id, body);
            } else if constexpr (std::is_same_v<T, wire::Friends>) {
                auto call = calls.find(message.request_id);
                // Unlike the board answers, one that does not match a friends request is ignored,
                // and whatever call it names stays pending.
                if (call == calls.end() || call->second.kind != CallKind::resolve_friends) return;
                calls.erase(call);
                on_friends(body);
            } else if constexpr (std::is_same_v<T, wire::LobbyInvited>) {
                on_invited(body);
            } else if constexpr (std::is_same_v<T, wire::Board> || std::is_same_v<T, wire::ScoreResult> ||
                                 std::is_same_v<T, wire::Entries> || std::is_same_v<T, wire::Attached> ||
                                 std::is_same_v<T, wire::Shared> || std::is_same_v<T, wire::File>) {
                on_board_message(message.request_id, message);
            } else if constexpr (std::is_same_v<T, wire::Error>) {
                warn_limited("service error",
                             "online: the service answered ERROR " + std::to_string(static_cast<int>(body.code)));
                // The service's ERROR ends the call it names, if there is one, as failed. The
                // warning is given in either case.
                auto call = calls.find(message.request_id);
                if (call == calls.end()) return;
                const PendingCall failed = call->second;
                calls.erase(call);
                fail(failed, Result::failed);
            } else {
                // Whatever is not handled above is passed on as a lobby message, so a new kind of
                // message needs a branch of its own before this one.
                on_lobby_message(message.request_id, message);
            }
        },
        message.body);
}

// A refused sign-in is not tried again: the link stays down, and the player is told once.
void ClientCore::refused(const wire::Refused& refusal) {
    // The state is set before the waiting thread is woken, since wait_to_sign_in ends on seeing
    // it.
    signIn = SignIn::refused;
    link->stay_down();
    signInChanged.notify_all();
    if (refusalTold) return;
    refusalTold = true;
    notice(RefusalText(refusal, serviceText, *account));
}

// The connection is gone: a service that speaks another version is not tried again; a lost
// sign-in takes the connection's calls, sessions and lobbies with it.
void ClientCore::link_down(uint32_t disconnect_data) {
    std::lock_guard lock(mutex);
    // Remembered now, because the lines below change the state and the event and warning at the
    // end depend on what it was.
    const bool was_signed_in = signed_in();
    // Here the refusal comes from the reason given for the disconnect and not from a Refused
    // message. It is turned into one, so that both take the same path and the link stays down.
    if (signIn != SignIn::refused && disconnect_data == static_cast<uint32_t>(DropReason::version)) {
        refused(wire::Refused{.reason = wire::RefusedReason::version, .text = {}});
    } else if (signIn != SignIn::refused) {
        signIn = SignIn::offline;
    }
    signInChanged.notify_all();
    // Done even when the sign-in was never completed, so no call is left waiting for an answer
    // from a connection that is gone.
    connection_lost();
    // A connection that ends before the sign-in is complete is not reported as a loss, so repeated
    // failed attempts do not each produce an event.
    if (!was_signed_in) return;
    if (!starting) post(SignInChanged{.signed_in = false});
    warn_limited("sign-in lost", "online: lost the connection to the service at " + serviceText +
                                     "; trying again every " + std::to_string(Client::kSignInRetryMs / 1000) + " s");
}

void ClientCore::connection_lost() {
    fail_all_calls(Result::no_connection);
    authSessions.clear();
    drop_sessions();
    drop_lobbies();
}

// Gives the core a regular moment, on the link's tick, to run out its time limits under the lock.
void ClientCore::link_tick() {
    std::lock_guard lock(mutex);
    expire(now_ms());
}

// ---- Identity and time --------------------------------------------------------------------------

OnlineId Client::self_id() const { return core_->account ? core_->account->id() : 0; }

std::string Client::persona_name() const { return core_->account ? core_->account->name() : std::string(); }

std::string Client::user_name(OnlineId user) const {
    // The player's own name comes from the account, so it is known offline as well. The test for 0
    // keeps a client that is not running, whose own id is 0, from matching user 0.
    if (user && user == self_id()) return persona_name();
    std::lock_guard lock(core_->mutex);
    return core_->name_of(user);
}

uint32_t Client::server_time() const {
    std::lock_guard lock(core_->mutex);
    // Three clocks are possible: the system's without a link, the link's own while not signed in,
    // and the link's corrected by the offset when signed in. The result can therefore jump when
    // the sign-in state changes.
    if (!core_->link) return static_cast<uint32_t>(std::time(nullptr));
    const int64_t offset = core_->signed_in() ? core_->clockOffsetMs : 0;
    // The sum is made in signed milliseconds so that a negative offset works, and only then cut
    // down to whole seconds.
    return static_cast<uint32_t>((static_cast<int64_t>(core_->link->now_ms()) + offset) / 1000);
}

uint64_t Client::monotonic_ms() const {
    std::lock_guard lock(core_->mutex);
    return core_->now_ms();
}

void Client::set_notification_corner(Corner corner) {
    std::lock_guard lock(core_->dispatchMutex);
    core_->corner = corner;
}

// ---- Statistics and achievements -------------------------------------------------------------------

bool Client::request_stats() {
    core_->record([] { return std::string("request_stats"); });
    if (!is_running()) return false;
    // The statistics are already in memory from start, so the result is posted at once and no
    // service is asked. The caller still gets it as an event.
    core_->post(StatsLoaded{.result = Result::ok, .user = self_id()});
    return true;
}

bool Client::get_stat(std::string_view name, int32_t& value) const {
    std::lock_guard lock(core_->recordsMutex);
    // Without records the lookup is not made and `value` is not changed here.
    return core_->records && core_->records->get_stat(name, value);
}

bool Client::set_stat(std::string_view name, int32_t value) {
    core_->record([&] { return "set_stat " + std::string(name) + " " + std::to_string(value); });
    std::lock_guard lock(core_->recordsMutex);
    return core_->records && core_->records->set_stat(name, value);
}

bool Client::set_achievement(std::string_view name) {
    core_->record([&] { return "set_achievement " + std::string(name); });
    // The time is read before the records lock is taken, as server_time needs the core's mutex and
    // this keeps the two from being held together.
    const uint32_t now = server_time();
    std::lock_guard lock(core_->recordsMutex);
    return core_->records && core_->records->set_achievement(name, now);
}

bool Client::achievement_unlocked(std::string_view name) const {
    std::lock_guard lock(core_->recordsMutex);
    return core_->records && core_->records->achievement_unlocked(name);
}

bool Client::clear_achievement(std::string_view name) {
    core_->record([&] { return "clear_achievement " + std::string(name); });
    std::lock_guard lock(core_->recordsMutex);
    return core_->records && core_->records->clear_achievement(name);
}

// The file first; what it stored is then told, and mirrored when signed in. The records stay
// locked until the mirror is sent, so that two stores mirror in the order they wrote.
bool Client::store_stats() {
    core_->record([] { return std::string("store_stats"); });
    std::lock_guard records_lock(core_->recordsMutex);
    if (!core_->records) return false;
    StoredRecords stored;
    std::string why_not;
    const bool written = core_->records->store(&stored, &why_not);
    std::lock_guard lock(core_->mutex);
    // A failed store is told both ways, by the return value and by a StatsStored event, and
    // nothing is mirrored, so the service does not get ahead of the file.
    if (!written) {
        core_->warn_limited("statistics not saved",
                            "online: the statistics and achievements are not saved: " + why_not);
        core_->post(StatsStored{.result = Result::failed});
        return false;
    }
    core_->post(StatsStored{.result = Result::ok});
    // The event for the store comes before those for the single achievements, and one is posted
    // for each achievement that this store newly reported.
    for (std::string& name : stored.unlocked) core_->post(AchievementStored{.app_id = kAppId, .name = std::move(name)});
    // The records are told of the mirroring only when it was sent, so values stored offline are
    // not marked as known to the service.
    if (core_->mirror_stats(stored.changed_stats)) core_->records->mirrored(stored.changed_stats);
    return true;
}

bool ClientCore::mirror_stats(const std::vector<wire::StatValue>& stats) {
    if (!signed_in()) return false;
    // Split into messages of at most kStatsMax values: with a limit of 100, a list of 250 would go
    // out as 100, 100 and 50. An empty list sends nothing and still counts as mirrored.
    for (size_t first = 0; first < stats.size(); first += wire::kStatsMax) {
        const auto begin = stats.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = stats.begin() + static_cast<std::ptrdiff_t>(std::min(stats.size(), first + wire::kStatsMax));
        send(wire::StatsMirror{.stats = {begin, end}});
    }
    return true;
}

// ---- The account's file store -----------------------------------------------------------------------

bool Client::write_file(std::string_view name, std::span<const std::byte> data, std::string* why) {
    std::lock_guard lock(core_->filesMutex);
    if (!core_->files) {
        // The reason is optional, so the pointer is tested before it is written to.
        if (why) *why = "the game has no account folder";
        return false;
    }
    return core_->files->write_file(name, data, why);
}

int32_t Client::read_file(std::string_view name, std::span<std::byte> buffer) {
    std::lock_guard lock(core_->filesMutex);
    // Without a store this gives 0, the same as reading nothing; file_size tells the two apart
    // with its -1.
    return core_->files ? core_->files->read_file(name, buffer) : 0;
}

bool Client::delete_file(std::string_view name) {
    std::lock_guard lock(core_->filesMutex);
    return core_->files && core_->files->delete_file(name);
}

int Client::file_count() {
    std::lock_guard lock(core_->filesMutex);
    return core_->files ? core_->files->file_count() : 0;
}

std::string Client::file_name_at(int index, int32_t& size) const {
    std::lock_guard lock(core_->filesMutex);
    if (!core_->files) {
        // `size` is set on this path too, so the caller does not go on with an old value.
        size = 0;
        return {};
    }
    return core_->files->file_name_at(index, size);
}

int64_t Client::file_time(std::string_view name) const {
    std::lock_guard lock(core_->filesMutex);
    return core_->files ? core_->files->file_time(name) : 0;
}

int64_t Client::file_size(std::string_view name) const {
    std::lock_guard lock(core_->filesMutex);
    // The -1 stands for no file, since 0 is the size of an empty one. share_file relies on the
    // same distinction.
    return core_->files ? core_->files->file_size(name) : -1;
}

std::string Client::why_not_a_file(std::string_view name) const {
    std::lock_guard lock(core_->filesMutex);
    return core_->files ? core_->files->why_not_a_file(name) : std::string();
}

bool Client::rename_file(std::string_view from, std::string_view to) {
    std::lock_guard lock(core_->filesMutex);
    return core_->files && core_->files->rename_file(from, to);
}

std::filesystem::path Client::file_path(std::string_view name) const {
    std::lock_guard lock(core_->filesMutex);
    return core_->files ? core_->files->file_path(name) : std::filesystem::path();
}

// ---- The client's voice -------------------------------------------------------------------------

// The clock is read before the capture's lock is taken, and the warning given after it is let go.
bool Client::start_voice() {
    core_->record([] { return std::string("start_voice"); });
    std::string warning;
    // monotonic_ms locks and releases the core's mutex while the arguments are evaluated, so that
    // lock is free again when the capture starts.
    if (core_->voice.start(monotonic_ms(), &warning)) return true;
    std::lock_guard lock(core_->mutex);
    core_->warn_limited("voice", "online: " + warning);
    return false;
}

void Client::stop_voice() {
    core_->record([] { return std::string("stop_voice"); });
    core_->voice.stop();
}

// The current time is passed in with each question, so the capture follows the link's clock
// through the core and needs none of its own.
VoiceStatus Client::voice_available(uint32_t& bytes) { return core_->voice.available(monotonic_ms(), bytes); }

VoiceStatus Client::take_voice(std::span<std::byte> frame, uint32_t& written) {
    return core_->voice.take(monotonic_ms(), frame, written);
}

void Client::set_voice_source(std::function<size_t(int16_t* samples, size_t count)> source) {
    std::string warning;
    // The warning is written only when the source could not be set, and the core's mutex is taken
    // after the voice code has returned.
    if (core_->voice.set_source(std::move(source), monotonic_ms(), &warning)) return;
    std::lock_guard lock(core_->mutex);
    core_->warn_limited("voice", "online: " + warning);
}

// ---- The process's client ----------------------------------------------------------------------

InitResult init(const Config& config) { return default_client().start(config); }

void shutdown() { default_client().stop(); }

Client& default_client() { return installed_client ? *installed_client : ProcessClient(); }

// Only the pointer changes: the client that was the default before is not stopped, and nothing
// running moves over to the new one.
void set_default_client(Client& client) { installed_client = &client; }

}  // namespace shim::online
