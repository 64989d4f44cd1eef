// Movie instances and their timelines: the pace of advance (whole frames, catch-up limit, loops
// and stops), key values per ease, the first frame's order, gotos and labels, the tree built from
// symbols and imports, clips attached and removed by scripts, text translation retries, and weak
// references racing the last release.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../src/movie_tree.h"
#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/testing/capture_log.h"
#include "uikit/testing/memory_file_opener.h"
#include "uikit/testing/recording_renderer.h"
#include "uikit/translator.h"

namespace uikit {
namespace {

using movie_detail::MovieInstance;
using movie_detail::Node;

// A script that records what the timeline asks of it: the chunk (with the keyed x of the root's
// first child, to show keys came first), frame functions with the clip and its frame, on_frame
// handlers. A frame function may be given work to do, as a script would.
class RecordingHost final : public movie_detail::ScriptHost {
public:
    explicit RecordingHost(MovieInstance& instance) : instance_(instance) {}

    void run_chunk() override {
        const Node& root = *instance_.root;
        std::string call = "chunk";
        // The cast drops decimals, so a keyed x of 7 is recorded as "chunk x=7". A root with no
        // children is recorded as plain "chunk".
        if (!root.children.empty()) call += " x=" + std::to_string(static_cast<int>(root.children[0]->x));
        calls.push_back(call);
    }
    void call_frame_function(Node& clip, const std::string& name) override {
        // The call is recorded before its work runs, so whatever that work triggers, such as a
        // "forget" entry, lands after it in the list.
        calls.push_back(name + " " + clip.name + "@" + std::to_string(clip.clip->frame));
        auto work = on_call.find(name);
        if (work != on_call.end()) work->second(clip);
    }
    void call_on_frame(Node& node) override { calls.push_back("on_frame " + node.name); }
    void forget_node(Node& node) override { calls.push_back("forget " + node.name); }
    bool is_available(const char*) override { return false; }
    bool invoke(const char*, Value*, const Value*, unsigned) override { return false; }
    bool get_var(const char*, Value&) override { return false; }
    bool set_var(const char*, const Value&) override { return false; }
    void set_call_result(const Value&) override {}

    std::vector<std::string> calls;
    std::map<std::string, std::function<void(Node&)>> on_call;

private:
    // The instance owns this host through its `script` pointer, so the reference does not outlive
    // what it refers to.
    MovieInstance& instance_;
};

// Answers false for the first `refusals` texts it is offered, then translates to upper case.
class SlowTranslator final : public Translator {
public:
    SlowTranslator(int refusals, uint32_t caps) : refusals_(refusals), caps_(caps) {}
    uint32_t caps() const override { return caps_; }
    bool translate(std::u16string& out, std::u16string_view key) override {
        ++offers;
        // The counter goes down on each offer and stays below zero afterwards. With 3 refusals,
        // offers 1 to 3 fail, and the fourth and later ones translate.
        if (refusals_-- > 0) return false;
        out.assign(key);
        // Only the letters a to z change: 'p' is 112 and becomes 80, 'P'. Other characters pass
        // through as they are.
        for (char16_t& c : out) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
        return true;
    }
    int offers = 0;

private:
    int refusals_;
    uint32_t caps_;
};

class TimelineTest : public ::testing::Test {
protected:
    // `loader_` is built from `opener_`, so `opener_` must stay declared before it. `log_` is
    // declared after both, which is why the slot is set in the constructor's body, where all
    // members exist.
    TimelineTest() : opener_(make_ref<testing::MemoryFileOpener>()), loader_(opener_) { loader_.set_slot(Slot::log, log_); }

