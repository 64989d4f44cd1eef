// What object banks need of the collision engine: whether its collision table is built (a bank
// compiles only after it), and the table index of a bank that every rectangle of its objects
// carries. The collision engine installs the real answers; until then the table counts as built
// and every bank has index 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/installable.h"

namespace application {

class CollisionBankTable {
public:
    virtual ~CollisionBankTable() = default;
    virtual bool IsBuilt() const { return true; }
    // collision table[bank name]."__bank_table_index" as an integer; 0 when absent.
    virtual int32_t BankTableIndex(std::string_view /*bankName*/) const { return 0; }

    static vorlin::InstallSlot<CollisionBankTable>& Slot();
};

}  // namespace application
