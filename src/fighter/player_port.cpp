// The player port and the two player controllers: gauges, health and its announcement.
#include "fighter/player_port.h"

#include <cstdio>

#include "ui/gfx_dispatcher.h"

namespace application {
namespace {

constexpr float kPowerPerStock = 100;

}  // namespace

void PlayerController::FillPowerGauge() {
    float total = powerPartial + static_cast<float>(kPowerStockLimit + 1) * kPowerPerStock;
    powerStock = static_cast<uint32_t>(total / kPowerPerStock);
    powerPartial = total - static_cast<float>(powerStock) * kPowerPerStock;
}

void PlayerController::DrainHealth() {
    health = maxHealth < 0 ? -1 : 0;
    AnnounceHealth();
}

void PlayerController::Kill() {
    health = -1;
    AnnounceHealth();
}

void PlayerController::AnnounceHealth() const {
    char name[64];
    std::snprintf(name, sizeof name, "eventP%dHpChanged", side_ + 1);
    BroadcastUIEvent(name, nullptr, 0);
}

PlayerPort& PlayerPort::Instance() {
    static PlayerPort instance;
    return instance;
}

vorlin::Vec3 PlayerPort::OpponentOffset(int32_t group, const vorlin::Vec3& position) const {
    if (group != 0 && group != 1) return {0, 0, 0};
    const AnimDelegateBase* opponent = controllers_[1 - group].Delegate();
    if (!opponent) return {0, 0, 0};
    return vorlin::Vec3Sub(opponent->Position(), position);
}

}  // namespace application
