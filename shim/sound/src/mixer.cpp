// The mixer: applies each render's batch on its own clock (frames mixed), runs event actions
// (delayed ones on their exact frame), and sums the voices with gain in dB, 4-point Hermite
// resampling, equal-power pan and linear fades, then a peak limiter or a hard clip.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine_local.h"
#include "internal.h"
#include "streamed_local.h"

namespace snd::detail {
namespace {

using bank::ActionKind;

// The master limiter: -1 dBFS ceiling, 1 ms attack, 100 ms release.
constexpr float kLimiterCeilingDb = -1.0f;
constexpr float kLimiterAttackSeconds = 0.001f;
constexpr float kLimiterReleaseSeconds = 0.100f;
// A value moving from one number to another over a number of frames; `to_default` moves it to
// the definition's default instead (a reset).
struct Ramped {
    float from = 0.0f, to = 0.0f;
    Frames start = 0, length = 0;
    Ramp shape = Ramp::linear;
    bool to_default = false;

    // Answers the value at frame `now`; `fallback` stands in for the target of a reset. From 0 to
    // 10 over 400 frames starting at 1000, frame 1100 gives t = 0.25, so 2.5 when linear and
    // 1.5625 when smooth. From frame 1400 on it is exactly 10.
    float at(Frames now, float fallback) const {
        const float target = to_default ? fallback : to;
        if (length == 0 || now >= start + length) return target;
        float t = static_cast<float>(now - start) / static_cast<float>(length);
        if (shape == Ramp::smooth) t = t * t * (3.0f - 2.0f * t);
        return from + (target - from) * t;
    }
};

// A state group's current and last value with the transition between them. Ids are kept rather
// than gains because each binding works out its own dB for both ends in StateDb.
struct StateValue {
    Id previous = 0, value = 0;
    Frames start = 0, length = 0;
};

// What the mixer knows of one object. An object without an entry is treated as having mask 1 and
// the default position, and its parameters come from the global values or the definitions.
struct ObjectMix {
    Position position;
    uint32_t mask = 1;
    std::unordered_map<Id, Ramped> params;
};

// What MixFrames does with a voice once its envelope has reached the target.
enum class After { none, stop, pause };

// One sounding instance. Either `media` or `stream` is set, and MixVoice picks the reader by that.
// `media`, `record` and `bindings` point into the bank's data, so `bank` must be held as long as
// the voice exists. `order` grows with each start, so the smallest one is the oldest voice.
struct Voice {
    PlayingId playing = 0;
    ObjectId object = 0;
    BankPtr bank;
    uint32_t root = 0;
    const bank::DecodedMedia* media = nullptr;  // embedded media
    StreamedPtr stream;                         // streamed media
    const bank::Media* record = nullptr;
    uint8_t channels = 1;
    uint32_t media_rate = 0;
    double position = 0.0;  // in media frames (streamed: frames of the source's ring)
    bool starved = false;   // a streamed voice that ran dry
    uint32_t plays_left = 1;
    bool forever = false;
    float base_db = 0.0f, base_cents = 0.0f;
    std::vector<const bank::Binding*> bindings;
    bool positional = false, music = false;
    float pan_range = 1.0f;
    uint8_t priority = 0;
    uint64_t order = 0;
    // Fade envelope, linear in amplitude.
    float envelope = 1.0f, envelope_step = 0.0f, envelope_target = 1.0f;
    Frames envelope_left = 0;
    After after = After::none;
    bool paused = false;
    bool ending = false;  // fading out to stop
    bool done = false;
    float gain_l = 0.0f, gain_r = 0.0f;
    bool gains_set = false;
};

// An action waiting for its frame. The pick comes with the post and is kept here, so the sound is
// not chosen again when the action runs. The bank is held so that its action table is still there
// at that time.
struct Delayed {
    Frames due = 0;
    PlayingId playing = 0;
    ObjectId object = 0;
    BankPtr bank;
    uint32_t action = 0;
    uint32_t pick = kNoSound;
};

// Kept for posts that asked for an end notice. The post is finished when it has neither voices nor
// delayed actions left, so each start must be matched by one decrement.
struct Track {
    EventDone done = nullptr;
    void* cookie = nullptr;
    ObjectId object = 0;
    int voices = 0;
    int delayed = 0;
};

using VolumeKey = std::tuple<ObjectId, const LoadedBank*, uint32_t>;

}  // namespace

// Two locks split the work: queue_mu guards what other threads hand in or take out, and mix_mu
// guards the rest for a whole render. Where both are held, mix_mu is taken first; the reverse
// order could deadlock. Submitting a batch needs queue_mu alone and so does not wait for a render.
struct Mixer::State {
    // Handed in from other threads.
    std::mutex queue_mu;
    std::vector<std::vector<Command>> batches;
    std::vector<BankPtr> drops;
    std::vector<Finished> finished;
    std::vector<SyncWrite> writes;

    // The mixer's own, under mix_mu.
    std::mutex mix_mu;
    uint32_t rate = 48000;
    uint32_t max_voices = 64;
    bool limiter = false;
    float limiter_level = 0.0f;  // the peak level the limiter follows
    float limiter_gain = 1.0f;
    bool vorbis = false;
    bool inline_decode = true;
    uint32_t block = 512;  // the longest stretch mixed with one gain ramp
    Frames clock = 0;
    Frames gain_clock = 0;  // where gains are evaluated: the end of the stretch being mixed
    uint64_t next_order = 0;
    std::vector<Voice> voices;
    std::vector<Delayed> delayed;
    std::unordered_map<PlayingId, Track> tracks;
    std::unordered_map<ObjectId, ObjectMix> objects;
    std::unordered_map<Id, Ramped> global_params;
    std::unordered_map<Id, StateValue> states;
    std::map<VolumeKey, Ramped> volumes;
    Position listener;
    bool listener_on = true;
    bool music_on = false;
    std::vector<Finished> finished_local;
    std::vector<SyncWrite> writes_local;

