// Hit resolution: the attack serials that keep one attack from hitting the same target twice.
// An owner takes a new serial from the aging timer whenever its object starts a new attack; the
// collision engine's hit passes (judgements, clashes, guards, bodies) compare it with the
// target's last-hit serial and, for an accepted hit, write both owners' result records.
#pragma once

#include <cstdint>

#include "core/renderer.h"

namespace application {

// Counts the frames of the process (one count per after-draw event, paused or not) from 0; its
// attack serials are twice the count, so always even. Built on first use.
class AgingTimer final : public RendererHook {
public:
    static AgingTimer& Instance();

    // Twice the frames counted so far.
    static void NewAttackSerial(int32_t& serial);
    int32_t Count() const { return count_; }
    // One frame.
    void OnRendererEvent(uint32_t) override { ++count_; }

private:
    AgingTimer();
    int32_t count_ = 0;
};

}  // namespace application
