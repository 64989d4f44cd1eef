// The game-progress record as the script host reaches it: save and load requests, taking over
// loaded data and the save buffer. The record's contents and stored form come with the saved
// data; until then requests have nothing to write or read.
#pragma once

#include <cstdint>
#include <vector>

namespace application {

class GameProgress {
public:
    static constexpr int32_t kGalleryArtCount = 113;

    static GameProgress& Instance();

    void Save() {}
    // Requests a load into the load buffer.
    void Load() {}
    // Takes over the loaded data when the store is idle and its status is good.
    void ApplyLoadedData() {}
    // Empties the save buffer and gives its memory back.
    void ClearSaveBuffer();

private:
    GameProgress() = default;

    std::vector<uint8_t> saveBuffer_;
};

}  // namespace application