    // Rounds down: 20 ms at 48000 is 960 frames, and 1 ms at 44100 is 44.
    Frames ToFrames(uint32_t ms) const { return static_cast<Frames>(ms) * rate / 1000; }

    // --- Voices ending and tracks finishing

    void FinishIfDone(PlayingId playing) {
        // Meant to be called after every decrement. An id without a track, or with work left,
        // changes nothing, and erasing the track ensures that its callback is queued once.
        auto it = tracks.find(playing);
        if (it == tracks.end() || it->second.voices > 0 || it->second.delayed > 0) return;
        if (it->second.done) finished_local.push_back({it->second.done, playing, it->second.object, it->second.cookie});
        tracks.erase(it);
    }

    // Only marks the voice, so it may be called while voices is being walked; Sweep removes it
    // later. The early return keeps a second call from counting the track down twice.
    void EndVoice(Voice& v) {
        if (v.done) return;
        v.done = true;
        if (v.stream) decoder_retire(v.stream);
        record("voice end %u", v.playing);
        auto it = tracks.find(v.playing);
        if (it != tracks.end()) {
            --it->second.voices;
            FinishIfDone(v.playing);
        }
    }

    void Sweep() {
        std::erase_if(voices, [](const Voice& v) { return v.done; });
    }

    // Fades the envelope to `target` over `frames`, then does `after`.
    static void Fade(Voice& v, float target, Frames frames, After after) {
        // Starts from the envelope's present level, so a fade that replaces another one does not
        // jump. From 0.5 to 0 over 480 frames, the step is -0.5/480 a frame.
        v.after = after;
        v.envelope_target = target;
        // A zero-length fade sets the level but does not carry out `after`, which MixFrames does.
        // Stops and pauses without a fade are therefore handled by their callers before they get
        // here.
        if (frames == 0) {
            v.envelope = target;
            v.envelope_left = 0;
            v.envelope_step = 0.0f;
            return;
        }
        v.envelope_left = frames;
        v.envelope_step = (target - v.envelope) / static_cast<float>(frames);
    }

    void StopVoice(Voice& v, Frames frames) {
        if (v.done) return;
        // A paused voice is not mixed, so its envelope would not move and a fade to stop would not
        // end. It is ended at once instead.
        if (frames == 0 || v.paused) {
            EndVoice(v);
            return;
        }
        v.ending = true;
        Fade(v, 0.0f, frames, After::stop);
    }

    // --- Starting a voice

    void StartVoice(PlayingId playing, ObjectId object, const BankPtr& bank, uint32_t root_index, uint32_t leaf_index) {
        // The root is the sound that the action names and the leaf is the one picked to play; they
        // may be the same. Instance limit, priority and identity come from the root, media and
        // loop count from the leaf. A skipped start adds no voice to the track, so the post can
        // still finish.
        const bank::Bank& b = bank->desc;
        const bank::Sound& root = b.sounds[root_index];
        const bank::Sound& leaf = b.sounds[leaf_index];
        const uint32_t media_index = leaf.target;
        if (media_index >= b.media.size()) {
            record("voice skip %u empty", playing);
            return;
        }
        const bank::Media& media = b.media[media_index];
        const bool streamed = media.storage == bank::Storage::streamed;
        if (streamed && !vorbis) {
            record("voice skip %u no-codec", playing);
            return;
        }
        if (!streamed && b.decoded[media_index].frames == 0) {
            record("voice skip %u empty", playing);
            return;
        }
        if (((root.flags | leaf.flags) & bank::sound_music) && !music_on) {
            record("voice skip %u music-off", playing);
            return;
        }
        // Per sound and object: the oldest instance makes room.
        if (root.max_instances > 0) {
            std::vector<Voice*> same;
            for (Voice& v : voices) {
                // Voices already fading out are left out, as they are making room by themselves.
                // With a limit of 2 and two sounding, the oldest begins its fade and the new one
                // starts, which leaves two that are not ending.
                if (!v.done && !v.ending && v.object == object && v.bank.get() == bank.get() && v.root == root_index)
                    same.push_back(&v);
            }
            if (same.size() >= root.max_instances) {
                Voice* oldest =
                    *std::min_element(same.begin(), same.end(), [](Voice* a, Voice* c) { return a->order < c->order; });
                StopVoice(*oldest, ToFrames(kDefaultFadeMs));
            }
        }
        // Engine-wide: replace the oldest voice of equal or lower priority, or do not start.
        size_t live = 0;
        // Fading and paused voices count here, since they still take a slot.
        for (const Voice& v : voices) live += v.done ? 0 : 1;
        if (live >= max_voices) {
            Voice* victim = nullptr;
            for (Voice& v : voices) {
                // Picks by age among the voices allowed to go, not by lowest priority. For a new
                // sound of priority 50 and voices with priorities 60, 50 and 10 in order of start,
                // the one with 50 goes. It is ended without a fade because the slot is needed now.
                if (!v.done && v.priority <= root.priority && (!victim || v.order < victim->order)) victim = &v;
            }
            if (!victim) {
                record("voice limit %u", playing);
                return;
            }
            EndVoice(*victim);
        }
        Voice v;
        if (streamed) {
            v.stream = decoder_add(
                StreamedPlan{media.id, media.rate, media.channels, (media.flags & bank::media_language_specific) != 0,
                             (media.flags & bank::media_loop_points) != 0, media.loop_start, media.loop_end, leaf.loops,
                             media.stream_bytes_per_second, root.priority, bank});
            if (!v.stream) {
                record("voice skip %u no-decoder", playing);
                return;
            }
        } else {
            v.media = &b.decoded[media_index];
        }
        v.playing = playing;
        v.object = object;
        v.bank = bank;
        v.root = root_index;
        v.record = &media;
        v.channels = media.channels;
        v.media_rate = media.rate;
        v.plays_left = leaf.loops;
        v.forever = leaf.loops == 0;
        // The leaf adds its own volume only when it is a different sound: -3 dB on the root and -2
        // dB on the leaf make -5 dB, while a root played directly counts once. Pitch follows the
        // same rule.
        v.base_db = root.volume_db + (leaf_index != root_index ? leaf.volume_db : 0.0f);
        v.base_cents = root.pitch_cents + (leaf_index != root_index ? leaf.pitch_cents : 0.0f);
        for (const bank::Sound* s : {&root, &leaf}) {
            for (uint32_t i = s->first_binding; i < s->first_binding + s->binding_count; ++i)
                v.bindings.push_back(&b.bindings[i]);
            // Without this, a sound that is its own leaf would list its bindings twice and their
            // effect would double.
            if (s == &leaf && leaf_index == root_index) break;
        }
        v.positional = (leaf.flags & bank::sound_positional) != 0;
        v.pan_range = leaf.pan_range > 0.0f ? leaf.pan_range : 1.0f;
        v.music = ((root.flags | leaf.flags) & bank::sound_music) != 0;
        v.priority = root.priority;
        v.order = next_order++;
        // The root's fade-in wins; zero there means that the leaf's is used.
        const uint16_t fade_in = root.fade_in_ms ? root.fade_in_ms : leaf.fade_in_ms;
        if (fade_in) {
            v.envelope = 0.0f;
            Fade(v, 1.0f, ToFrames(fade_in), After::none);
        }
        record("voice start %u media=%u", playing, v.record->id);
        auto it = tracks.find(playing);
        if (it != tracks.end()) ++it->second.voices;
        // This may move every voice in memory, so pointers taken above are not valid after it, and
        // a voice must not be started from inside a loop over voices.
        voices.push_back(std::move(v));
    }