    // Puts the text into the memory opener under `path` and loads it from there. A failed load
    // prints the captured log as the reason. The check is an EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    Ref<MovieDef> Load(const std::string& text, const char* path = "t.gfx") {
        opener_->put(path, text);
        Ref<MovieDef> def = loader_.create_movie(path, 0);
        EXPECT_TRUE(def) << log_->text();
        return def;
    }
    // An instance whose script is a RecordingHost; its first frame is built by the first advance.
    Ref<Movie> Start(const Ref<MovieDef>& def) {
        // With `false` the first frame is left unbuilt, so the host can be installed in time to
        // record the chunk and the frame 0 actions.
        Ref<Movie> movie = def->create_instance(false);
        auto host = std::make_unique<RecordingHost>(movie->instance());
        // The plain pointer is taken before the move hands ownership to the instance. `host_`
        // therefore refers to the host of the latest started movie and may be used only while that
        // movie lives.
        host_ = host.get();
        movie->instance().script = std::move(host);
        return movie;
    }
    static Node& Root(Movie& movie) { return *movie.instance().root; }

    Ref<testing::MemoryFileOpener> opener_;
    Loader loader_;
    Ref<testing::CaptureLog> log_ = make_ref<testing::CaptureLog>();
    RecordingHost* host_ = nullptr;
};

// Wraps `body` in a minimal movie. RootMovie(60, 4, "stop 3\n") gives a 60 fps stage and a root of
// 4 frames with that one line in it. Each line of the body must bring its own newline, or "end"
// would run into it.
std::string RootMovie(int fps, int frames, const std::string& body = "") {
    return "gfx 1\nstage 100 100 fps " + std::to_string(fps) + "\nroot frames " + std::to_string(frames) + "\n" + body +
           "end\n";
}

// One advance may take one step plus `catchup` more, and time beyond that is dropped. Ten frames'
// worth with a limit of 2 moves 3 frames, and one more frame's worth then gives frame 4, not 11.
TEST_F(TimelineTest, AdvanceStepsWholeFramesWithinTheCatchUpLimit) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Advance {
        float seconds;
        int catchup;
    };
    // The two early cases bracket the tolerance: 0.01657 s is about 97 us short of 1/60 s and
    // steps, while 0.016556 s is about 111 us short and does not. Two such early steps in a row
    // both count, so the shortfall is not carried over; added up it would be 193 us. The case with
    // the largest int as its limit guards against overflow when the limit is added to the first
    // step.
    const struct {
        const char* what;
        int fps, frames;
        bool stop_at_end;
        std::vector<Advance> advances;
        int frame;
        bool looped;  // after the last advance
    } kCases[] = {
        {"speed 1 at 60", 60, 10, false, {{1 / 60.f, 2}, {1 / 60.f, 2}}, 2, false},
        {"speed 3 at 60", 60, 10, false, {{3 / 60.f, 2}}, 3, false},
        {"speed 0", 60, 10, false, {{0, 2}, {0, 2}, {0, 2}}, 0, false},
        {"negative and NaN count as 0", 60, 10, false, {{-1, 2}, {kNaN, 2}}, 0, false},
        {"catch-up limit drops the rest", 60, 10, false, {{10 / 60.f, 2}, {1 / 60.f, 2}}, 4, false},
        {"no catch-up", 60, 10, false, {{3 / 60.f, 0}}, 1, false},
        {"half frames at 30 add up", 30, 10, false, {{1 / 60.f, 2}, {1 / 60.f, 2}}, 1, false},
        {"speed 1 at 30", 30, 10, false, {{1 / 30.f, 2}, {1 / 30.f, 2}}, 2, false},
        {"speed 3 at 30", 30, 10, false, {{3 / 30.f, 2}}, 3, false},
        {"catch-up limit at 30", 30, 10, false, {{3 / 30.f, 1}, {0, 1}}, 2, false},
        {"due 100 us early", 60, 10, false, {{0.01657f, 0}, {0.01657f, 0}}, 2, false},
        {"not due 110 us early", 60, 10, false, {{0.016556f, 0}}, 0, false},
        {"wraps and reports the loop", 60, 4, false, {{3 / 60.f, 2}, {1 / 60.f, 2}}, 0, true},
        {"loop reported only by the advance that wrapped", 60, 4, false, {{4 / 60.f, 3}, {1 / 60.f, 2}}, 1, false},
        {"wraps inside one advance", 30, 3, false, {{4 / 30.f, 3}}, 1, true},
        {"stop on the last frame", 60, 4, true, {{3 / 60.f, 2}, {3 / 60.f, 2}}, 3, false},
        {"one frame never moves", 60, 1, false, {{5 / 60.f, 5}}, 0, false},
        {"no limit given", 60, 10, false, {{5 / 60.f, std::numeric_limits<int>::max()}}, 5, false},
        {"a negative limit is none", 60, 10, false, {{5 / 60.f, -7}}, 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Frames count from 0, so a movie of 4 frames gets "stop 3".
        const std::string stop = c.stop_at_end ? "stop " + std::to_string(c.frames - 1) + "\n" : "";
        // Each case gets a fresh instance, so no leftover time or loop flag passes from one case
        // to the next.
        Ref<Movie> movie = Start(Load(RootMovie(c.fps, c.frames, stop)));
        for (const Advance& a : c.advances) movie->advance(a.seconds, a.catchup);
        EXPECT_EQ(movie->frame(), c.frame);
        EXPECT_EQ(movie->has_looped(), c.looped);
    }
}

TEST_F(TimelineTest, ClipsPlayOnTheirOwnAndStopAtTheEndWithoutLoop) {
    Ref<Movie> movie =
        Start(Load("gfx 1\nstage 100 100\n"
                   "symbol once frames 3 loop 0\nend\n"
                   "symbol spin frames 2\nend\n"
                   "root frames 5\nuse a once 0 0\nuse b spin 0 0\nstop 0\nend\n"));
    // An advance of no time builds the tree without stepping it, so the children can be looked up
    // while every clip is still on frame 0.
    movie->advance(0, 0);
    Node& a = *Root(*movie).children[0];
    Node& b = *Root(*movie).children[1];
    // Each call is worth exactly one step. Clip a goes 1, 2 and then stays on 2, its last frame;
    // clip b goes 1, 0, 1, 0.
    for (int i = 0; i < 4; ++i) movie->advance(1 / 60.f, 0);
    EXPECT_EQ(movie->frame(), 0) << "the root stopped on frame 0";
    EXPECT_EQ(a.clip->frame, 2);
    EXPECT_FALSE(a.clip->playing);
    EXPECT_EQ(b.clip->frame, 0) << "four steps of two frames";
    EXPECT_TRUE(b.clip->playing);
    EXPECT_FALSE(movie->has_looped()) << "only the root reports loops";
}

// Each rect runs from 0 at frame 2 to 100 at frame 12, so t = (frame - 2) / 10. At frame 4, t is
// 0.2: linear gives 20, in gives t*t = 4, out gives 1 - 0.8*0.8 = 36, inout gives 3t^2 - 2t^3 =
// 10.4, and step still holds 0.
TEST_F(TimelineTest, KeysInterpolateWithTheEarlierKeysEaseAndClampOutside) {
    std::string body;
    const char* kEases[] = {"linear", "in", "out", "inout", "step"};
    for (const char* ease : kEases) {
        body += std::string("rect ") + ease + " 0 0 1 1\n";
        // Only the first key of each pair names an ease. The curve between two keys thus has to
        // come from the earlier one.
        body += std::string("key 2 ") + ease + " x 0 ease " + ease + "\nkey 12 " + ease + " x 100\n";
    }
    body += "key 2 self alpha 1\nkey 12 self alpha 0\n";
    body += "key 2 linear visible 1 ease linear\nkey 12 linear visible 0\n";  // visible is always step
    Ref<Movie> movie = Start(Load(RootMovie(60, 20, body)));
    movie->advance(0, 0);
    Node& root = Root(*movie);

    const struct {
        int frame;
        float linear, in, out, inout, step;
    } kCases[] = {
        {0, 0, 0, 0, 0, 0},  // before the first key
        {4, 20, 4, 36, 10.4f, 0},
        {7, 50, 25, 75, 50, 0},
        {11, 90, 81, 99, 97.2f, 0},
        {12, 100, 100, 100, 100, 100},
        {19, 100, 100, 100, 100, 100},  // after the last key
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame);
        movie->goto_frame(c.frame);
        // The values must stand in the order of `kEases`, since the rects were declared in that
        // order and are looked up by index.
        const float expected[] = {c.linear, c.in, c.out, c.inout, c.step};
        for (size_t i = 0; i < std::size(expected); ++i)
            EXPECT_NEAR(root.children[i]->x, expected[i], 1e-3f) << kEases[i];
        // The visible key says linear, yet the value stays on through frame 11 and switches
        // exactly at 12. Child 0 is the rect named "linear".
        EXPECT_EQ(root.children[0]->visible, c.frame < 12);
    }
    movie->goto_frame(7);
    EXPECT_NEAR(root.alpha, 0.5f, 1e-6f) << "`self` keys the clip itself";

