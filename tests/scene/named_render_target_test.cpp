// Named render targets: made on demand and forgotten, texel info and the clears their binding asks.
#include <gtest/gtest.h>

#include "scene/named_render_target.h"
#include "scene_fixture.h"

namespace {

using application::NamedRTFactory;
using application::RenderTargetDecl;

// Tests a factory of named render targets, where a declaration only describes a target and a
// lookup brings it to life. The pointer a lookup returns keeps the target alive, so the tests hold
// it in a local for as long as they need it. Texel info and binding answer for live targets only.
// The fake device's log shows which target switches and clears a bind led to.
RenderTargetDecl Decl(const std::string& name, int index, uint32_t w, uint32_t h, uint8_t flags = 0) {
    RenderTargetDecl decl;
    decl.name = name;
    decl.index = index;
    decl.width = w;
    decl.height = h;
    decl.surfaceCount = 1;
    decl.colourFormat = 1;
    decl.clearFlags = flags;
    return decl;
}

class NamedRTTest : public scene_test::SceneFixture {
protected:
    NamedRTFactory factory_{renderer_};
    void SetUp() override {
        SceneFixture::SetUp();
        factory_.AttachDevice(device_, 0);
    }
};

TEST_F(NamedRTTest, TargetsAreMadeOnDemandAndForgottenWithTheirLastHolder) {
    factory_.DeclareRenderTarget(Decl("five", 5, 640, 360));
    for (int index = 0; index < 5; ++index) EXPECT_FALSE(factory_.GetRenderTarget(index)) << index;
    EXPECT_FALSE(factory_.GetRenderTarget(6));
    EXPECT_FALSE(factory_.GetRenderTarget("unknown"));
    EXPECT_TRUE(factory_.GetTexture("five", 0x22211)->IsNull()) << "nobody holds it: nothing is made";

    auto target = factory_.GetRenderTarget("five");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->Index(), 5);
    EXPECT_EQ(factory_.GetRenderTarget(5), target);
    // This drops the only pointer held, so the next lookup has to make the target again from its
    // declaration, which still stands.
    target.Reset();
    auto again = factory_.GetRenderTarget(5);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Index(), 5);
}

TEST_F(NamedRTTest, TexelInfoFollowsTheLiveTargetAndTheHalfTexelBit) {
    using Info = application::TexelInfo;
    factory_.DeclareRenderTarget(Decl("half", 2, 640, 360));
    EXPECT_EQ(factory_.GetTargetTexelInfo(2), (Info{1, 1, 0, 0})) << "not alive";
    auto target = factory_.GetRenderTarget(2);
    // Half of 640x360 is 320x180. The offsets stay 0 because SetUp attached the device with no
    // capability bits.
    EXPECT_EQ(factory_.GetTargetTexelInfo(2), (Info{320, 180, 0, 0}));
    factory_.AttachDevice(device_, NamedRTFactory::kHalfTexelCapability);
    EXPECT_EQ(factory_.GetTargetTexelInfo(2), (Info{320, 180, -0.5f, 0.5f}));
    EXPECT_EQ(factory_.GetTargetTexelInfo(0), (Info{1, 1, 0, 0}));
    EXPECT_EQ(factory_.GetTargetTexelInfo(9), (Info{1, 1, 0, 0}));
}

TEST_F(NamedRTTest, BindingClearsOnlyWhatTheDeclarationAsks) {
    factory_.DeclareRenderTarget(Decl("plain", 1, 8, 8, 0));
    factory_.DeclareRenderTarget(Decl("cleared", 2, 16, 16, 3));
    EXPECT_FALSE(factory_.BindForDrawing(*device_, 1)) << "not alive";
    auto plain = factory_.GetRenderTarget(1);
    auto cleared = factory_.GetRenderTarget(2);
    // Emptied once both targets exist, so the list compared below starts at the first bind that
    // succeeds.
    fake_->ClearLog();
    EXPECT_TRUE(factory_.BindForDrawing(*device_, 1));
    EXPECT_TRUE(factory_.BindForDrawing(*device_, 2));
    // Reporting a drawn area makes the next bind clear again; the bind after that finds nothing
    // new and only sets the target.
    cleared->AddDrawnArea(vorlin::ClipBox::Whole());
    EXPECT_TRUE(factory_.BindForDrawing(*device_, 2));
    EXPECT_TRUE(factory_.BindForDrawing(*device_, 2)) << "nothing was drawn since its clear";
    EXPECT_EQ(fake_->Log(), (std::vector<std::string>{"target 8x8", "target 16x16", "clear", "target 16x16", "clear",
                                                      "target 16x16"}));
    EXPECT_EQ(fake_->Clears().back().flags, 3);
}

}  // namespace
