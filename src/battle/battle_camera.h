// The battle camera as the script host reaches it: resets to a point. Following the fighters,
// zooms and shakes come with the battle rules.
#pragma once

#include <array>

namespace application {

class BattleCamera {
public:
    static BattleCamera& Instance() {
        static BattleCamera instance;
        return instance;
    }

    // Moves the camera to the point and clears velocities, shakes and zoom.
    void Reset(float x, float y, float z) { point_ = {x, y, z}; }
    const std::array<float, 3>& Point() const { return point_; }

private:
    BattleCamera() = default;

    std::array<float, 3> point_ = {};
};

}  // namespace application
