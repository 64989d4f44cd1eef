// The file loads that the game scripts started themselves (the resources and palette images they
// prepare). The scripts' load cancel drops these and nothing else: loads that other owners wait
// on go on. The owner of those loads installs its set; until then there are none.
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
