// The file loads that the game scripts started themselves (the resources and palette images they
// prepare). The scripts' load cancel drops these and nothing else: loads that other owners wait
// on go on. The owner of those loads installs its set; until then there are none.
#pragma once

#include <atomic>

namespace application {

class ScriptLoads {
public:
    virtual ~ScriptLoads() = default;

    // The installed set, or the empty one.
    static ScriptLoads& Instance() {
        static ScriptLoads none;
        ScriptLoads* loads = Installed().load(std::memory_order_acquire);
        return loads ? *loads : none;
    }
    // Installs the set (null goes back to the empty one); it must outlive its use.
    static void Install(ScriptLoads* loads) { Installed().store(loads, std::memory_order_release); }

    // Cancels every load of the set that has not finished; finished ones are kept.
    virtual void CancelPending() {}

private:
    static std::atomic<ScriptLoads*>& Installed() {
        static std::atomic<ScriptLoads*> loads{nullptr};
        return loads;
    }
};

}  // namespace application