    // Stepping into a frame gives the same values, and keys overwrite what a script set; other
    // properties keep it.
    movie->goto_frame(3);
    // Child 1 is the "in" rect. Its x is keyed, so four steps from frame 3 bring it to 25 at frame
    // 7, whatever the script wrote. Its y has no key, so the -50 survives.
    root.children[1]->x = -50;
    root.children[1]->y = -50;
    for (int i = 0; i < 4; ++i) movie->advance(1 / 60.f, 0);
    EXPECT_NEAR(root.children[1]->x, 25, 1e-3f);
    EXPECT_EQ(root.children[1]->y, -50);
}

TEST_F(TimelineTest, FirstFrameRunsKeysThenTheChunkThenFrameZeroActionsInPreOrder) {
    Ref<Movie> movie =
        Start(Load("gfx 1\nstage 100 100\n"
                   "symbol inner frames 2\nrect r 0 0 1 1\non 0 inner_enter\nend\n"
                   "root frames 4\nuse a inner 0 0\nuse b inner 0 0\n"
                   "key 0 a x 7\non 0 root_enter\non 2 root_two\nstop 2\nlabel two 2\nend\n"));
    EXPECT_FALSE(movie->instance().root) << "built at the first advance";
    movie->advance(1 / 60.f, 0);  // builds the first frame, which uses up no time, then steps
    EXPECT_EQ(movie->frame(), 1);
    // The same advance also stepped each clip to its frame 1, but no clip has an action there. The
    // list therefore holds only what building the first frame caused.
    EXPECT_EQ(host_->calls,
              (std::vector<std::string>{"chunk x=7", "root_enter _root@0", "inner_enter a@0", "inner_enter b@0"}));

    // A step: every playing clip moves, then the actions of those that entered a frame, then
    // every on_frame in pre-order.
    host_->calls.clear();
    // The handler on b is set before the one on the root, yet the root's is expected first: the
    // order comes from the tree, not from when handlers were set. Clip a has none and gets no
    // on_frame entry.
    Root(*movie).children[1]->on_frame = 1;
    Root(*movie).on_frame = 2;
    movie->advance(1 / 60.f, 0);
    EXPECT_EQ(movie->frame(), 2);
    // The inner clips have two frames, so this step wraps them back to frame 0 and runs their
    // entry action again.
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"root_two _root@2", "inner_enter a@0", "inner_enter b@0",
                                                      "on_frame _root", "on_frame b"}));
    movie->advance(1 / 60.f, 0);
    EXPECT_EQ(movie->frame(), 2) << "stopped by `stop 2`";
}

