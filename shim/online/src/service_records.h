// What the service keeps beyond a run: the accounts it has bound (name, id and account key, bound
// on an account's first sign-in and never changed by a later one) and the mirror of each user's
// statistics. The service core reads and binds through this face; `gravnor-service` keeps the
// records in its SQLite file, the local mode in the account folder's, the test hub in memory.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "auth.h"
#include "shim/online/types.h"
#include "wire.h"

namespace shim::online {

// One bound account.
struct AccountRecord {
    OnlineId id = 0;
    std::string name;
    PublicKey key{};
    uint64_t created = 0;  // server seconds
};

class ServiceRecords {
public:
    virtual ~ServiceRecords() = default;

    // The account bound to the name, or to the id; nothing when none is (or the records cannot be
    // read: the caller treats that as a refusal, not as a new account).
    virtual std::optional<AccountRecord> account_by_name(std::string_view name) = 0;
    virtual std::optional<AccountRecord> account_by_id(OnlineId id) = 0;
    // Binds a new account; false when its name or id is bound already or the records cannot be
    // written.
    virtual bool bind_account(const AccountRecord& account) = 0;
    // Forgets the account of the name (the operator's way out after a lost key); false when none
    // is bound to it.
    virtual bool forget_account(std::string_view name) = 0;
    // Keeps the user's statistics in the mirror, each replacing the value of its name, all or none;
    // false when the records cannot be written. The program never reads the mirror back. Records
    // that keep no statistics (accounts only) refuse them.
    virtual bool store_stats(OnlineId /*user*/, std::span<const wire::StatValue> /*stats*/) { return false; }
};

}  // namespace shim::online
