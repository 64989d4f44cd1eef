// The local account: the folder <data root>/accounts/<name>/ with its identity file
// `account.txt` (made once, never rewritten) and the lock that keeps one game per account.
// Problems of the player's own files do not stop the game: a damaged `account.txt` is kept
// under another name beside a new one; a folder that cannot be written (or no home at all)
// gives an account that does not save; each comes with a warning that says what to do.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "auth.h"
#include "shim/online/types.h"

namespace shim::online {

// What `account.txt` holds.
struct AccountFile {
    OnlineId id = 0;
    SecretKey signing_key{};
};

// Reads the text of `account.txt` of the account `name`: "gravnor-account 1", then `id`, `name`
// and `signing-key` once each. False with "account.txt:LINE: what is wrong" when it is damaged.
bool parse_account_file(std::string_view text, const std::string& name, AccountFile* file, std::string* error);

class Account {
public:
    // A name of 1..31 bytes of [A-Za-z0-9_-].
    static bool valid_name(const std::string& name);

    Account() = default;
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // Opens (or on first use creates) the account and takes its lock. False with a message only
    // for a bad name or an account in use; what else went wrong is appended to `warnings`. An
    // empty data root means there is no home folder.
    bool open(const std::filesystem::path& data_root, const std::string& name, std::string* error,
              std::vector<std::string>* warnings);

    // Whether the account's files may be written; false for a read-only or missing folder.
    bool saving() const { return saving_; }
    // The account folder; empty when there is none to read either.
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    OnlineId id() const { return id_; }
    // A kept copy of a damaged `account.txt` in the folder (from this start or an earlier one), or
    // empty when there is none.
    std::filesystem::path damaged_identity() const;
    // The account's Ed25519 key pair: the secret half signs sign-in proofs and tickets.
    const SecretKey& signing_key() const { return signingKey_; }
    PublicKey public_key() const { return public_key_of(signingKey_); }

private:
    // A random identity; written to `account.txt` unless `keep_in_memory`.
    bool create_identity(bool keep_in_memory);
    bool read_identity(std::string* error);
    // Reads `account.txt` or makes one; answers a warning when it had to do something else.
    std::string open_identity();
    std::string set_damaged_identity_aside(const std::string& problem);
    std::string use_temporary_identity(const std::string& problem, const std::string& remedy);
    // Takes the lock; false with a message when another game holds it or it cannot be made.
    bool take_lock(std::string* error);

    std::filesystem::path folder_;
    std::string name_;
    OnlineId id_ = 0;
    SecretKey signingKey_{};
    int lockFd_ = -1;
    bool saving_ = true;
};

}  // namespace shim::online