TEST_F(TimelineTest, ScriptSeesTheChunkBeforeFrameZeroActionsAndGoesToLabels) {
    Ref<MovieDef> def = Load(
        "gfx 1\nstage 100 100\n"
        "root frames 4\nrect a 0 0 1 1\nkey 0 a x 7\non 0 enter\non 2 two\nlabel two 2\nend\n"
        "script\n"
        "trace('chunk', _root.a.x)\n"
        "function enter(clip) trace('enter', clip.frame) end\n"
        "function two(clip) trace('two') end\n"
        "function jump() _root:goto_and_stop('two') end\n");
    // With `true` the first frame is built before the call returns, so the chunk and the `enter`
    // action are in the log without any advance.
    Ref<Movie> movie = def->create_instance(true);
    EXPECT_EQ(log_->text(), "[16] chunk\t7\n[16] enter\t0\n");
    ASSERT_TRUE(movie->invoke("jump", nullptr, nullptr, 0));
    EXPECT_EQ(movie->frame(), 2);
    // Two steps are allowed here. A root still playing would go from frame 2 to 3 and wrap to 0,
    // so staying on 2 proves the stop.
    movie->advance(2 / 60.f, 1);
    EXPECT_EQ(movie->frame(), 2) << "goto_and_stop stopped the root";
    // The whole log is compared, so `two` must have run exactly once: entering the frame runs it,
    // and resting on the frame does not run it again.
    EXPECT_EQ(log_->text(), "[16] chunk\t7\n[16] enter\t0\n[16] two\n");

    // A call by path into an instance not yet advanced builds its first frame first.
    Ref<Movie> fresh = def->create_instance(false);
    ASSERT_TRUE(fresh->is_available("jump"));
    ASSERT_TRUE(fresh->invoke("jump", nullptr, nullptr, 0));
    EXPECT_EQ(fresh->frame(), 2);
}

