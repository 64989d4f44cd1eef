// The video node and the "Video" library: the node made only from a construct table (left and
// top change nothing), its drawer's quad, planes and constants, a node that got no player drawing
// nothing; the library with no player and acting on the current one (Mute silencing a video under
// way); and the texture handle that keeps its texture locked once.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <cstring>
#include <string>

#include "scene/draw_order_table.h"
#include "ui/texture_lock_ref.h"
#include "video/video_library.h"
#include "video/video_node.h"
#include "video_fixture.h"

namespace {

using application::VideoNode;
using application::VideoPlayerFactory;
using application::VideoPlayerPtr;
using video_test::ScriptedFactory;
using video_test::ScriptedStream;

// Builds video nodes from Lua values the way a scene does and looks at what they hand to the fake
// device, then drives the same player through the Lua library. A node gets its player from the
// front on construction, BuildResource and UpdateSceneContents prepare its drawer and planes, and
// a draw is recorded by the fake. Node and library meet only in the front's current player, so
// destroying the node also takes the player away from the scripts. Scripted streams are declared
// before the nodes, since the player keeps a plain pointer to its stream and calls it when
// destroyed.
class VideoNodeTest : public video_test::VideoFixture {
protected:
    void SetUp() override {
        VideoFixture::SetUp();
        lua_ = application::LuaState::Create();
        ASSERT_TRUE(lua_);
        lua_->RegisterLibrary("Video", application::kVideoLibraryEntries);
        // The stack has to start empty, because Eval takes everything on it as the script's
        // results.
        lua_settop(L(), 0);
    }
    void TearDown() override {
        // The Lua state goes first, while the renderer, translator and front it may reach are
        // still installed.
        lua_.Reset();
        VideoFixture::TearDown();
    }
    lua_State* L() const { return lua_->MainState(); }

    // A node made by the scene manager's constructor from the Lua value; null when none is made.
    std::unique_ptr<application::SceneNode> NodeFrom(const char* value) {
        // Evaluating "return value" leaves that one value on the stack, where CreateFromLua reads
        // its construct argument.
        EXPECT_EQ(luaL_dostring(L(), (std::string("return ") + value).c_str()), 0);
        application::LuaStack stack(L());
        // The raw pointer is owned from here on; a null one stands for a refused value.
        std::unique_ptr<application::SceneNode> node(VideoNode::CreateFromLua(stack));
        lua_settop(L(), 0);
        return node;
    }
    // Runs the script and answers its results as text, joined by spaces.
    std::string Eval(const std::string& code) {
        // A failed load and a failed call both leave their message on top of the stack, so one
        // branch reports either.
        if (luaL_loadstring(L(), code.c_str()) != 0 || lua_pcall(L(), 0, LUA_MULTRET, 0) != 0)
            return std::string("error: ") + lua_tostring(L(), -1);
        std::string text;
        // Booleans are written out and other results appear as their type name, so "return true,
        // 5" gives "true number". A script that returns nothing gives the empty string, which
        // tells a quiet success from an error text.
        for (int i = 1; i <= lua_gettop(L()); ++i)
            text += (i > 1 ? " " : "") + std::string(lua_isboolean(L(), i) ? (lua_toboolean(L(), i) ? "true" : "false")
                                                                           : luaL_typename(L(), i));
        lua_settop(L(), 0);
        return text;
    }
    vorlin::VrDevice& Device() const { return *application::Renderer::Instance().GetDevice(); }