    // --- Event actions

    // Voices an action with a sound target (or all) reaches.
    template <typename Visit>
    void ForTargets(const bank::Action& action, const LoadedBank* bank, ObjectId object, Visit visit) {
        // Matches on the root, so an action on a container reaches whichever child was picked. The
        // bank is compared as well because the target is an index within one bank. With all_sounds
        // neither is compared, and voices of other banks are reached too.
        for (Voice& v : voices) {
            if (v.done) continue;
            if (action.scope == bank::Scope::posting_object && v.object != object) continue;
            if (action.target != bank::all_sounds && (v.bank.get() != bank || v.root != action.target)) continue;
            visit(v);
        }
    }

    void RunAction(const BankPtr& bank, uint32_t action_index, PlayingId playing, ObjectId object, uint32_t pick,
                   bool delayed) {
        const bank::Action& action = bank->desc.actions[action_index];
        const Frames fade = ToFrames(action.fade_ms);
        const ObjectId scope_object = action.scope == bank::Scope::every_object ? all_objects : object;
        switch (action.kind) {
            case ActionKind::play:
                // kNoSound means that nothing was picked for this action, so no voice starts.
                if (pick != kNoSound) StartVoice(playing, object, bank, action.target, pick);
                break;
            case ActionKind::stop:
                ForTargets(action, bank.get(), object, [&](Voice& v) { StopVoice(v, fade); });
                break;
            case ActionKind::pause:
                ForTargets(action, bank.get(), object, [&](Voice& v) {
                    // A voice on its way to a stop is left alone: a pause fade would replace its
                    // After::stop and keep it alive.
                    if (v.ending || v.paused) return;
                    if (fade == 0)
                        v.paused = true;
                    else
                        Fade(v, 0.0f, fade, After::pause);
                });
                break;
            case ActionKind::resume:
                ForTargets(action, bank.get(), object, [&](Voice& v) {
                    if (v.ending) return;
                    // Reaches voices that are paused or still fading towards a pause. Any other
                    // voice is skipped, so a fade-in under way is not restarted.
                    if (!v.paused && v.after != After::pause) return;
                    v.paused = false;
                    // The fade begins at the present envelope level. After a faded pause that is 0
                    // and the voice rises; after an instant pause it is unchanged, so the voice is
                    // back at once.
                    Fade(v, 1.0f, fade, After::none);
                });
                break;
            case ActionKind::set_volume:
            case ActionKind::reset_volume: {
                Ramped& r = volumes[{scope_object, bank.get(), action.target}];
                const float target = action.kind == ActionKind::set_volume ? action.value : 0.0f;
                // The old ramp is evaluated before it is overwritten, so a change in the middle of
                // a fade goes on from the level heard now. A fresh entry begins at 0 dB, and a
                // reset ramps back to 0 dB.
                r = {r.at(clock, 0.0f), target, clock, fade, Ramp::linear, false};
                break;
            }
            case ActionKind::set_switch:
            case ActionKind::set_state:
            case ActionKind::set_param:
            case ActionKind::reset_param:
                if (delayed) RunDelayedSync(*bank, action, scope_object);
                break;
        }
    }

    // A delayed game-sync action: heard here, written back to the bookkeeping at the next render.
    void RunDelayedSync(const LoadedBank& bank, const bank::Action& action, ObjectId object) {
        // Every kind is written back, but a switch changes nothing in the mixer, which keeps no
        // switch values of its own. States and parameters also change what is heard from this
        // frame on.
        SyncWrite write{action.kind, object, action.target, action.value_id, action.value};
        if (action.kind == ActionKind::set_state) {
            auto group = bank.groups.find(action.target);
            const uint32_t ms = group != bank.groups.end() ? bank.desc.groups[group->second].transition_ms : 0;
            SetState(action.target, action.value_id, ms);
        } else if (action.kind == ActionKind::set_param || action.kind == ActionKind::reset_param) {
            SetParam(action.kind == ActionKind::reset_param, action.target, action.value, object, action.fade_ms,
                     Ramp::linear);
        }
        writes_local.push_back(write);
    }

