// The stage background on the fake platform device with stage files served from memory: a root
// that runs a configuration text, a description of the tree it built, and stand-in objects,
// object sets and banks behind stage services that tests install. The test thread is the render
// thread: it runs the IO jobs of the file loads itself and steps frames.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/stage/bg_object_local.h"
#include "battle/stage/bg_panel_local.h"
#include "battle/stage/bg_root_node.h"
#include "battle/stage/bg_scroll_local.h"
#include "fake_platform_device.h"
#include "loading_renderer.h"
#include "memory_opener.h"
#include "script/named_event.h"
#include "script_fixture.h"

namespace bg_test {

using application::BgObject;
using application::BgObjectCallbacks;
using application::BgObjectCallbacksPtr;
using application::BgRootNode;
namespace detail = application::bg_node_detail;

// The ids the tests give the crowd's events.
enum : int32_t { kQuakeId = 189, kOutOfStageId, kRoundStartId, kRoundCallId, kKoCallId, kWinnerCallId };

// An object that records its events and rate.
class FakeObject final : public BgObject {
public:
    // The object takes over the callbacks for its whole life. They must not be null, as
    // Callbacks() dereferences them unchecked.
    explicit FakeObject(BgObjectCallbacksPtr callbacks) : callbacks_(std::move(callbacks)) {}

    bool IsDead() const override { return dead; }
    bool IsSleeping() const override { return sleeping; }
    void SetSleeping(bool value) override { sleeping = value; }
    // Events are recorded even while the object sleeps or is dead. An empty list therefore proves
    // that the caller held the event back, not that the fake dropped it.
    void PostEvent(int32_t eventId) override { events.push_back(eventId); }
    void SetRate(int32_t value) override { rate = value; }
    int32_t Rate() const override { return rate; }
    void Place(const vorlin::Vec3& p, bool m, bool f) override {
        position = p;
        mirrored = m;
        flipped = f;
    }
    vorlin::Vec3 Position() const override { return position; }
    vorlin::Vec3 Velocity() const override { return velocity; }
    // Velocity is reported as stored, without regard to mirroring; a caller that wants the
    // direction on the stage has to apply this sign.
    float FacingSign() const override { return mirrored ? -1.0f : 1.0f; }
    float HueShift() const override { return hue; }
    void SetProjection(vorlin::VrRefCountablePtr<application::SceneShaderMatrix> p) override { projection = p; }
    BgObjectCallbacks& Callbacks() const override { return *callbacks_; }

    std::string id;
    bool dead = false;
    bool sleeping = false;
    int32_t rate = 0x10000;
    vorlin::Vec3 position{0, 0, 0};
    vorlin::Vec3 velocity{0, 0, 0};
    bool mirrored = false;
    bool flipped = false;
    float hue = 0;
    std::vector<int32_t> events;
    vorlin::VrRefCountablePtr<application::SceneShaderMatrix> projection;

private:
    BgObjectCallbacksPtr callbacks_;
};

class FakeSet final : public application::BgObjectSet {
public:
    void Update() override { ++updates; }
    void ForEach(const std::function<void(BgObject&)>& visit) override {
        // Objects are visited in the order they were created. A visitor must not create objects in
        // the same set, since growing the vector would invalidate the loop.
        for (auto& object : objects) visit(*object);
    }
    // Each object is held by pointer, so its address stays the same when the vector grows. Tests
    // and the bank's callers rely on that.
    std::vector<std::unique_ptr<FakeObject>> objects;
    int updates = 0;
};

// A bank that makes a FakeObject for every name but "missing".
class FakeBank final : public application::BgObjectBank {
public:
    bool HasFailed() const override { return failed; }
    bool IsReady() const override { return !failed; }
    // Each bank has a Lua state of its own, separate from the fixture's L. A failed bank gives
    // null, in step with IsReady being false.
    lua_State* LuaMain() const override { return failed ? nullptr : lua->MainState(); }
    application::BgObject* CreateObject(application::BgObjectSet& set, std::string_view name,
                                        BgObjectCallbacksPtr callbacks) override {
        // The refusal leaves the set as it was, and the callbacks passed in are released.
        if (name == "missing") return nullptr;
        auto object = std::make_unique<FakeObject>(std::move(callbacks));
        object->id = name;
        FakeObject* raw = object.get();
        // The set becomes the owner, and the raw pointer returned below is good only as long as
        // the set lives. The cast requires a set made by FakeServices::NewObjectSet.
        static_cast<FakeSet&>(set).objects.push_back(std::move(object));
        return raw;
    }
    bool failed = false;
    vorlin::VrRefCountablePtr<application::LuaState> lua = application::LuaState::Create();
};

class FakeServices final : public application::BgStageServices {
public:
    application::BgObjectBankPtr GetBank(std::string_view name, bool) override {
        // Repeated requests are noted again, although the bank itself is made only once for each
        // name.
        requested.emplace_back(name);
        // The lookup inserts an empty entry for a new name, which is filled right away. Later
        // requests get the same bank, and a test can set up an entry of `banks` beforehand, for
        // example one that has failed.
        auto& bank = banks[std::string(name)];
        if (!bank) bank = vorlin::VrMakeRef<FakeBank>();
        return bank;
    }
    application::BgObjectSetPtr NewObjectSet() override { return vorlin::VrMakeRef<FakeSet>(); }
    int32_t BgRenderMethod() const override { return renderMethod; }
    // The side must be 0 or 1, as the index is not checked.
    int32_t FighterOfSide(int side) const override { return fighters[side]; }