    vorlin::VrRefCountablePtr<application::LuaState> lua_;
};

TEST_F(VideoNodeTest, ANodeIsMadeFromATableOnlyAndLeftAndTopChangeNothing) {
    EXPECT_FALSE(NodeFrom("'left'"));
    EXPECT_FALSE(NodeFrom("nil"));
    auto plain = NodeFrom("{}");
    ASSERT_TRUE(plain);
    plain.reset();
    auto placed = NodeFrom("{left = 100, top = 50}");
    ASSERT_TRUE(placed);
    placed->BuildResource(Device());
    application::DrawOrderTable table;
    placed->UpdateSceneContents(table);
    const auto* node = static_cast<VideoNode*>(placed.get());
    ASSERT_TRUE(node->GetDrawer());
    // Drops whatever was recorded during building, so that the count of one belongs to the draw
    // below.
    fake_->ClearDraws();
    node->GetDrawer()->Draw(Device());
    ASSERT_EQ(fake_->Draws().size(), 1u);
    // The full-screen quad as a triangle strip, whatever the construct table said.
    const float quad[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
    const std::vector<uint8_t>& bytes = fake_->Draws()[0].bytes;
    // Four vertices of two floats make 32 bytes, which is also why the stride below is 8.
    ASSERT_EQ(bytes.size(), sizeof(quad));
    EXPECT_EQ(std::memcmp(bytes.data(), quad, sizeof(quad)), 0);
    EXPECT_EQ(fake_->Draws()[0].stride, 8u);
    EXPECT_EQ(fake_->Draws()[0].type, vorlin::kTriangleStrip);
}

TEST_F(VideoNodeTest, TheDrawerBindsThePlanesToStagesOneToThreeWithTheTargetsOffsets) {
    ScriptedStream stream(8, 8);
    // The arguments are luma, red chroma and blue chroma, in the order of the buffer.
    stream.SetFrame(116, 192, 64);
    VideoPlayerFactory::Instance().SetImplementation(std::make_unique<ScriptedFactory>(stream));
    auto node = NodeFrom("{}");
    ASSERT_TRUE(node);
    node->BuildResource(Device());
    application::DrawOrderTable table;
    node->UpdateSceneContents(table);
    auto* drawer = static_cast<VideoNode*>(node.get())->GetDrawer();
    fake_->ClearDraws();
    fake_->vertexConstants.clear();
    drawer->Draw(Device());
    ASSERT_EQ(fake_->Draws().size(), 1u);
    // The fake records stages 0 to 2: luma on 1, blue chroma on 2.
    const auto& stages = fake_->Draws()[0].stages;
    // Stage 0 stays free because the planes start at stage 1; red chroma goes to stage 3, beyond
    // what the fake records.
    EXPECT_EQ(stages[0], nullptr);
    EXPECT_EQ(stages[1], drawer->Planes()[application::kLumaPlane].Get());
    EXPECT_EQ(stages[2], drawer->Planes()[application::kBlueChromaPlane].Get());
    ASSERT_EQ(fake_->vertexConstants.size(), 1u);
    const std::vector<float> expected = {0, 1.0f, 1.0f, -0.00078125f, 0.0013888889f, 1, 1, 1, 1};
    ASSERT_EQ(fake_->vertexConstants[0].size(), expected.size());
    // Compared one by one as floats because some expected values are rounded decimals:
    // 0.0013888889 is 1/720, and 0.00078125 is exactly 1/1280.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(fake_->vertexConstants[0][i], expected[i]) << i;
}

TEST_F(VideoNodeTest, ANodeThatGotNoPlayerUpdatesNothingAndDrawsNothing) {
    ScriptedStream stream(8, 8);
    VideoPlayerFactory::Instance().SetImplementation(std::make_unique<ScriptedFactory>(stream));
    auto first = NodeFrom("{}");
    // The first node keeps its good player alive, so the front refuses another. The node is made
    // all the same and has to cope with a null player.
    auto second = NodeFrom("{}");
    ASSERT_TRUE(static_cast<VideoNode*>(first.get())->Player());
    EXPECT_FALSE(static_cast<VideoNode*>(second.get())->Player());
    second->BuildResource(Device());
    application::DrawOrderTable table;
    second->UpdateSceneContents(table);
    // Counted after one update, so the check below shows that updating again makes no further
    // textures.
    const int textures = fake_->TexturesMade();
    second->UpdateSceneContents(table);
    EXPECT_EQ(fake_->TexturesMade(), textures);
    fake_->ClearDraws();
    // Drawing goes through the table here, which proves that the node put nothing drawable into
    // it.
    table.Update(Device());
    EXPECT_TRUE(fake_->Draws().empty());
}

TEST_F(VideoNodeTest, TheLibraryWithoutAPlayerEndsAndDoesNothing) {
    // Without a player the end counts as reached, so a script waiting for it is not stuck.
    EXPECT_EQ(Eval("return Video.IsEnd(), Video.IsGood(), Video.IsReady()"), "true false false");
    // An empty result also proves that none of the calls raised a Lua error, since Eval would
    // return the error text.
    EXPECT_EQ(Eval("Video.Play() Video.Pause() Video.Mute() Video.SetName(42)"), "");
    EXPECT_EQ(VideoPlayerFactory::Instance().Name(), "") << "a name that is not a string is the empty name";
    EXPECT_EQ(Eval("Video.SetName('op')"), "");
    EXPECT_EQ(VideoPlayerFactory::Instance().Name(), "op");
}

TEST_F(VideoNodeTest, TheLibraryDrivesTheCurrentPlayerAndMuteSilencesItWhilePlaying) {
    ScriptedStream stream(8, 8);
    VideoPlayerFactory::Instance().SetImplementation(std::make_unique<ScriptedFactory>(stream));
    auto node = NodeFrom("{}");
    // Good depends on the stream alone, while ready needs an Update that has started playback.
    EXPECT_EQ(Eval("return Video.IsGood(), Video.IsReady()"), "true false");
    EXPECT_EQ(Eval("Video.Pause()"), "");
    // The stream was already run when the player was made, so "run" staying last shows that Pause
    // did not reach it.
    EXPECT_EQ(stream.calls.back(), "run") << "not ready: nothing";
    // Ends the subtitle load; while it is queued, the update below would hold the stream paused.
    gravnor_test::RunQueuedJobs();
    node->BuildResource(Device());
    application::DrawOrderTable table;
    node->UpdateSceneContents(table);
    EXPECT_EQ(Eval("return Video.IsReady()"), "true");
    EXPECT_EQ(Eval("Video.Pause()"), "");
    EXPECT_EQ(stream.calls.back(), "pause");
    EXPECT_EQ(Eval("Video.Play()"), "");
    EXPECT_EQ(stream.calls.back(), "run");
    EXPECT_EQ(Eval("Video.Mute()"), "");
    // -10000 is the stored volume for silence, the same as a linear volume of 0.
    EXPECT_EQ(stream.volume(), -10000);
    stream.events.push_back({vid::EventType::complete, 0});
    // The first call takes the only queued completion and the second finds none.
    EXPECT_EQ(Eval("return Video.IsEnd(), Video.IsEnd()"), "true false");
    node.reset();
    EXPECT_EQ(Eval("return Video.IsEnd(), Video.IsGood()"), "true false") << "the node held the only player";
}

TEST_F(VideoNodeTest, ATextureLockRefKeepsItsTextureLockedOnceAcrossReassignment) {
    vorlin::platform::TexturePtr a = Device().CreateDynamicTexture(4, 4, 4, 0, false);
    vorlin::platform::TexturePtr b = Device().CreateDynamicTexture(4, 4, 4, 0, false);
    auto locks = [](const vorlin::platform::TexturePtr& t) {
        return static_cast<gravnor_test::MemoryTexture*>(t.Get())->Locks();
    };
    {
        application::TextureLockRef handle;
        // An empty handle can still be used through the arrow: it gives a null texture object
        // instead of a null pointer.
        EXPECT_TRUE(handle->IsNull());
        handle = a;
        // Assigning the texture already held must not lock it again, or the count would be 2 and
        // one unlock would not free it.
        handle = a;
        EXPECT_EQ(locks(a), 1);
        // Reassignment gives up the lock on the old texture and takes one on the new.
        handle = b;
        EXPECT_EQ(locks(a), 0);
        EXPECT_EQ(locks(b), 1);
        EXPECT_NE(handle->GetLockedLevel(0).data, nullptr);
    }
    // Leaving the scope released the last lock, with no explicit unlock.
    EXPECT_EQ(locks(b), 0);
}

}  // namespace
