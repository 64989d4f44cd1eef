// The developer debug viewer: its children, run in order.
#include "debug/debug_viewer.h"

#include <utility>

namespace application {

vorlin::VrRefCountablePtr<DebugViewer> DebugViewer::Create() {
    return vorlin::VrRefCountablePtr<DebugViewer>(new DebugViewer, vorlin::kAdoptRef);
}

void DebugViewer::Add(FrameUpdaterPtr child) {
    if (child) children_.push_back(std::move(child));
}

void DebugViewer::Update(vorlin::VrDevice& device) {
    for (const FrameUpdaterPtr& child : children_) child->Update(device);
}

}  // namespace application
