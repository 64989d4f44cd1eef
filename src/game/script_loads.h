// The loads the scripts' load cancel drops. The running game installs the set of every queued
// file load and the UI kit's loading tasks (the scripts start them, directly or through the scenes,
// resources and movies they ask for); until a set is installed there are none.
#pragma once

namespace application {

class ScriptLoads {
public:
    virtual ~ScriptLoads() = default;

    // The installed set, or the empty one.
    static ScriptLoads& Instance();
    // Installs the set (null goes back to the empty one); it must outlive its use.
    static void Install(ScriptLoads* loads);

    // Cancels every load of the set that has not finished; finished ones are kept.
    virtual void CancelPending() {}
};

}  // namespace application