TEST_F(TimelineTest, GotoEntersTheFrameAndKeepsPlayOrStop) {
    Ref<Movie> movie = Start(Load(RootMovie(60, 6, "on 2 two\nstop 4\nlabel two 2\nlabel four 4\n")));
    // No advance has happened yet, so this goto also has to build the tree; `Root` would have
    // nothing to return before it.
    movie->goto_frame(2);
    EXPECT_EQ(host_->calls.back(), "two _root@2") << "goto builds the first frame, then enters";
    EXPECT_TRUE(Root(*movie).clip->playing);
    movie->advance(1 / 60.f, 0);
    EXPECT_EQ(movie->frame(), 3);

    // With 6 frames the valid range is 0 to 5. Targets outside it go to the nearest end and are
    // not refused.
    movie->goto_frame(99);
    EXPECT_EQ(movie->frame(), 5) << "clamped";
    movie->goto_frame(-3);
    EXPECT_EQ(movie->frame(), 0);

    MovieInstance& in = movie->instance();
    int frame = -1;
    EXPECT_FALSE(movie_detail::FindLabel(Root(*movie), "nowhere", frame));
    ASSERT_TRUE(movie_detail::FindLabel(Root(*movie), "four", frame));
    // The last argument chooses between playing and stopping on arrival. The frame's own `stop`
    // applies after that choice, so it wins even when play was asked for.
    movie_detail::GotoAndPlay(in, Root(*movie), frame, true);
    EXPECT_FALSE(Root(*movie).clip->playing) << "the `stop` of the frame stops goto_and_play";
    ASSERT_TRUE(movie_detail::FindLabel(Root(*movie), "two", frame));
    // This goto starts from a stopped root and sets it playing again, so the two steps that follow
    // reach frame 4.
    movie_detail::GotoAndPlay(in, Root(*movie), frame, true);
    EXPECT_EQ(host_->calls.back(), "two _root@2");
    movie->advance(2 / 60.f, 1);
    EXPECT_EQ(movie->frame(), 4);
    // With `false` the clip stops where it lands: two steps are due in the next advance and the
    // root stays on frame 1.
    movie_detail::GotoAndPlay(in, Root(*movie), 1, false);
    movie->advance(2 / 60.f, 1);
    EXPECT_EQ(movie->frame(), 1);
}

