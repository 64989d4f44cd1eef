// Draw methods: declaration items, methods made once their shaders load, errors and the select-only
// route.
#include <gtest/gtest.h>

#include "scene/draw_method.h"
#include "scene_fixture.h"

namespace {

using application::DrawMethodFactory;
using application::DrawMethodPtr;
using application::ParseVertexDecl;
using vorlin::VertexElement;

// The initialisers read offset, type, usage and a fourth value; the loop below compares the first
// three.
struct VdeclCase {
    const char* text;
    bool valid;
    std::vector<VertexElement> elements;
};

TEST(VertexDecl, ItemsAppendElementsOrFailWithTheWholeText) {
    // Offsets add up the sizes of the items before: in "p3n4t2" p3 takes 12 bytes and n4 takes 4,
    // so t2 starts at 16. The n and u items share one run of usages from 2, so n4 has usage 2
    // there but 3 behind a u4, and a third such item fails ("n4u4n4"). The t items count up from
    // usage 7, and a ninth is refused.
    const VdeclCase cases[] = {
        {"", true, {}},
        {"p3n4t2", true, {{0, 1, 0, 0}, {12, 4, 2, 0}, {16, 2, 7, 0}}},
        {"p2t2t2", true, {{0, 2, 0, 0}, {8, 2, 7, 0}, {16, 2, 8, 0}}},
        {"p4u4n4", true, {{0, 0, 0, 0}, {16, 5, 2, 0}, {20, 4, 3, 0}}},
        {"t2t2t2t2t2t2t2t3", true, {}},  // checked by count below
        {"p1", false, {}},
        {"p2p2", false, {}},
        {"n3", false, {}},
        {"u2", false, {}},
        {"t5", false, {}},
        {"x2", false, {}},
        {"p2t", false, {}},
        {"t2t2t2t2t2t2t2t2t2", false, {}},
        {"n4u4n4", false, {}},
    };
    for (const VdeclCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<VertexElement> elements;
        std::string error = ParseVertexDecl(c.text, elements);
        if (!c.valid) {
            EXPECT_EQ(error, std::string("SceneConfig.DeclDrawMethod: vdecl format error (") + c.text + ")\n");
            // A text that goes wrong late, such as "p2p2" with its good first item, must not leave
            // a partial declaration behind.
            EXPECT_TRUE(elements.empty());
            continue;
        }
        EXPECT_EQ(error, "");
        // Of the valid rows just the one with eight t items is 16 characters long. Seven t2 of 8
        // bytes put the last item at offset 56, and its usage is 7 + 7 = 14.
        if (std::string(c.text).size() == 16) {
            ASSERT_EQ(elements.size(), 8u);
            EXPECT_EQ(elements[7].usage, 14);
            EXPECT_EQ(elements[7].offset, 56);
            continue;
        }
        ASSERT_EQ(elements.size(), c.elements.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].offset, c.elements[i].offset);
            EXPECT_EQ(elements[i].type, c.elements[i].type);
            EXPECT_EQ(elements[i].usage, c.elements[i].usage);
        }
    }
}

class DrawMethodTest : public scene_test::SceneFixture {
protected:
    // An override replaces the base SetUp, so it has to call it itself, ahead of the lines that
    // use the fixture's device and opener.
    void SetUp() override {
        SceneFixture::SetUp();
        factory_.AttachDevice(device_);
        opener_->Put("shader/a.vso", "vs-a");
        opener_->Put("shader/a.pso", "ps-a");
        // This file loads, but no shader comes of it; that is a different failure from a file that
        // is absent.
        opener_->Put("shader/bad.vso", "bad");
    }
    std::string Declare(const std::string& name, const std::string& vdecl = "p2", const std::string& vs = "a",
                        int target = 0) {
        return factory_.DeclareDrawMethod("shader/" + vs + ".vso", name, target, vdecl, "shader/a.pso", 0x200020,
                                          {0, 0}, 0xf);
    }

    // A factory of its own for each test, so that ids start at 1 and the name "one" can be
    // declared again.
    DrawMethodFactory factory_{renderer_};
};