    void SetState(Id group, Id value, uint32_t ms) {
        StateValue& s = states[group];
        // The right side is built before the assignment, so s.value there is still the old value.
        // For a group not set before, the previous value is 0.
        s = {s.value, value, clock, ToFrames(ms)};
    }

    void SetParam(bool reset, Id param, float value, ObjectId object, uint32_t ms, Ramp shape) {
        // A parameter seen for the first time has no value to move from, so its length is 0 and it
        // takes the new value at once. An existing one ramps from where it stands now.
        auto place = [&](Ramped& r, bool existed) {
            const float from = existed ? r.at(clock, r.to) : value;
            r = {from, value, clock, existed ? ToFrames(ms) : 0, shape, reset};
        };
        auto set_in = [&](std::unordered_map<Id, Ramped>& map) {
            auto it = map.find(param);
            // An immediate reset removes the entry, and lookups fall through to the next source. A
            // reset over time keeps it as a ramp whose target is looked up in ParamValue, as the
            // default depends on the voice's bank. There is nothing to reset without an entry.
            if (reset && (it == map.end() || ms == 0)) {
                if (it != map.end()) map.erase(it);
                return;
            }
            if (it == map.end())
                it = map.emplace(param, Ramped{}).first, place(it->second, false);
            else
                place(it->second, true);
        };
        // A change for all objects also drops the objects' own values, which would otherwise hide
        // the global one in ParamValue.
        if (object == all_objects) {
            set_in(global_params);
            for (auto& [id, o] : objects) o.params.erase(param);
        } else {
            set_in(objects[object].params);
        }
    }

    // --- Commands

    void Apply(Command& c) {
        switch (c.kind) {
            case Command::Kind::post: {
                const bank::Event& event = c.bank->desc.events[c.event];
                // The track must exist before the actions run, since StartVoice and the delayed
                // branch below count into it.
                if (c.flags & notify_end) tracks[c.playing] = Track{c.done, c.cookie, c.object, 0, 0};
                for (uint32_t i = 0; i < event.action_count; ++i) {
                    const uint32_t index = event.first_action + i;
                    const bank::Action& action = c.bank->desc.actions[index];
                    if (action.delay_ms == 0) {
                        // picks runs parallel to the event's actions, so it needs an entry for
                        // each, including those that play nothing.
                        RunAction(c.bank, index, c.playing, c.object, c.picks[i], false);
                    } else {
                        delayed.push_back(
                            {clock + ToFrames(action.delay_ms), c.playing, c.object, c.bank, index, c.picks[i]});
                        auto it = tracks.find(c.playing);
                        if (it != tracks.end()) ++it->second.delayed;
                    }
                }
                // Catches a post that left nothing running, such as one with only stop actions or
                // whose sounds were all skipped. No voice end would finish it later.
                FinishIfDone(c.playing);
                break;
            }
            case Command::Kind::stop:
                for (Voice& v : voices) {
                    if (c.object == all_objects || v.object == c.object) StopVoice(v, ToFrames(c.ms));
                }
                break;
            case Command::Kind::unregister:
                for (Voice& v : voices) {
                    if (v.object == c.object) StopVoice(v, ToFrames(kDefaultFadeMs));
                }
                objects.erase(c.object);
                std::erase_if(volumes, [&](const auto& entry) { return std::get<0>(entry.first) == c.object; });
                break;
            case Command::Kind::set_param:
            case Command::Kind::reset_param:
                SetParam(c.kind == Command::Kind::reset_param, c.id, c.number, c.object, c.ms, c.ramp);
                break;
            case Command::Kind::set_state:
                SetState(c.id, c.value, c.ms);
                break;
            case Command::Kind::position:
                objects[c.object].position = c.position;
                break;
            case Command::Kind::mask:
                objects[c.object].mask = c.value;
                break;
            case Command::Kind::listener_output:
                listener_on = c.on;
                break;
            case Command::Kind::listener_position:
                listener = c.position;
                break;
            case Command::Kind::music:
                music_on = c.on;
                if (!c.on) {
                    for (Voice& v : voices) {
                        if (v.music) StopVoice(v, ToFrames(kDefaultFadeMs));
                    }
                }
                break;
        }
    }

    // The caller holds the bank during this call, and fading voices hold it until they are swept,
    // so comparing the raw pointer is sound. Delayed actions are discarded without running, but
    // are still counted down so that their posts finish.
    void Drop(const LoadedBank* bank) {
        for (Voice& v : voices) {
            if (v.bank.get() == bank) StopVoice(v, ToFrames(kDefaultFadeMs));
        }
        for (auto it = delayed.begin(); it != delayed.end();) {
            if (it->bank.get() != bank) {
                ++it;
                continue;
            }
            // Copied first, because the erase destroys the element it is read from.
            const PlayingId playing = it->playing;
            it = delayed.erase(it);
            auto track = tracks.find(playing);
            if (track != tracks.end()) {
                --track->second.delayed;
                FinishIfDone(playing);
            }
        }
        // The key holds a bare address. Entries left behind could be picked up by another bank
        // later loaded at the same place.
        std::erase_if(volumes, [&](const auto& entry) { return std::get<1>(entry.first) == bank; });
    }

    // Runs the delayed actions due now, in the order they were made.
    void RunDue() {
        std::vector<Delayed> due;
        for (auto it = delayed.begin(); it != delayed.end();) {
            if (it->due <= clock) {
                due.push_back(std::move(*it));
                it = delayed.erase(it);
            } else {
                ++it;
            }
        }
        for (Delayed& d : due) {
            RunAction(d.bank, d.action, d.playing, d.object, d.pick, true);
            auto track = tracks.find(d.playing);
            if (track != tracks.end()) {
                // Counted down after the action has run. If a post's last delayed action starts a
                // voice, voices goes to 1 before delayed goes to 0; the other way round the post
                // would be reported as finished while its sound begins.
                --track->second.delayed;
                FinishIfDone(d.playing);
            }
        }
    }

