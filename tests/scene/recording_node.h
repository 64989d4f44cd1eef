// A scene node that writes what happens to it into a shared list, and may wait for a file.
#pragma once

#include <string>
#include <vector>

#include "scene/scene_graph.h"

namespace scene_test {

class RecordingNode final : public application::SceneNode {
public:
    RecordingNode(std::string name, std::vector<std::string>& log, std::string waitFor = {})
        : name_(std::move(name)), log_(log), waitFor_(std::move(waitFor)) {}
    ~RecordingNode() override { log_.push_back("delete " + name_); }

    void CollectPendingFiles(application::FilePollableSet& pending) override {
        if (!waitFor_.empty())
            pending.Add(application::RequestFileLoad(std::make_unique<application::FileData::Loader>(), waitFor_));
    }
    void BuildResource(vorlin::VrDevice&) override { log_.push_back("build " + name_); }
    void UpdateSceneContents(application::DrawOrderTable&) override { log_.push_back("update " + name_); }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::string waitFor_;
};

}  // namespace scene_test
