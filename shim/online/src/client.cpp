#include "shim/online/client.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "account.h"
#include "base/debug_log.h"
#include "file_store.h"

namespace shim::online {
namespace {

Client* installed_client = nullptr;

Client& ProcessClient() {
    static Client client;
    return client;
}

// The password-entry buffer when the system names no size.
constexpr size_t kPasswordEntryBytes = 16384;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The home folder: HOME when it is an absolute path, else this user's entry in the password
// database; empty when neither names one (never the working folder).
std::filesystem::path HomeFolder() {
    const std::filesystem::path home = Environment("HOME");
    if (home.is_absolute()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : kPasswordEntryBytes);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    const std::filesystem::path database_home = found->pw_dir;
    return database_home.is_absolute() ? database_home : std::filesystem::path();
}

}  // namespace

Config Config::from_environment() {
    Config config;
    const std::filesystem::path data_home = Environment("XDG_DATA_HOME");
    if (data_home.is_absolute()) {
        config.data_root = data_home / "gravnor";
    } else if (const std::filesystem::path home = HomeFolder(); !home.empty()) {
        config.data_root = home / ".local" / "share" / "gravnor";
    }
    if (const std::string account = Environment("GRAVNOR_ACCOUNT"); !account.empty()) config.account = account;
    const std::string fail = Environment("GRAVNOR_ONLINE_FAIL");
    config.fail_start = fail == "init";
    if (!fail.empty() && !config.fail_start) vorlin::WarnSettingIgnored("GRAVNOR_ONLINE_FAIL", "not init");
    return config;
}

Client::Client() = default;
Client::~Client() = default;

InitResult Client::start(const Config& config) {
    stop();
    if (config.fail_start) return {false, "online service start refused (GRAVNOR_ONLINE_FAIL=init)", {}};
    auto account = std::make_unique<Account>();
    std::string error;
    std::vector<std::string> warnings;
    if (!account->open(config.data_root, config.account, &error, &warnings)) return {false, error, {}};
    std::unique_ptr<FileStore> files;
    if (!account->folder().empty()) {
        files = std::make_unique<FileStore>(account->folder(), [this] { return server_time(); });
        if (!account->saving()) {
            files->open_read_only();
        } else if (!files->open(&error)) {
            warnings.push_back(error + ", so the game runs without saving.");
            files->open_read_only();
        }
    }
    account_ = std::move(account);
    files_ = std::move(files);
    // Start-up comes before any warning hook: the player reads these on standard error.
    for (const std::string& warning : warnings) std::fprintf(stderr, "online: %s\n", warning.c_str());
    return {true, {}, warnings};
}

void Client::stop() {
    {
        std::lock_guard lock(dispatchMutex_);
        pending_.clear();
    }
    files_.reset();
    account_.reset();
}

bool Client::is_running() const { return account_ != nullptr; }

void Client::run_callbacks() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(dispatchMutex_);
        if (delivering_) return;
        delivering_ = true;
        batch.swap(pending_);
    }
    for (auto& delivery : batch) delivery();
    std::lock_guard lock(dispatchMutex_);
    delivering_ = false;
}

void Client::set_warning_hook(std::function<void(int, std::string_view)> hook) {
    std::lock_guard lock(dispatchMutex_);
    warningHook_ = std::move(hook);
}

void Client::warn(int severity, std::string text) {
    queue_delivery([this, severity, text = std::move(text)] {
        std::function<void(int, std::string_view)> hook;
        {
            std::lock_guard lock(dispatchMutex_);
            hook = warningHook_;
        }
        if (hook) hook(severity, text);
    });
}

SubscriptionId Client::add_subscription(std::type_index type, std::function<void(const void*)> handler) {
    std::lock_guard lock(dispatchMutex_);
    const SubscriptionId id = nextSubscription_++;
    subscriptions_.push_back({id, type, std::move(handler)});
    return id;
}

void Client::unsubscribe(SubscriptionId id) {
    std::lock_guard lock(dispatchMutex_);
    std::erase_if(subscriptions_, [id](const Subscription& s) { return s.id == id; });
}

void Client::queue_delivery(std::function<void()> delivery) {
    std::lock_guard lock(dispatchMutex_);
    pending_.push_back(std::move(delivery));
}

// Each handler is looked up again before it runs, so one unsubscribed by an earlier handler of
// the same event is not called.
void Client::deliver(std::type_index type, const void* event) {
    std::vector<SubscriptionId> ids;
    {
        std::lock_guard lock(dispatchMutex_);
        for (const Subscription& s : subscriptions_) {
            if (s.type == type) ids.push_back(s.id);
        }
    }
    for (SubscriptionId id : ids) {
        std::function<void(const void*)> handler;
        {
            std::lock_guard lock(dispatchMutex_);
            for (const Subscription& s : subscriptions_) {
                if (s.id == id) handler = s.handler;
            }
        }
        if (handler) handler(event);
    }
}

bool Client::request_lobby_data(OnlineId lobby) {
    if (!is_running() || !is_lobby_id(lobby)) return false;
    post(LobbyDataChanged{lobby, lobby, false});
    return true;
}

void Client::set_notification_corner(Corner corner) {
    std::lock_guard lock(dispatchMutex_);
    corner_ = corner;
}

OnlineId Client::self_id() const { return account_ ? account_->id() : 0; }

std::string Client::persona_name() const { return account_ ? account_->name() : std::string(); }

uint32_t Client::server_time() const { return static_cast<uint32_t>(std::time(nullptr)); }

bool Client::write_file(std::string_view name, std::span<const std::byte> data) {
    std::lock_guard lock(filesMutex_);
    return files_ && files_->write_file(name, data);
}

int32_t Client::read_file(std::string_view name, std::span<std::byte> buffer) {
    std::lock_guard lock(filesMutex_);
    return files_ ? files_->read_file(name, buffer) : 0;
}

bool Client::delete_file(std::string_view name) {
    std::lock_guard lock(filesMutex_);
    return files_ && files_->delete_file(name);
}

int Client::file_count() {
    std::lock_guard lock(filesMutex_);
    return files_ ? files_->file_count() : 0;
}

std::string Client::file_name_at(int index, int32_t& size) const {
    std::lock_guard lock(filesMutex_);
    if (!files_) {
        size = 0;
        return {};
    }
    return files_->file_name_at(index, size);
}

int64_t Client::file_time(std::string_view name) const {
    std::lock_guard lock(filesMutex_);
    return files_ ? files_->file_time(name) : 0;
}

int64_t Client::file_size(std::string_view name) const {
    std::lock_guard lock(filesMutex_);
    return files_ ? files_->file_size(name) : -1;
}

bool Client::rename_file(std::string_view from, std::string_view to) {
    std::lock_guard lock(filesMutex_);
    return files_ && files_->rename_file(from, to);
}

std::filesystem::path Client::file_path(std::string_view name) const {
    std::lock_guard lock(filesMutex_);
    return files_ ? files_->path_of(name) : std::filesystem::path();
}

InitResult init(const Config& config) { return default_client().start(config); }

void shutdown() { default_client().stop(); }

Client& default_client() { return installed_client ? *installed_client : ProcessClient(); }

void set_default_client(Client& client) { installed_client = &client; }

}  // namespace shim::online