    // --- Gains

    float ParamValue(const Voice& v, Id param) const {
        // The object's own value comes first, then the global one, then the definition's default.
        // The result is clamped to the definition's range; without a definition the default is 0
        // and there are no bounds.
        float fallback = 0.0f, lo = -INFINITY, hi = INFINITY;
        auto def = v.bank->params.find(param);
        if (def != v.bank->params.end()) {
            const bank::Param& p = v.bank->desc.params[def->second];
            fallback = p.default_value;
            lo = p.min;
            hi = p.max;
        }
        float value = fallback;
        auto object = objects.find(v.object);
        const Ramped* own = nullptr;
        if (object != objects.end()) {
            auto it = object->second.params.find(param);
            if (it != object->second.params.end()) own = &it->second;
        }
        if (!own) {
            auto it = global_params.find(param);
            if (it != global_params.end()) own = &it->second;
        }
        if (own) value = own->at(gain_clock, fallback);
        return std::clamp(value, lo, hi);
    }

    // Linear between points and flat beyond both ends. It needs at least one point, with x
    // ascending. With points (0, -20) and (100, 0), x = 25 gives -15. Two points with the same x
    // cannot cause a division by zero, as the earlier of them has already answered for that x.
    float CurveAt(const bank::Bank& b, uint16_t curve, float x) const {
        const bank::Curve& c = b.curves[curve];
        const bank::Point* p = &b.points[c.first_point];
        if (x <= p[0].x) return p[0].y;
        for (uint32_t i = 1; i < c.point_count; ++i) {
            if (x <= p[i].x) return p[i - 1].y + (p[i].y - p[i - 1].y) * (x - p[i - 1].x) / (p[i].x - p[i - 1].x);
        }
        return p[c.point_count - 1].y;
    }

    // The binding's dB applies while its state value is the current one, and is blended in dB
    // during a transition. Halfway from a state bound to -12 dB to one that is not bound, `before`
    // is -12, `now` is 0 and the result is -6. A group not set yet adds nothing.
    float StateDb(const bank::Binding& binding) const {
        auto it = states.find(binding.source);
        if (it == states.end()) return 0.0f;
        const StateValue& s = it->second;
        const float now = s.value == binding.state_value ? binding.db : 0.0f;
        if (s.length == 0 || gain_clock >= s.start + s.length) return now;
        const float before = s.previous == binding.state_value ? binding.db : 0.0f;
        return before + (now - before) * static_cast<float>(gain_clock - s.start) / static_cast<float>(s.length);
    }

    float VolumeDb(const Voice& v) const {
        float db = 0.0f;
        // The volume set for the object and the one set for all objects add up: -6 dB and -3 dB
        // give -9 dB.
        for (ObjectId who : {v.object, all_objects}) {
            auto it = volumes.find({who, v.bank.get(), v.root});
            if (it != volumes.end()) db += it->second.at(gain_clock, 0.0f);
        }
        return db;
    }

    // The voice's left and right gains and its pitch ratio at the clock.
    void Targets(const Voice& v, float& left, float& right, float& ratio) const {
        const bank::Bank& b = v.bank->desc;
        float db = v.base_db + VolumeDb(v), cents = v.base_cents;
        for (const bank::Binding* binding : v.bindings) {
            switch (binding->kind) {
                case bank::BindingKind::param_volume:
                    db += CurveAt(b, binding->curve, ParamValue(v, binding->source));
                    break;
                case bank::BindingKind::param_pitch:
                    cents += CurveAt(b, binding->curve, ParamValue(v, binding->source));
                    break;
                case bank::BindingKind::state_volume:
                    db += StateDb(*binding);
                    break;
            }
        }
        // 1200 cents are an octave, so +1200 gives a ratio of 2 and -1200 gives 0.5.
        ratio = std::pow(2.0f, cents / 1200.0f);
        auto object = objects.find(v.object);
        const uint32_t mask = object != objects.end() ? object->second.mask : 1u;
        // Muting sets the gain to zero but does not stop the voice: it is still read and advanced,
        // so it comes back at the right place.
        float gain = (listener_on && (mask & 1u)) ? DbToGain(db) : 0.0f;
        if (!v.positional) {
            const float side = v.channels == 1 ? kCentreGain : 1.0f;
            left = right = gain * side;
            return;
        }
        const Vector pos = object != objects.end() ? object->second.position.position : Vector{};
        const Vector& f = listener.front;
        const Vector& t = listener.top;
        // The cross product of top and front, which points to the listener's right. With top (0,
        // 1, 0) and front (0, 0, 1) it is (1, 0, 0).
        const Vector r{t.y * f.z - t.z * f.y, t.z * f.x - t.x * f.z, t.x * f.y - t.y * f.x};
        const Vector& l = listener.position;
        // How far the object lies to the right of the listener. Only this sideways distance
        // matters here; being further ahead or behind changes neither pan nor level.
        const float along = (pos.x - l.x) * r.x + (pos.y - l.y) * r.y + (pos.z - l.z) * r.z;
        const float p = std::clamp(along / v.pan_range, -1.0f, 1.0f);
        // Maps p from -1..1 to an angle from 0 to a quarter turn. Far left gives 1 and 0, the
        // centre about 0.707 on both sides, far right 0 and 1. The squares of the two add up to 1,
        // so the power stays the same across the pan.
        const float angle = std::numbers::pi_v<float> * (p + 1.0f) / 4.0f;
        left = gain * std::cos(angle);
        right = gain * std::sin(angle);
    }