    // Method 1 lets the object layers be built; a test that sets 0 has to do so before Configure.
    int32_t renderMethod = 1;
    std::array<int32_t, 2> fighters = {-1, -1};
    std::vector<std::string> requested;
    std::map<std::string, vorlin::VrRefCountablePtr<FakeBank>> banks;
};

class StageTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        auto [front, device] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(device, nullptr);
        // Ownership moves to the renderer on the next line, so the plain pointer is taken first.
        // It must not be used once the renderer has been stopped.
        front_ = front.get();
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
        // The id table is global to the process. It is saved before the test ids go in and put
        // back in TearDown.
        savedIds_ = application::EngineEventIds;
        using application::EngineEvent;
        for (auto [event, id] : {std::pair{EngineEvent::kBgAudienceQuake, kQuakeId}, {EngineEvent::kBgOutOfStage, kOutOfStageId},
                                 {EngineEvent::kBgRoundStart, kRoundStartId}, {EngineEvent::kBgRoundCall, kRoundCallId},
                                 {EngineEvent::kBgKOCall, kKoCallId}, {EngineEvent::kBgWinnerCall, kWinnerCallId}})
            application::EngineEventIds[static_cast<size_t>(event)] = id;
        // The profile is shared as well, and a test may leave it at a later round, so each test
        // starts again from round 1.
        application::BattleProfile::Instance().round = 1;
        // What is installed is a pointer to a member of this fixture, so it has to be withdrawn
        // before the fixture is destroyed.
        application::BgStageServices::Install(&services);
    }
    void TearDown() override {
        // The root goes first, while the services, the event ids and the renderer are all still
        // there for its nodes. Posted work is then finished before the renderer stops.
        root.reset();
        application::BgStageServices::Install(nullptr);
        gravnor_test::FinishPostedWork();
        application::EngineEventIds = savedIds_;
        gravnor_test::StopLoadingRenderer();
        ScriptTest::TearDown();
    }

    // A few frames of loads and polls.
    static void Settle() { gravnor_test::RunFrames(4); }

    // A root of the stage built from the text, with the stage's object bank from the services.
    BgRootNode& Configure(const std::string& text, const std::string& stage = "bgtest") {
        // A second call destroys the earlier tree, and node pointers obtained from Find before it
        // become invalid.
        root = std::make_unique<BgRootNode>(stage, BgRootNode::Loading::kByCaller);
        // The object bank follows the stage name: "bgtest" asks for "bg/bgtest_object", the key
        // under which tests find it in `banks`.
        root->RunConfiguration(text, {}, services.GetBank("bg/" + stage + "_object", true), {});
        return *root;
    }
    // Builds every node of the root, as the scene root does in its first active frame.
    void Build() {
        // The root needs its own call because the walk below visits only the nodes under it.
        root->BuildResource(*front_);
        root->ForEachInPreOrder([&](application::SceneNode& node) { node.BuildResource(*front_); });
    }
    // One line per node in pre-order, indented by depth.
    std::vector<std::string> Tree() const {
        std::vector<std::string> lines;
        root->ForEachInPreOrder([&](application::SceneNode& node) {
            std::string indent;
            // A direct child of the root gets no indent, and each further level adds two spaces,
            // so a panel in a layer in a group gets four. The loop ends only at the root, so the
            // node must lie below it.
            for (auto* p = node.Parent(); p != root.get(); p = p->Parent()) indent += "  ";
            lines.push_back(indent + Describe(node));
        });
        return lines;
    }
    static std::string Describe(application::SceneNode& node) {
        if (auto* group = dynamic_cast<detail::BgScrollGroupNode*>(&node)) return "group " + std::to_string(group->Side());
        if (auto* layer = dynamic_cast<detail::BgScrollNode*>(&node)) return "scroll blend " + std::to_string(layer->Blend());
        if (auto* panel = dynamic_cast<detail::BgPanelNode*>(&node)) {
            std::string text = "panel";
            // The image indices are listed in order, so a panel without images reads as plain
            // "panel".
            for (const auto& image : panel->Images()) text += " " + std::to_string(image->Index());
            return text;
        }
        if (auto* objects = dynamic_cast<detail::BgObjectsNode*>(&node)) {
            std::string text = "objects";
            // The cast holds because the sets are filled by FakeBank, which makes nothing but
            // FakeObjects.
            objects->Objects().ForEach([&](BgObject& o) { text += " " + static_cast<FakeObject&>(o).id; });
            return text;
        }
        // A node of another type still gets its line, so it shows up in a comparison of the whole
        // tree.
        return "?";
    }
    // The first node of the type in pre-order.
    template <class Node>
    Node* Find() const {
        Node* found = nullptr;
        root->ForEachInPreOrder([&](application::SceneNode& node) {
            // The walk cannot be stopped early, so the check keeps later matches from replacing
            // the first. Without a match the result is null.
            if (!found) found = dynamic_cast<Node*>(&node);
        });
        return found;
    }

    vorlin::VrDevice* front_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    std::array<int32_t, application::kEngineEventCount> savedIds_{};
    FakeServices services;
    // Declared after the services, so it is destroyed before them even if TearDown did not reset
    // it.
    std::unique_ptr<BgRootNode> root;
};

}  // namespace bg_test
