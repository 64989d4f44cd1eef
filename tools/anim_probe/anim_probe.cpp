// The object probe's argument reader and run.
#include "anim_probe/anim_probe.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/slow_motion.h"
#include "scene/draw_order_table.h"
#include "script/named_event.h"

namespace application::anim_probe {

namespace {

// Frames run to let the bank's loads arrive and its script compile.
constexpr int kLoadFrames = 8;

// The probe's owner: one draw item per image, children get hooks of their own.
class ProbeHook final : public AnimObjHook {
public:
    void OnRegister(AnimObj&) override {}
    DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t, uint32_t, uint32_t, int32_t&) override {
        return DrawMethod::MakeRTSelectOnly(0);
    }
    // A fresh hook for each child means no hook is shared between parent and child.
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override { return vorlin::VrMakeRef<ProbeHook>(); }
};

// "FRAME:VALUE" into the pair.
template <class Value>
bool ParsePair(const std::string& text, int& frame, Value& value) {
    // The text is split at the first colon, and each number must use up its whole part: "12:5"
    // gives 12 and 5, while "12x:5" and "12:5:6" are refused.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const char* end = text.data() + text.size();
    return std::from_chars(text.data(), text.data() + colon, frame).ptr == text.data() + colon &&
           std::from_chars(text.data() + colon + 1, end, value).ptr == end;
}

// Accepts the text only when all of it is one number: the error code catches empty text and values
// out of range, and the end pointer catches trailing characters such as "3x".
template <class Value>
bool ParseValue(const std::string& text, Value& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// The count is asked again after every job, so jobs queued by a running job are run as well before
// this returns.
void RunJobs() {
    IOJobQueue& queue = IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
}

// A null object is the normal sign of deletion and gives a line such as "7 gone".
std::string TraceLine(int frame, const AnimObj* object, size_t drawItems) {
    if (!object) return std::to_string(frame) + " gone";
    char line[160];
    std::snprintf(line, sizeof line, "%d a=%d s=%d left=%d st=%d fa=%02x fb=%02x x=%g y=%g d=%zu", frame,
                  object->CurrentAction(), object->CurrentStep(), object->FramesLeft(), object->CurrentState(),
                  object->FlagsA(), object->FlagsB(), object->Position().x, object->Position().y, drawItems);
    return line;
}

}  // namespace

// Arguments are taken as name and value pairs, the index moving on twice per round. The error text
// must be empty on entry, because the final answer is whether it still is. Options read before a
// bad one keep their new values.
bool ParseArguments(const std::vector<std::string>& arguments, ProbeOptions& options, std::string& dataFolder,
                    std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (i + 1 >= arguments.size()) {
            error = name + ": value missing";
            return false;
        }
        const std::string& value = arguments[++i];
        bool ok = true;
        int frame = 0;
        if (name == "--bank") {
            options.bank = value;
        } else if (name == "--object") {
            options.object = value;
        } else if (name == "--data") {
            dataFolder = value;
        } else if (name == "--action") {
            ok = ParseValue(value, options.action);
        } else if (name == "--frames") {
            // Zero is allowed and gives an empty trace.
            ok = ParseValue(value, options.frames) && options.frames >= 0;
        } else if (name == "--rate") {
            ok = ParseValue(value, options.rate);
        } else if (name == "--action-end") {
            ok = ParseValue(value, options.actionEndId);
        } else if (name == "--event") {
            int32_t id = 0;
            ok = ParsePair(value, frame, id);
            // Several events may share a frame; they are kept, and later posted, in the order
            // given.
            if (ok) options.events.emplace(frame, id);
        } else if (name == "--hold") {
            uint32_t hold = 0;
            ok = ParsePair(value, frame, hold);
            // One hold per frame: a later one for the same frame replaces the earlier. The
            // slow-motion requests below work the same way.
            if (ok) options.holds[frame] = hold;
        } else if (name == "--slow") {
            int32_t slow = 0;
            ok = ParsePair(value, frame, slow);
            if (ok) options.slowMotion[frame] = slow;
        } else {
            error = name + ": unknown option";
            return false;
        }
        if (!ok) {
            error = name + ": bad value \"" + value + "\"";
            return false;
        }
    }
    if (options.bank.empty()) error = "--bank is required";
    return error.empty();
}

bool RunProbe(const ProbeOptions& options, std::vector<std::string>& trace, std::string& error) {
    // A negative id leaves the binding alone. Any other is written to the shared table before the
    // bank is asked for.
    if (options.actionEndId >= 0) EngineEventIds[static_cast<size_t>(EngineEvent::kActionEnd)] = options.actionEndId;
    SlowMotion& slow = SlowMotion::Instance();
    AnimObjBankPtr bank = AnimObjBank::GetDeferred(options.bank);
    // Each round runs the waiting jobs and then a renderer frame, and the loop stops as soon as
    // the status leaves kLoadQueued. A bank still queued after the last round is reported as
    // failed, like one that broke.
    for (int i = 0; i < kLoadFrames && bank->GetStatus() == kLoadQueued; ++i) {
        RunJobs();
        Renderer::Instance().RenderFrame();
    }
    if (bank->GetStatus() != kLoadReady) {
        error = options.bank + ": the bank did not load";
        return false;
    }
    AnimObjListPtr list = bank->CreateObject(vorlin::VrMakeRef<ProbeHook>(), options.object, false);
    AnimObj* object = list->Front();
    if (!object) {
        error = options.bank + ": no object made";
        return false;
    }
    // The object can be deleted while it runs, so from the action change on it is reached through
    // this proxy rather than the raw pointer.
    AnimObj::WeakProxyPtr proxy(&object->Proxy());
    if (options.action != 0) object->ChangeAction(options.action, false);
    proxy->SetRate(options.rate);

    DrawOrderTable table;
    // Frames count from 1, so an event, hold or slow motion given for frame 0 is never applied.
    for (int frame = 1; frame <= options.frames; ++frame) {
        // A request counts only if it is longer than what is left, or is 0: with 10 frames left, 5
        // is ignored, 20 takes over and 0 goes through.
        if (auto found = options.slowMotion.find(frame); found != options.slowMotion.end())
            if (found->second == 0 || found->second > slow.FramesLeft())
                slow.Start(found->second, SlowMotion::kHalfSpeed);
        // Holds and events go in ahead of Update so that this frame's tick already sees them.
        if (auto found = options.holds.find(frame); found != options.holds.end()) proxy->SetHoldFrames(found->second);
        for (auto [at, end] = options.events.equal_range(frame); at != end; ++at) proxy->PostEvent(at->second);
        list->Update();
        list->UpdateFacing();
        // Asked again after the update, which may have deleted the object; null then makes the
        // "gone" line, and the loop carries on to the last frame.
        object = proxy->Object();
        trace.push_back(TraceLine(frame, object, object ? object->DrawerCount() : 0));
        list->Draw(table);
        // The same table serves every frame, so it is emptied before the next Draw.
        table.Clear();
        Renderer::Instance().RenderFrame();
    }
    return true;
}

}  // namespace application::anim_probe