    // --- Sample mixing

    // Embedded media: the decoded frames, following the loop region while plays remain.
    struct EmbeddedReader {
        const bank::DecodedMedia& media;
        const bank::Media& record;

        bool Looping(const Voice& v) const { return v.forever || v.plays_left > 1; }
        int64_t RegionEnd(bool looping) const {
            // The loop end counts only while another play is to come. The last play runs on past
            // it to the end of the media.
            return looping && (record.flags & bank::media_loop_points) ? static_cast<int64_t>(record.loop_end)
                                                                       : static_cast<int64_t>(media.frames);
        }
        int64_t LoopStart() const {
            return (record.flags & bank::media_loop_points) ? static_cast<int64_t>(record.loop_start) : 0;
        }
        // The sample at a frame index, following the loop region while plays remain.
        float Fetch(int64_t index, int channel, int64_t loop_start, int64_t region_end, bool looping) const {
            if (index < 0) return 0.0f;
            // With a region from 100 to 500, index 501 becomes 101, so the interpolation reads
            // across the seam. The modulo also covers regions shorter than the look-ahead. The
            // region must not be empty.
            if (looping && index >= region_end) index = loop_start + (index - region_end) % (region_end - loop_start);
            if (index >= static_cast<int64_t>(media.frames)) return 0.0f;
            return media.samples[static_cast<size_t>(index) * media.channels + static_cast<size_t>(channel)];
        }
        // The voice's samples at its position; always there.
        bool Sample(const Voice& v, float* s) const {
            const bool looping = Looping(v);
            const int64_t region_end = RegionEnd(looping), loop_start = LoopStart();
            const int64_t index = static_cast<int64_t>(v.position);
            const float t = static_cast<float>(v.position - static_cast<double>(index));
            const int channels = media.channels;
            for (int c = 0; c < channels; ++c) {
                // The interpolation needs one frame before the position and two after it. When all
                // four lie inside the region they are read straight from the interleaved samples;
                // near an edge each one goes through Fetch.
                if (index >= 1 && index + 2 < region_end) {
                    const float* p = media.samples.data() + (index - 1) * channels + c;
                    s[c] = Hermite(p[0], p[channels], p[2 * channels], p[3 * channels], t);
                } else {
                    s[c] = Hermite(Fetch(index - 1, c, loop_start, region_end, looping),
                                   Fetch(index, c, loop_start, region_end, looping),
                                   Fetch(index + 1, c, loop_start, region_end, looping),
                                   Fetch(index + 2, c, loop_start, region_end, looping), t);
                }
            }
            return true;
        }
        // Moves the voice on; false once it has played to its end.
        bool Advance(Voice& v, double step) const {
            const bool looping = Looping(v);
            const int64_t region_end = RegionEnd(looping);
            v.position += step;
            if (v.position < static_cast<double>(region_end)) return true;
            if (!looping) return false;
            // Subtracts the region's length instead of setting the start, so the fraction
            // survives: with a region from 100 to 500, position 500.25 becomes 100.25. With two
            // plays the first wrap leaves plays_left at 1, Looping turns false, and the voice then
            // runs to the end of the media.
            v.position -= static_cast<double>(region_end - LoopStart());
            if (!v.forever) --v.plays_left;
            return true;
        }
    };

    // Streamed media: the frames the decoder has written to the source's ring, loops unrolled.
    struct StreamedReader {
        // Works on one reading of `end` and `ended` per stretch, so the decoder writing more
        // frames meanwhile does not change the answers halfway through.
        const StreamedSource& source;
        uint64_t end;  // frames written
        bool ended;    // and no more to come

        float Fetch(int64_t index, int channel) const {
            if (index < 0 || static_cast<uint64_t>(index) >= end) return 0.0f;
            return source.sample(static_cast<uint64_t>(index), channel);
        }
        // False when the frames the interpolation needs are not decoded yet (the stream starves).
        bool Sample(const Voice& v, float* s) const {
            const int64_t index = static_cast<int64_t>(v.position);
            // Frame index + 2 must be written before the voice may go on. Once the stream has
            // ended no more will come, and Fetch fills in zeros past the end.
            if (!ended && static_cast<uint64_t>(index + 2) >= end) return false;
            const float t = static_cast<float>(v.position - static_cast<double>(index));
            for (int c = 0; c < v.channels; ++c)
                s[c] = Hermite(Fetch(index - 1, c), Fetch(index, c), Fetch(index + 1, c), Fetch(index + 2, c), t);
            return true;
        }
        bool Advance(Voice& v, double step) const {
            v.position += step;
            // Before the stream has ended, passing the last written frame is not the end of the
            // voice; the next Sample reports it as running dry.
            return !ended || v.position < static_cast<double>(end);
        }
    };

