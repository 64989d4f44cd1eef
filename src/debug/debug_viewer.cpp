// The developer debug viewer: its children, run in order.
#include "debug/debug_viewer.h"

#include <utility>

#include "debug/disp_collision.h"
#include "debug/disp_memory_info.h"

namespace application {

vorlin::VrRefCountablePtr<DebugViewer> DebugViewer::Create() {
    return vorlin::VrRefCountablePtr<DebugViewer>(new DebugViewer, vorlin::kAdoptRef);
}

vorlin::VrRefCountablePtr<DebugViewer> DebugViewer::CreateGameViewer(FrameUpdaterPtr texts,
                                                                     vorlin::VrRefCountablePtr<LuaState> lua) {
    vorlin::VrRefCountablePtr<DebugViewer> viewer = Create();
    viewer->Add(std::move(texts));
    viewer->Add(DispCollision::GetUpdater());
    // The memory report is one static object, so building a second game viewer hands its Lua state
    // to that same object.
    viewer->Add(DispMemoryInfo::GetUpdater(std::move(lua)));
    return viewer;
}

void DebugViewer::Add(FrameUpdaterPtr child) {
    // Dropping null here is what lets Update call each child unchecked.
    if (child) children_.push_back(std::move(child));
}

void DebugViewer::Update(vorlin::VrDevice& device) {
    // A child must not call Add on this viewer from its own Update, since growing the vector can
    // invalidate this loop's iterators.
    for (const FrameUpdaterPtr& child : children_) child->Update(device);
}

}  // namespace application