TEST_F(TimelineTest, TreeExpandsSymbolsAndImportsWithTheirTransforms) {
    opener_->put("part.gfx", "gfx 1\nstage 10 10\nroot frames 3\nrect dot 0 0 1 1 fill #FF0000\nend\n");
    // Only part.gfx was given to the opener, so the import named `gone` fails. The movie itself
    // must still load, and the failed import keeps its place as the third child.
    Ref<Movie> movie =
        Start(Load("gfx 1\nstage 100 100\n"
                   "symbol arm\nrect hand 5 0 1 1 rot 90 alpha 0.5\nend\n"
                   "root\nuse body arm 10 20 scale 2 alpha 0.5 tint #FF800080\n"
                   "movie part \"part.gfx\" 0 0\nmovie gone \"missing.gfx\" 0 0\nend\n"));
    movie->advance(0, 0);
    Node& root = Root(*movie);
    ASSERT_EQ(root.children.size(), 3u);
    Node& hand = *root.children[0]->children.at(0);
    EXPECT_EQ(hand.name, "hand");
    EXPECT_EQ(hand.parent, root.children[0].get());

    // (1, 0) in the hand: turned to (0, 1), moved to (5, 1), scaled to (10, 2), moved to (20, 22).
    float x = 0, y = 0;
    movie_detail::WorldMatrix(hand).apply(1, 0, x, y);
    EXPECT_NEAR(x, 20, 1e-4f);
    EXPECT_NEAR(y, 22, 1e-4f);
    // Colour multiplies down the tree. Alpha is the hand's 0.5 times the body's 0.5 times the
    // tint's 0x80, or 128/255, which makes about 0.125. The tint's green is also 0x80 and its blue
    // is 0.
    const ColorXform cx = movie_detail::WorldCxform(hand);
    EXPECT_NEAR(cx.mul[3], 0.5f * 0.5f * (128 / 255.f), 1e-5f);
    EXPECT_NEAR(cx.mul[1], 128 / 255.f, 1e-5f);
    EXPECT_EQ(cx.mul[2], 0.0f);

    Node& part = *root.children[1];
    ASSERT_TRUE(part.clip);
    EXPECT_EQ(part.clip->frames, 3) << "the imported movie's root timeline";
    EXPECT_EQ(part.movie->path(), "part.gfx");
    ASSERT_EQ(part.children.size(), 1u);
    EXPECT_EQ(part.children[0]->movie, part.movie) << "its children use the imported definition";
    EXPECT_TRUE(root.children[2]->children.empty()) << "a failed import is an empty clip";
    EXPECT_EQ(root.children[2]->clip->frames, 1);
}