    // Adds up to `frames` of the voice into `out` (stereo) with its gains ramping from the last
    // block's to `left` and `right`, and advances it; false when the reader ran dry.
    template <typename Reader>
    bool MixFrames(Voice& v, float* out, uint32_t frames, float left, float right, double step, const Reader& reader) {
        // The first stretch starts right at its target gains. Ramping up from zero would put an
        // unwanted fade on every start.
        if (!v.gains_set) {
            v.gain_l = left;
            v.gain_r = right;
            v.gains_set = true;
        }
        // Gains are worked out once per stretch and approached evenly, since a sudden step could
        // be heard as a click. `frames` must not be zero, which Mix ensures.
        const float step_l = (left - v.gain_l) / static_cast<float>(frames);
        const float step_r = (right - v.gain_r) / static_cast<float>(frames);
        float gl = v.gain_l, gr = v.gain_r;
        const bool mono_pan = v.positional && v.channels == 2;
        bool fed = true;
        for (uint32_t i = 0; i < frames; ++i) {
            float s[2];
            if (!reader.Sample(v, s)) {
                fed = false;
                break;
            }
            if (v.envelope_left > 0) {
                --v.envelope_left;
                // The last step takes the target itself, so rounding errors in the repeated
                // additions cannot leave the level slightly off.
                v.envelope = v.envelope_left == 0 ? v.envelope_target : v.envelope + v.envelope_step;
            }
            gl += step_l;
            gr += step_r;
            float sl, sr;
            if (v.channels == 1)
                sl = sr = s[0];
            else if (mono_pan)
                sl = sr = 0.5f * (s[0] + s[1]);
            else
                sl = s[0], sr = s[1];
            out[2 * i] += sl * gl * v.envelope;
            out[2 * i + 1] += sr * gr * v.envelope;
            if (!reader.Advance(v, step)) {
                EndVoice(v);
                break;
            }
            if (v.envelope_left == 0 && v.after != After::none) {
                // Cleared as it is taken, so a voice resumed later does not pause again. The break
                // leaves the rest of the stretch silent, and a paused voice keeps its position.
                const After after = std::exchange(v.after, After::none);
                if (after == After::stop) {
                    EndVoice(v);
                    break;
                }
                v.paused = true;
                break;
            }
        }
        v.gain_l = left;
        v.gain_r = right;
        return fed;
    }

    // A streamed voice waits silently for its first frames, stops when its source fails, and
    // plays silence (counted once) when its source runs dry.
    void MixStreamed(Voice& v, float* out, uint32_t frames, float left, float right, double step) {
        StreamedSource& source = *v.stream;
        // Without a decoder thread the frames are made here, just before use. From position 100 at
        // step 1, 512 frames read up to index 611 and the interpolation looks on to 613; the call
        // asks for 615, which covers that.
        if (inline_decode) decoder_fill(source, static_cast<uint64_t>(v.position + step * frames) + 3);
        // An ending voice that has no frames yet has nothing to fade, so it ends right away
        // instead of waiting for data.
        if (source.failed() || (v.ending && !source.ready())) {
            EndVoice(v);
            return;
        }
        if (!source.ready()) return;
        const bool ended = source.ended();  // before `written`: once ended, written is final
        const StreamedReader reader{source, source.written(), ended};
        if (!MixFrames(v, out, frames, left, right, step, reader)) {
            // A dry voice makes no progress through its fade, so one that is ending is ended here
            // and does not wait for more frames.
            if (v.ending) {
                EndVoice(v);
                return;
            }
            if (!v.starved) decoder_count_starved();
            v.starved = true;
        }
        // The frame before the position is still needed by the next interpolation: at 100.5 it
        // reads from frame 99, and keep is 99. The position may lie beyond what has been written,
        // hence the limit to reader.end.
        const auto keep = static_cast<uint64_t>(std::max(0.0, v.position - 1.0));
        source.consumed(std::min(keep, reader.end));
    }

    // Adds `frames` of the voice into `out` (stereo) and advances it.
    void MixVoice(Voice& v, float* out, uint32_t frames) {
        if (v.paused) return;
        float left, right, ratio;
        Targets(v, left, right, ratio);
        // Media frames per output frame: 24000 Hz media in a 48000 Hz mix advances by 0.5 at
        // normal pitch, and by 1.0 an octave up.
        const double step = static_cast<double>(v.media_rate) * ratio / static_cast<double>(rate);
        if (v.stream)
            MixStreamed(v, out, frames, left, right, step);
        else
            MixFrames(v, out, frames, left, right, step, EmbeddedReader{*v.media, *v.record});
    }

