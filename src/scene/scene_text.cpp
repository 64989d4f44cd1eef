// The installed drawer of scenes' debug text, empty until the UI side installs its own.
#include "scene/scene_text.h"

namespace application {
namespace {

std::atomic<SceneText*> g_installed{nullptr};

}  // namespace

SceneText& SceneText::Instance() {
    static SceneText none;
    SceneText* drawer = g_installed.load(std::memory_order_acquire);
    return drawer ? *drawer : none;
}

void SceneText::Install(SceneText* drawer) { g_installed.store(drawer, std::memory_order_release); }

}  // namespace application
