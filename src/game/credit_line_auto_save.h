// The saved data's auto-save switch, as the credit line keeps it.
#pragma once

#include "battle/status/coin_indicator.h"
#include "save/auto_save_switch.h"

namespace application {

class CreditLineAutoSave final : public AutoSaveSwitch {
public:
    bool IsOn() const override { return CoinIndicator::Instance().IsAutoSave(); }
};

}  // namespace application