TEST_F(DrawMethodTest, MethodsAreMadeOnceTheirShadersLoadedAndSharedWhileHeld) {
    ASSERT_EQ(Declare("one"), "");
    ASSERT_EQ(Declare("two"), "");
    ASSERT_EQ(Declare("three", "p2t2"), "");
    EXPECT_FALSE(factory_.IsReady());
    EXPECT_FALSE(factory_.GetDrawMethod("one")) << "shader files still loading";
    StepFrames();
    EXPECT_TRUE(factory_.IsReady());

    DrawMethodPtr one = factory_.GetDrawMethod("one");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->MethodId(), 1);
    EXPECT_EQ(factory_.GetDrawMethod("one"), one);
    DrawMethodPtr two = factory_.GetDrawMethod("two");
    EXPECT_EQ(two->MethodId(), 2);
    EXPECT_EQ(two->VertexHolder(), one->VertexHolder()) << "same file and vdecl share one vertex shader";
    DrawMethodPtr three = factory_.GetDrawMethod("three");
    EXPECT_NE(three->VertexHolder(), one->VertexHolder()) << "another vdecl makes another vertex shader";
    EXPECT_EQ(three->PixelHolder(), one->PixelHolder());
    // Three shaders serve three methods: the "p2" and "p2t2" vertex shaders and the shared pixel
    // shader.
    EXPECT_EQ(fake_->shadersMade, 3);

    DrawMethodPtr onTarget2 = factory_.GetDrawMethodForTarget("one", 2);
    EXPECT_NE(onTarget2, one);
    EXPECT_EQ(onTarget2->TargetIndex(), 2);
    EXPECT_EQ(onTarget2->MethodId(), one->MethodId());
    EXPECT_EQ(factory_.GetDrawMethodForTarget("one", 2), onTarget2);

    // Released by every holder, a method is made again, and a shader only once it died too.
    one.Reset();
    // All the holders of the "p2" methods must let go here; with one left, its vertex shader would
    // live on and the count below would stay at 3.
    two.Reset();
    onTarget2.Reset();
    DrawMethodPtr again = factory_.GetDrawMethod("one");
    ASSERT_TRUE(again);
    EXPECT_EQ(fake_->shadersMade, 4) << "the \"p2\" vertex shader died; 'three' keeps the pixel shader";
    three.Reset();
    again.Reset();
    // With nothing held any more, both shaders of 'three' are made anew: 4 + 2 = 6.
    EXPECT_TRUE(factory_.GetDrawMethod("three"));
    EXPECT_EQ(fake_->shadersMade, 6);
}

// Making a method readies its shader pair's program on the device under the method's depth state
// (its alpha test), once per method made, not when a live method is handed out again.
TEST_F(DrawMethodTest, AMethodMadePreparesItsProgram) {
    // 5 << 3 is 40, the number expected at the end of the second "prepare" line.
    constexpr uint32_t kAlphaGreater = 5u << 3;
    ASSERT_EQ(Declare("plain"), "");
    ASSERT_EQ(factory_.DeclareDrawMethod("shader/a.vso", "tested", 0, "p2", "shader/a.pso", 0x200020,
                                         {kAlphaGreater, 0x80u << 16}, 0xf),
              "");
    StepFrames();
    fake_->ClearLog();
    auto prepares = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : fake_->Log())
            if (line.starts_with("prepare ")) lines.push_back(line);
        return lines;
    };
    DrawMethodPtr plain = factory_.GetDrawMethod("plain");
    DrawMethodPtr tested = factory_.GetDrawMethod("tested");
    ASSERT_TRUE(plain && tested);
    // Asked for while 'plain' is still held, so this must add no third line.
    EXPECT_TRUE(factory_.GetDrawMethod("plain"));
    EXPECT_EQ(prepares(), (std::vector<std::string>{"prepare vs-a ps-a 0", "prepare vs-a ps-a 40"}));
}

TEST_F(DrawMethodTest, DeclarationErrorsAndUnusableShadersGiveNoMethod) {
    ASSERT_EQ(Declare("one"), "");
    // The name is checked although the vertex file is another one, and the refused call must not
    // replace the first declaration.
    EXPECT_EQ(Declare("one", "p3", "bad"), "draw method name redefined:one");
    EXPECT_EQ(Declare("odd", "p"), "SceneConfig.DeclDrawMethod: vdecl format error (p)\n");
    // The declaration succeeds because the shader's contents play no part until a method is made
    // from it.
    ASSERT_EQ(Declare("broken", "p2", "bad"), "");
    StepFrames();
    EXPECT_TRUE(factory_.GetDrawMethod("one"));
    EXPECT_EQ(factory_.GetDrawMethod("one")->MethodId(), 1) << "the first declaration stays";
    EXPECT_FALSE(factory_.GetDrawMethod("broken"));
    EXPECT_FALSE(factory_.GetDrawMethod("odd"));
    EXPECT_FALSE(factory_.GetDrawMethod("undeclared"));
}

TEST_F(DrawMethodTest, AMissingShaderFileKeepsTheFactoryFromBeingReady) {
    // SetUp puts no such file. The missing vertex shader alone holds the factory back, although
    // the pixel shader is there.
    ASSERT_EQ(Declare("one", "p2", "missing"), "");
    StepFrames(2);
    EXPECT_FALSE(factory_.IsReady());
    EXPECT_FALSE(factory_.GetDrawMethod("one"));
}

// The id -1 keeps this method apart from declared ones, whose ids count from 1, and a colour write
// word of 0 means it lets no colour through by itself.
TEST(DrawMethod, SelectOnlyRoutesWithoutState) {
    auto method = application::DrawMethod::MakeRTSelectOnly(3);
    EXPECT_EQ(method->Name(), "RT_Select_Only_Draw");
    EXPECT_EQ(method->MethodId(), -1);
    EXPECT_EQ(method->TargetIndex(), 3);
    EXPECT_EQ(method->BlendWord(), 0x200020u);
    EXPECT_EQ(method->ColourWriteWord(), 0u);
}

}  // namespace
