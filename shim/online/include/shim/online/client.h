// The online client. So far: start-up on the local account and the account's file store.
// start and stop run on one thread with no other call running; any thread may use the file store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "shim/online/types.h"

namespace shim::online {

struct Config {
    std::filesystem::path data_root;  // <XDG_DATA_HOME or ~/.local/share>/gravnor
    std::string account = "player";

    // Reads XDG_DATA_HOME, HOME and GRAVNOR_ACCOUNT.
    static Config from_environment();
};

struct InitResult {
    bool ok = false;
    std::string message;  // why init failed
};

class Account;
class FileStore;

class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens the account folder (made on first use) and holds it for this process.
    InitResult start(const Config& config);
    void stop();
    bool is_running() const;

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

private:
    std::unique_ptr<Account> account_;
    std::unique_ptr<FileStore> files_;
    mutable std::mutex files_mutex_;  // one file-store operation at a time
};

// The process's client, made by init.
InitResult init(const Config& config);
void shutdown();
Client& default_client();
void set_default_client(Client& client);

}  // namespace shim::online
