// Script code containers: the small self-owning loader through which each owner of Lua data
// (fighter events, command tables, collision table, translations, image positions, computer
// opponents) gets its files into the main Lua state. A container requests the owner's files when
// it is made, polls them on the owner's build list, hands their contents to the owner's build
// step once all have arrived and deletes itself. A file that does not load is reported as a data
// file the game cannot do without, and the container deletes itself without building.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file_contents.h"
#include "core/renderer.h"

namespace application {

class LuaCodeContainer final : public RendererHook {
public:
    // The owner's build step: the files' contents in the order they were requested.
    using BuildStep = std::function<void(const std::vector<std::string_view>& contents)>;

    // Requests the files and joins the build list and the shutdown list. Without a renderer device
    // nothing is loaded and the answer is false. The container owns itself.
    static bool Start(std::vector<std::string> paths, uint32_t buildList, BuildStep build);

    void OnRendererEvent(uint32_t event) override;

private:
    LuaCodeContainer(std::vector<std::string> paths, BuildStep build);

    std::vector<std::string> paths_;
    std::vector<FileLoadState> loads_;
    BuildStep build_;
};

}  // namespace application