    void Master(float* out, uint32_t frames) {
        if (!limiter) {
            for (uint32_t i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
            return;
        }
        // The peak level jumps to each peak and falls with the release, so the gain it asks for
        // holds steady across a waveform's cycles; the gain comes down over the attack and goes
        // back up over the release. What overshoots while it comes down is clipped at the ceiling.
        const float ceiling = DbToGain(kLimiterCeilingDb);
        const float attack = 1.0f - std::exp(-1.0f / (kLimiterAttackSeconds * static_cast<float>(rate)));
        const float release = 1.0f - std::exp(-1.0f / (kLimiterReleaseSeconds * static_cast<float>(rate)));
        for (uint32_t i = 0; i < frames; ++i) {
            const float peak = std::max(std::fabs(out[2 * i]), std::fabs(out[2 * i + 1]));
            // Level and gain carry over from one render to the next, so block edges leave no mark.
            // For a level of 2.0 and a ceiling of about 0.891, the gain asked for is about 0.446.
            limiter_level = std::max(peak, limiter_level * (1.0f - release));
            const float wanted = limiter_level > ceiling ? ceiling / limiter_level : 1.0f;
            limiter_gain += (wanted - limiter_gain) * (wanted < limiter_gain ? attack : release);
            const float gain = limiter_gain;
            out[2 * i] = std::clamp(out[2 * i] * gain, -ceiling, ceiling);
            out[2 * i + 1] = std::clamp(out[2 * i + 1] * gain, -ceiling, ceiling);
        }
    }

    void Mix(float* out, uint32_t frames) {
        std::memset(out, 0, sizeof(float) * 2 * frames);
        uint32_t done = 0;
        while (done < frames) {
            RunDue();
            Frames next = clock + std::min(frames - done, block);
            // A stretch ends early where a delayed action falls due. At clock 1000 with a block of
            // 512 and an action due at 1200, the stretch is 200 frames long and RunDue then finds
            // the action on its exact frame. Since RunDue has removed whatever was due by now,
            // each stretch has at least one frame.
            for (const Delayed& d : delayed) next = std::min(next, d.due);
            const uint32_t segment = static_cast<uint32_t>(next - clock);
            gain_clock = next;
            for (Voice& v : voices) {
                if (!v.done) MixVoice(v, out + 2 * done, segment);
            }
            Sweep();
            done += segment;
            clock += segment;
        }
        // Actions due exactly at the end of this render run now, so their write-backs and finished
        // posts go out with this render's results.
        RunDue();
        // Added before the master stage, so this sound is limited or clipped together with the
        // voices.
        pcm_mix(out, frames);
        Master(out, frames);
    }
};

Mixer::Mixer() : state_(std::make_unique<State>()) {}
Mixer::~Mixer() = default;

Mixer& the_mixer() {
    static Mixer mixer;
    return mixer;
}

// Waits for a render in progress, so the values do not change in the middle of one. block_frames
// must be at least 1 or Mix would not move on.
void Mixer::configure(uint32_t rate, uint32_t block_frames, uint32_t max_voices) {
    std::lock_guard lock(state_->mix_mu);
    state_->rate = rate;
    state_->block = block_frames;
    state_->max_voices = max_voices;
}

void Mixer::submit(std::vector<Command>&& batch) {
    if (batch.empty()) return;
    std::lock_guard lock(state_->queue_mu);
    state_->batches.push_back(std::move(batch));
}

// The pointer is kept until the next render has dealt with it, so the bank's address stays its own
// until then.
void Mixer::drop_bank(BankPtr bank) {
    std::lock_guard lock(state_->queue_mu);
    state_->drops.push_back(std::move(bank));
}

void Mixer::set_vorbis(bool on) {
    std::lock_guard lock(state_->mix_mu);
    state_->vorbis = on;
}

void Mixer::set_inline_decode(bool on) {
    std::lock_guard lock(state_->mix_mu);
    state_->inline_decode = on;
}

void Mixer::set_limiter(bool on) {
    std::lock_guard lock(state_->mix_mu);
    state_->limiter = on;
}

// Ends all playback and still reports the finished posts. Objects, parameters, states, the
// listener and the clock are kept, unlike in reset(). Batches and drops that have not been applied
// are discarded.
void Mixer::clear() {
    State& s = *state_;
    std::vector<Finished> finished;
    {
        std::lock_guard lock(s.mix_mu);
        {
            std::lock_guard queue(s.queue_mu);
            s.batches.clear();
            s.drops.clear();
        }
        for (Voice& v : s.voices) s.EndVoice(v);
        s.voices.clear();
        for (const Delayed& d : s.delayed) {
            auto track = s.tracks.find(d.playing);
            if (track != s.tracks.end()) --track->second.delayed;
        }
        s.delayed.clear();
        // The ids are copied out because FinishIfDone erases from tracks, which must not happen
        // while it is being walked.
        std::vector<PlayingId> left;
        for (const auto& [playing, track] : s.tracks) left.push_back(playing);
        for (PlayingId playing : left) s.FinishIfDone(playing);
        s.volumes.clear();
        finished.swap(s.finished_local);
    }
    // Handed over here directly, so the notices can be taken even if no further render happens.
    std::lock_guard queue(s.queue_mu);
    s.finished.insert(s.finished.end(), finished.begin(), finished.end());
}

// One render: take the queues, apply the batches in the order they came, mix, then publish the
// results. queue_mu is held just for the swap and the hand-over, so other threads can go on
// submitting while the mixing runs.
void Mixer::mix(float* out, uint32_t frames) {
    State& s = *state_;
    std::lock_guard lock(s.mix_mu);
    std::vector<std::vector<Command>> batches;
    std::vector<BankPtr> drops;
    {
        std::lock_guard queue(s.queue_mu);
        batches.swap(s.batches);
        drops.swap(s.drops);
    }
    for (std::vector<Command>& batch : batches) {
        for (Command& command : batch) s.Apply(command);
    }
    // Drops come after all the batches taken with them. A post for a dropped bank in the same
    // render is therefore applied first and then faded or discarded.
    for (const BankPtr& bank : drops) s.Drop(bank.get());
    s.Mix(out, frames);
    std::lock_guard queue(s.queue_mu);
    s.finished.insert(s.finished.end(), s.finished_local.begin(), s.finished_local.end());
    s.writes.insert(s.writes.end(), s.writes_local.begin(), s.writes_local.end());
    s.finished_local.clear();
    s.writes_local.clear();
}

// Swaps rather than appends, so the caller should pass empty vectors; anything in them would end
// up in the mixer's lists and come back with the next call.
void Mixer::take_results(std::vector<Finished>& finished, std::vector<SyncWrite>& writes) {
    std::lock_guard lock(state_->queue_mu);
    finished.swap(state_->finished);
    writes.swap(state_->writes);
}

uint32_t Mixer::voice_count() {
    std::lock_guard lock(state_->mix_mu);
    // Includes voices that are paused or fading out, as these have not been swept.
    return static_cast<uint32_t>(state_->voices.size());
}

// Back to the state of a fresh start.
void Mixer::reset() {
    // No callbacks are queued here: tracks and results not yet taken are simply dropped. Notices
    // that must still arrive need clear() and take_results() first. The rate, block size and voice
    // limit given to configure() stay.
    State& s = *state_;
    std::lock_guard lock(s.mix_mu);
    std::lock_guard queue(s.queue_mu);
    s.batches.clear();
    s.drops.clear();
    s.finished.clear();
    s.writes.clear();
    s.voices.clear();
    s.delayed.clear();
    s.tracks.clear();
    s.objects.clear();
    s.global_params.clear();
    s.states.clear();
    s.volumes.clear();
    s.listener = {};
    s.listener_on = true;
    s.music_on = false;
    s.limiter = false;
    s.limiter_level = 0.0f;
    s.limiter_gain = 1.0f;
    s.vorbis = false;
    s.clock = 0;
    s.finished_local.clear();
    s.writes_local.clear();
}

}  // namespace snd::detail
