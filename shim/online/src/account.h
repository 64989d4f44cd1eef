// The local account: the folder <data root>/accounts/<name>/ with its identity file
// `account.txt` (made once, never rewritten) and the lock that keeps one game per account.
#pragma once

#include <filesystem>
#include <string>

#include "shim/online/types.h"

namespace shim::online {

class Account {
public:
    // A name of 1..31 bytes of [A-Za-z0-9_-].
    static bool valid_name(const std::string& name);

    Account() = default;
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // Opens (or on first use creates) the account and takes its lock; false with a message.
    bool open(const std::filesystem::path& data_root, const std::string& name, std::string* error);

    const std::filesystem::path& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    OnlineId id() const { return id_; }

private:
    bool create_identity(std::string* error);
    bool read_identity(std::string* error);

    std::filesystem::path folder_;
    std::string name_;
    OnlineId id_ = 0;
    std::string signing_key_hex_;
    int lock_fd_ = -1;
};

}  // namespace shim::online
