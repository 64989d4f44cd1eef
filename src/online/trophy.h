// The achievements object: the game names achievement-worthy moments by a request code and one
// value, and the object decides what they unlock. Until online services install their object,
// the neutral one is idle and ignores requests.
#pragma once

#include <cstdint>

namespace application {

class Trophy {
public:
    virtual ~Trophy() = default;

    // The installed object, or the neutral one.
    static Trophy& Instance();
    // Installs the object (null goes back to the neutral one); it must outlive its use.
    static void Install(Trophy* trophy);

    virtual void Request(int32_t /*code*/, int32_t /*value*/) {}
    virtual bool HasFreeSpace() const { return true; }
    virtual bool IsBusy() const { return false; }
    virtual uint32_t CompletionWord() const { return 0; }
    // Marks every unlocked id.
    virtual void SetUnlockedIdAll() {}
};

}  // namespace application