TEST_F(TimelineTest, AttachedClipsTakeTheirDepthAndLeaveSafelyDuringAStep) {
    Ref<Movie> movie =
        Start(Load("gfx 1\nstage 100 100\n"
                   "symbol item frames 2\nrect r 0 0 1 1\nkey 0 r x 3\non 1 item_one\nend\n"
                   "root frames 2\nrect bg 0 0 1 1\nuse fixed item 0 0\nend\n"));
    movie->advance(0, 0);
    MovieInstance& in = movie->instance();
    Node& root = Root(*movie);
    std::string error;
    // The clips are attached out of depth order on purpose: `under` at 5 comes after `top` at 10
    // but must be placed before it. With depth -1 the clip goes one past the highest child, 10 + 1
    // = 11.
    Node* top = movie_detail::AttachClip(in, root, "item", "top", 10, error);
    Node* under = movie_detail::AttachClip(in, root, "item", "under", 5, error);
    Node* last = movie_detail::AttachClip(in, root, "item", "last", -1, error);
    ASSERT_TRUE(top && under && last) << error;
    EXPECT_EQ(top->children[0]->x, 3) << "frame-0 keys on attach";
    std::vector<std::string> order;
    for (const auto& c : root.children) order.push_back(c->name);
    EXPECT_EQ(order, (std::vector<std::string>{"bg", "fixed", "under", "top", "last"}));
    EXPECT_EQ(last->depth, 11) << "after every child";

    const struct {
        const char* symbol;
        const char* name;
        int depth;
        const char* error;
    } kRefused[] = {
        {"nothing", "n1", -1, "unknown symbol 'nothing'"},
        {"item", "top", -1, "a child named 'top' exists"},
        {"item", "n2", 5, "depth 5 is taken"},
    };
    // A refusal returns null and puts its reason in `error`. Depth 5 is held by `under`, and the
    // other two rows pass -1 so that depth cannot be the cause.
    for (const auto& c : kRefused) {
        EXPECT_EQ(movie_detail::AttachClip(in, root, c.symbol, c.name, c.depth, error), nullptr);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(movie_detail::RemoveClip(in, *root.children[1])) << "declared clips stay";

    // The first clip's frame function removes a clip that has entered the same frame: it gets
    // no actions and is freed after the step.
    host_->on_call["item_one"] = [&](Node& clip) {
        if (clip.name == "fixed") {
            EXPECT_TRUE(movie_detail::RemoveClip(in, *top));
        }
    };
    // A handler on the clip about to be removed shows that it loses its on_frame call as well as
    // its frame action.
    top->on_frame = 1;
    host_->calls.clear();
    movie->advance(1 / 60.f, 0);
    // "forget top" sits right after the first call because the removal tells the host at once, in
    // the middle of the step.
    EXPECT_EQ(host_->calls,
              (std::vector<std::string>{"item_one fixed@1", "forget top", "item_one under@1", "item_one last@1"}));
    // Removed clips wait in this list until the step ends. Once it is empty `top` points to a
    // freed node, so the next check searches by name and does not touch the pointer.
    EXPECT_TRUE(in.removed.empty());
    EXPECT_EQ(movie_detail::FindChild(root, "top"), nullptr);
}

TEST_F(TimelineTest, UntranslatedTextsAreOfferedAgainOncePerStep) {
    const std::string movie_text = RootMovie(60, 2, "text label 0 0 50 10 \"play\"\n");
    for (const bool script_texts : {false, true}) {
        SCOPED_TRACE(script_texts);
        Ref<SlowTranslator> translator =
            make_ref<SlowTranslator>(3, script_texts ? Translator::kTranslateScriptTexts : 0);
        // The slot is set before the movie is loaded and started, because building the first frame
        // already makes the first offer.
        loader_.set_slot(Slot::translator, translator);
        Ref<Movie> movie = Start(Load(movie_text));
        movie->advance(0, 0);
        movie_detail::TextState& field = *Root(*movie).children[0]->text;
        EXPECT_EQ(translator->offers, 1) << "offered when built";
        EXPECT_EQ(field.shown, "play");
        const uint64_t built = field.version;
        // Two steps make offers 2 and 3, the last two refusals.
        movie->advance(2 / 60.f, 1);
        EXPECT_EQ(translator->offers, 3);
        EXPECT_TRUE(field.retry_translation);
        EXPECT_EQ(field.version, built) << "refused again, the field is as it was and keeps its layout";
        // Three steps run, but only the first makes an offer. It is the fourth and succeeds, so
        // the count stays at 4.
        movie->advance(3 / 60.f, 2);
        EXPECT_EQ(translator->offers, 4) << "not offered once translated";
        EXPECT_EQ(field.shown, "PLAY");
        const uint64_t translated = field.version;
        EXPECT_NE(translated, built);

        // The translator no longer refuses by now. Whether this text is offered at all depends on
        // its caps: with kTranslateScriptTexts there is a fifth offer and "QUIT", without it the
        // text is shown as given.
        movie_detail::SetFieldText(movie->instance(), *Root(*movie).children[0], "quit", false, true);
        EXPECT_EQ(field.shown, script_texts ? "QUIT" : "quit");
        EXPECT_EQ(translator->offers, script_texts ? 5 : 4);
        EXPECT_NE(field.version, translated);
        const uint64_t set = field.version;
        // Only the HTML argument differs from the call before. The version must change even so, or
        // the field would keep a layout made for plain text.
        movie_detail::SetFieldText(movie->instance(), *Root(*movie).children[0], "quit", true, true);
        EXPECT_NE(field.version, set) << "the same text as HTML is laid out anew";
    }
}

TEST_F(TimelineTest, InstanceSlotsOverrideTheDefinitionsAndBackgroundAlphaClamps) {
    class Handler final : public ExternalHandler {
    public:
        void call(Movie&, const char*, const Value*, unsigned) override {}
    };
    Ref<MovieDef> def = Load(RootMovie(60, 1));
    Ref<Movie> movie = Start(def);
    MovieInstance& in = movie->instance();
    // `set_slot` checks the kind of object against the slot and returns false on a mismatch,
    // leaving what was visible there before.
    EXPECT_FALSE(movie->set_slot(Slot::ext_call, log_)) << "a log is no handler";
    EXPECT_TRUE(movie->set_slot(Slot::ext_call, make_ref<Handler>()));
    EXPECT_TRUE(in.slot_as<ExternalHandler>(Slot::ext_call));
    EXPECT_FALSE(movie->set_slot(Slot::log, make_ref<Handler>()));
    EXPECT_EQ(in.slot(Slot::log).get(), log_.get()) << "the definition's slot";
    // Setting null is an override of its own, different from never setting the slot: it hides the
    // definition's log and does not fall back to it.
    EXPECT_TRUE(movie->set_slot(Slot::log, nullptr));
    EXPECT_FALSE(in.slot(Slot::log)) << "emptied for this instance";
    EXPECT_TRUE(def->create_instance(false)->instance().slot(Slot::log)) << "others keep it";

    // Values are held within 0 to 1, and NaN becomes 0. NaN needs its own row because every
    // ordered comparison with it is false, so a plain clamp can let it through.
    const struct {
        float given, kept;
    } kAlphas[] = {{0.5f, 0.5f}, {-1, 0}, {7, 1}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& a : kAlphas) {
        movie->set_background_alpha(a.given);
        EXPECT_EQ(in.background_alpha, a.kept);
    }
}

TEST_F(TimelineTest, DisplayDrawsOnlyWithARendererAndABuiltFirstFrame) {
    Ref<testing::RecordingRenderer> renderer = make_ref<testing::RecordingRenderer>();
    Ref<Movie> movie = Start(Load(RootMovie(60, 1, "rect r 0 0 10 10 fill #FF0000\n")));
    // Neither a renderer nor a first frame exists yet; the call has to do nothing and return.
    movie->display();
    ASSERT_TRUE(movie->set_slot(Slot::render, make_ref<RenderSlot>(renderer)));
    movie->display();
    EXPECT_TRUE(renderer->record().empty()) << "no first frame yet";
    movie->advance(0, 0);
    movie->display();
    EXPECT_FALSE(renderer->record().empty());
    // Taking the record empties it, so the last check sees only what the final display adds.
    renderer->take_record();
    ASSERT_TRUE(movie->set_slot(Slot::render, nullptr));
    movie->display();
    EXPECT_TRUE(renderer->record().empty()) << "the slot emptied for this instance";
}

// An object that counts itself alive, for weak references racing its last release.
class WeakProbe final : public Object {
public:
    // The counter is held by reference and lowered in the destructor, so it must outlive every
    // probe, including one released on another thread.
    explicit WeakProbe(std::atomic<int>& live) : live_(live) { ++live_; }
    ~WeakProbe() override { --live_; }
    int value = 42;

private:
    std::atomic<int>& live_;
};

TEST(KitWeak, LockNeverRevivesAnObjectWhoseLastReferenceIsGoing) {
    std::atomic<int> live{0};
    {
        // The plain case without threads comes first: once the only strong reference is dropped,
        // the object is destroyed at once, and the weak one yields null.
        Ref<WeakProbe> probe = make_ref<WeakProbe>(live);
        Weak<WeakProbe> weak(probe);
        EXPECT_EQ(weak.lock().get(), probe.get());
        probe = nullptr;
        EXPECT_FALSE(weak.lock()) << "gone for good";
        EXPECT_TRUE(weak.expired());
        EXPECT_EQ(live, 0);
    }
    constexpr int kRounds = 200;
    // The outcome of the race depends on timing, so it is repeated many times to meet different
    // interleavings.
    for (int round = 0; round < kRounds; ++round) {
        Ref<WeakProbe> probe = make_ref<WeakProbe>(live);
        Weak<WeakProbe> weak(probe);
        std::atomic<bool> go{false};
        std::thread locker([&] {
            // Spinning on the flag holds the thread until the main thread is about to release, so
            // that the locks and the release overlap.
            while (!go) {
            }
            // `got` is destroyed at the end of each pass, before the next lock, so the loop does
            // not keep the object alive by itself. It ends at the first null, which comes once the
            // main thread's reference is gone too.
            while (Ref<WeakProbe> got = weak.lock()) {
                EXPECT_EQ(got->value, 42);
            }
        });
        // The flag goes up before the release. In the reverse order the thread would find the
        // object already gone and nothing would race.
        go = true;
        probe = nullptr;
        // The last release may happen on either thread, since the locker can hold a reference when
        // `probe` is cleared. Only after the join is the count sure to be final.
        locker.join();
        EXPECT_EQ(live, 0);
        EXPECT_FALSE(weak.lock());
    }
}

}  // namespace
}  // namespace uikit
