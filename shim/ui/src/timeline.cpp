// The movie's timelines: the first frame, whole-frame steps paced in microseconds, keys with
// their eases, `stop` and `on` actions, labels and gotos.
#include <algorithm>
#include <cmath>

#include "movie_tree.h"

namespace uikit::movie_detail {
namespace {

// Microseconds per second; a step is due this much before its whole interval has passed.
constexpr double kMicrosPerSecond = 1e6;
constexpr int64_t kStepSlackUs = 100;
// More time than this in one advance is as good as infinitely much (and keeps the sums exact).
constexpr double kMaxAdvanceUs = 1e15;

// The eased share of the way between two keys, for t in 0..1.
float Eased(gfx::Ease ease, float t) {
    switch (ease) {
        case gfx::Ease::linear:
            return t;
        case gfx::Ease::in:
            return t * t;
        case gfx::Ease::out:
            return 1.0f - (1.0f - t) * (1.0f - t);
        case gfx::Ease::inout:
            return t * t * (3.0f - 2.0f * t);
        case gfx::Ease::step:
            return 0.0f;
    }
    return t;
}

// The value of one track (keys of one target and property, by frame) at the frame: clamped
// outside the keys, eased by the earlier key between them.
float TrackValue(const gfx::Key* first, const gfx::Key* last, int frame) {
    if (frame <= first->frame) return first->value;
    if (frame >= last->frame) return last->value;
    const gfx::Key* next =
        std::upper_bound(first, last + 1, frame, [](int f, const gfx::Key& k) { return f < k.frame; });
    const gfx::Key* key = next - 1;
    const float t = static_cast<float>(frame - key->frame) / static_cast<float>(next->frame - key->frame);
    const gfx::Ease ease = key->prop == gfx::KeyProp::visible ? gfx::Ease::step : key->ease;
    return key->value + (next->value - key->value) * Eased(ease, t);
}

// Sets one keyed property; `visible` is on for any value but 0.
void SetProperty(Node& node, gfx::KeyProp prop, float value) {
    switch (prop) {
        case gfx::KeyProp::x:
            node.x = value;
            break;
        case gfx::KeyProp::y:
            node.y = value;
            break;
        case gfx::KeyProp::sx:
            node.sx = value;
            break;
        case gfx::KeyProp::sy:
            node.sy = value;
            break;
        case gfx::KeyProp::rot:
            node.rot = value;
            break;
        case gfx::KeyProp::alpha:
            node.alpha = value;
            break;
        case gfx::KeyProp::visible:
            node.visible = value != 0.0f;
            break;
    }
}

// Sets every keyed property of the clip and its children to its value at the clip's frame.
void ApplyKeys(Node& clip) {
    const std::vector<gfx::Key>& keys = clip.clip->block->keys;
    const std::vector<Node*>& declared = clip.clip->declared;
    for (size_t begin = 0; begin < keys.size();) {
        size_t end = begin + 1;
        while (end < keys.size() && keys[end].target == keys[begin].target && keys[end].prop == keys[begin].prop) ++end;
        const int target = keys[begin].target;
        Node* node = target < 0 ? &clip : (static_cast<size_t>(target) < declared.size() ? declared[target] : nullptr);
        if (node) SetProperty(*node, keys[begin].prop, TrackValue(&keys[begin], &keys[end - 1], clip.clip->frame));
        begin = end;
    }
}

// The `stop` and `on` actions of the frame the clip has entered.
void RunActions(MovieInstance& instance, Node& clip) {
    const gfx::Block& block = *clip.clip->block;
    const int frame = clip.clip->frame;
    if (std::binary_search(block.stops.begin(), block.stops.end(), frame)) clip.clip->playing = false;
    if (!instance.script) return;
    for (const gfx::FrameCall& call : block.calls) {
        if (call.frame != frame) continue;
        if (!InTree(instance, clip)) return;  // an earlier call removed it
        instance.script->call_frame_function(clip, call.function);
    }
}

// The nodes of the subtree in pre-order into the list, taken before scripts may change the tree.
void Collect(Node& subtree, bool clips_only, std::vector<Node*>& nodes) {
    nodes.clear();
    PreOrder(subtree, [&nodes, clips_only](Node& node) {
        if (!clips_only || node.clip) nodes.push_back(&node);
    });
}

std::vector<Node*> Collect(Node& subtree, bool clips_only) {
    std::vector<Node*> nodes;
    Collect(subtree, clips_only, nodes);
    return nodes;
}

// Moves a playing clip's playhead by one frame; true when it entered a frame.
bool MovePlayhead(MovieInstance& instance, Node& node) {
    ClipState& clip = *node.clip;
    if (!clip.playing || clip.frames <= 1) return false;
    if (clip.frame + 1 < clip.frames) {
        ++clip.frame;
        return true;
    }
    if (!clip.loop) {
        clip.playing = false;
        return false;
    }
    clip.frame = 0;
    if (&node == instance.root.get()) instance.looped = true;
    return true;
}

// One frame of the whole movie.
void Step(MovieInstance& instance) {
    MovieInstance::StepLists lists = std::move(instance.step_lists);
    Collect(*instance.root, true, lists.clips);
    lists.entered.clear();
    for (Node* node : lists.clips) {
        if (MovePlayhead(instance, *node)) lists.entered.push_back(node);
    }
    for (Node* clip : lists.entered) ApplyKeys(*clip);
    for (Node* clip : lists.entered) {
        if (InTree(instance, *clip)) RunActions(instance, *clip);
    }
    if (instance.script) {
        Collect(*instance.root, false, lists.nodes);
        for (Node* node : lists.nodes) {
            if (node->on_frame != kNoScriptRef && InTree(instance, *node)) instance.script->call_on_frame(*node);
        }
    }
    RetryTranslations(instance);
    instance.step_lists = std::move(lists);
}

}  // namespace

// Keys of every clip in the subtree, at each clip's frame.
void ApplySubtreeKeys(Node& subtree) {
    PreOrder(subtree, [](Node& node) {
        if (node.clip) ApplyKeys(node);
    });
}

// Actions of every clip in the subtree, in pre-order, skipping clips removed meanwhile.
void RunSubtreeActions(MovieInstance& instance, Node& subtree) {
    for (Node* clip : Collect(subtree, true)) {
        if (InTree(instance, *clip)) RunActions(instance, *clip);
    }
}

// Tree, keys, chunk, actions; no time is used.
void BuildFirstFrame(MovieInstance& instance) {
    if (instance.root) return;
    instance.root = BuildTree(instance);
    ApplySubtreeKeys(*instance.root);
    if (instance.script) instance.script->run_chunk();
    RunSubtreeActions(instance, *instance.root);
}

// Adds the whole microseconds to the carry and steps while a frame is due (100 us early at
// most), 1 + max_catchup times at most; what is left after the last allowed step is dropped.
void AdvanceTime(MovieInstance& instance, float seconds, int max_catchup) {
    instance.looped = false;
    const double micros = std::isnan(seconds) ? 0.0 : static_cast<double>(seconds) * kMicrosPerSecond;
    const int64_t elapsed = std::llround(std::clamp(micros, 0.0, kMaxAdvanceUs));
    instance.time_us += elapsed;
    instance.carry_us += elapsed;

    const double fps = instance.def->fps();
    const int64_t interval = std::llround(kMicrosPerSecond / fps);
    const int64_t max_steps = 1 + int64_t{std::max(0, max_catchup)};
    for (int64_t steps = 0; instance.carry_us >= interval - kStepSlackUs; ++steps) {
        if (steps == max_steps) {
            instance.carry_us = 0;  // the rest is dropped
            break;
        }
        instance.carry_us = std::max<int64_t>(0, instance.carry_us - interval);
        Step(instance);
    }
}

// The first label of that name.
bool FindLabel(const Node& clip, std::string_view label, int& frame) {
    if (!clip.clip) return false;
    for (const gfx::Label& entry : clip.clip->block->labels) {
        if (entry.name != label) continue;
        frame = entry.frame;
        return true;
    }
    return false;
}

// Enters the clamped frame: keys, then actions.
void GotoFrame(MovieInstance& instance, Node& clip, int frame) {
    if (!clip.clip) return;
    clip.clip->frame = std::clamp(frame, 0, clip.clip->frames - 1);
    ApplyKeys(clip);
    RunActions(instance, clip);
}

// Sets play or stop, then enters the frame.
void GotoAndPlay(MovieInstance& instance, Node& clip, int frame, bool play) {
    if (!clip.clip) return;
    clip.clip->playing = play;
    GotoFrame(instance, clip, frame);
}

}  // namespace uikit::movie_detail
