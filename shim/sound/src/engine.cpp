// The engine's bookkeeping: start and stop, codecs, effects, music and listener, the bank
// registry, game objects with their switches, parameters and positions, the posting of events
// (with their random and switch picks, at most kMaxPostsPerRender between two renders), and the
// render that hands each frame's calls to the mixer.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_local.h"
#include "internal.h"
#include "snd/test.h"
#include "streamed_local.h"

namespace snd {
namespace {

using detail::BankPtr;
using detail::Command;
using detail::record;

struct ObjectState {
    std::map<Id, Id> switches;  // group -> value
};

// One loaded bank and how many loads hold it.
struct BankEntry {
    BankPtr bank;
    int count = 0;
};

// One mutex guards all of this state, and it is not recursive: code holding it must not call
// started(), stats() or a registry function, which lock it again. Calls into the mixer, the log
// sink and the callers' callbacks are made with it released.
struct Engine {
    std::mutex mu;
    bool started = false;
    EngineSettings settings;
    PlatformSettings platform;
    Output output = Output::device;
    bool vorbis = false;
    bool limiter = false;
    bool music = false;
    uint32_t render_count = 0;
    // Skips 0, since post_event returns 0 for a refused post.
    PlayingId next_playing = 1;
    // An entry here is what makes an object registered; posts, switches and positions look it up.
    std::map<ObjectId, ObjectState> objects;
    std::map<Id, Id> states;       // group -> value
    std::vector<BankEntry> banks;  // in load order
    // Kept in call order, so a state set before a post reaches the mixer before it.
    std::vector<Command> batch;    // calls since the last render
    uint32_t posts_since_render = 0;
    bool post_cap_said = false;  // since the start
};

// Built at the first call; C++ runs that construction once even when threads race to it.
Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// The output mode GRAVNOR_SOUND_OUTPUT asks for, or the given one.
Output OutputFromEnvironment(Output given) {
    // An unset or empty variable keeps the given mode. A value has to match one of the three texts
    // exactly, so `Silent` brings the warning and the given mode stays.
    const char* text = std::getenv("GRAVNOR_SOUND_OUTPUT");
    if (!text || !*text) return given;
    static constexpr struct {
        const char* name;
        Output output;
    } kModes[] = {{"device", Output::device}, {"silent", Output::silent}, {"manual", Output::manual}};
    for (const auto& mode : kModes) {
        if (std::strcmp(text, mode.name) == 0) return mode.output;
    }
    detail::log(log_warning, "GRAVNOR_SOUND_OUTPUT ignored: '%s' is not device, silent or manual", text);
    return given;
}

// A failed call's suffix in the record: its result's name, or nothing for ok.
std::string Outcome(Result result) { return result == Result::ok ? "" : std::string(" ") + result_name(result); }

// A name as the record writes it: the text, or the id in decimal for the Id overloads.
struct Name {
    // The whole text is hashed, while `shown` holds at most its first 255 characters. A null name
    // gets id 0 and `known` false, which the callers test to refuse it.
    explicit Name(const char* text) : id(text ? id_of(text) : 0), known(text != nullptr) {
        if (text)
            std::snprintf(shown, sizeof shown, "%s", text);
        else
            std::snprintf(shown, sizeof shown, "(null)");
    }
    // `known` is true for 0 as well, so id 0 passes the null-name tests; PrepareBank turns it away
    // with a test of its own.
    explicit Name(Id value) : id(value), known(true) { std::snprintf(shown, sizeof shown, "%u", value); }
    Id id;
    bool known;
    char shown[256];
};

std::string ObjectText(ObjectId object) { return object == all_objects ? "all" : std::to_string(object); }

const char* RampName(Ramp ramp) { return ramp == Ramp::smooth ? "smooth" : "linear"; }

// The earliest-loaded bank defining the id in the given table. Caller holds the lock.
template <typename Table>
BankPtr FindInBanks(const Engine& e, Id id, Table detail::LoadedBank::*table, uint32_t* index) {
    // Load order decides when two banks define the same id: the first in the list wins until its
    // entry is removed, then the next one answers.
    for (const BankEntry& entry : e.banks) {
        // `table` is a pointer to member, so one search serves both the events and the groups.
        const auto& map = (*entry.bank).*table;
        auto it = map.find(id);
        if (it != map.end()) {
            *index = it->second;
            // The shared pointer is copied, so the bank's data outlives its removal from the
            // registry while the caller uses it.
            return entry.bank;
        }
    }
    return nullptr;
}

// The group's transition time from the earliest bank defining it, or 0.
uint32_t TransitionMs(const Engine& e, Id group) {
    uint32_t index = 0;
    const BankPtr bank = FindInBanks(e, group, &detail::LoadedBank::groups, &index);
    // `index` means something only when a bank was found, so the null test has to come first.
    return bank ? bank->desc.groups[index].transition_ms : 0;
}

// Picks the leaf sound of a sound index: random containers by weight with rand(), switch
// containers by the object's value of the group (else the key-0 child). kNoSound for none.
uint32_t PickLeaf(const Engine& e, const bank::Bank& b, uint32_t sound, ObjectId object) {
    // Each turn goes one container deeper until a media sound is reached; an index outside the
    // table ends the walk with kNoSound instead of reading past it.
    while (sound < b.sounds.size()) {
        const bank::Sound& s = b.sounds[sound];
        if (s.kind == bank::SoundKind::media) return sound;
        const uint32_t first = s.target, count = s.child_count;
        if (s.kind == bank::SoundKind::random) {
            float total = 0.0f;
            for (uint32_t c = first; c < first + count; ++c) total += b.children[c].weight;
            // The draw is scaled to the sum of the weights. With weights 1 and 3 and a draw of
            // half the range, roll is 2: it is not below 1, becomes 1 after the subtraction, and
            // is below 3, so the second child is picked.
            float roll = static_cast<float>(std::rand()) / (static_cast<float>(RAND_MAX) + 1.0f) * total;
            // Preset to the last child because rounding in the float sums can leave roll at or
            // above the last weight, and the loop then ends without a pick.
            uint32_t pick = first + count - 1;
            for (uint32_t c = first; c < first + count; ++c) {
                if (roll < b.children[c].weight) {
                    pick = c;
                    break;
                }
                roll -= b.children[c].weight;
            }
            sound = b.children[pick].sound;
            continue;
        }
        // 0 means no usable value: the object is not registered, has nothing set for this group,
        // or had it set to 0.
        Id value = 0;
        auto object_it = e.objects.find(object);
        if (object_it != e.objects.end()) {
            auto it = object_it->second.switches.find(s.switch_group);
            if (it != object_it->second.switches.end()) value = it->second;
        }
        uint32_t chosen = detail::kNoSound, fallback = detail::kNoSound;
        for (uint32_t c = first; c < first + count; ++c) {
            // A key equal to the value wins over key 0 whatever their order. With children keyed
            // 0, 7 and 9, value 7 takes the second and value 5 falls back to the first; without a
            // key-0 child, value 5 gives kNoSound.
            if (value != 0 && b.children[c].key == value) chosen = b.children[c].sound;
            if (b.children[c].key == 0 && fallback == detail::kNoSound) fallback = b.children[c].sound;
        }
        sound = chosen != detail::kNoSound ? chosen : fallback;
    }
    return detail::kNoSound;
}

// Switch, state and parameter actions without delay change the bookkeeping at the post; the
// mixer hears states and parameters through commands placed before the post. Caller holds the lock.
void ApplyImmediateSyncs(Engine& e, const bank::Bank& b, const bank::Event& event, ObjectId object) {
    for (uint32_t a = event.first_action; a < event.first_action + event.action_count; ++a) {
        const bank::Action& action = b.actions[a];
        // Delayed changes are left to the mixer, which reports them as SyncWrites for render() to
        // store.
        if (action.delay_ms != 0) continue;
        const ObjectId target = action.scope == bank::Scope::every_object ? all_objects : object;
        Command command;
        command.object = target;
        command.id = action.target;
        switch (action.kind) {
            case bank::ActionKind::set_switch:
                if (target == all_objects) {
                    // Reaches the objects registered now; one registered later starts without this
                    // switch.
                    for (auto& [id, state] : e.objects) state.switches[action.target] = action.value_id;
                } else {
                    // PostEvent has checked that the object is registered, so the index operator
                    // finds its entry and does not create one.
                    e.objects[object].switches[action.target] = action.value_id;
                }
                // Switches yield no command: PickLeaf reads them at the post, and the mixer gets
                // the finished picks.
                continue;
            case bank::ActionKind::set_state:
                e.states[action.target] = action.value_id;
                command.kind = Command::Kind::set_state;
                command.value = action.value_id;
                // Taken from the earliest bank defining the group, which need not be the bank that
                // holds this event.
                command.ms = TransitionMs(e, action.target);
                break;
            case bank::ActionKind::set_param:
                command.kind = Command::Kind::set_param;
                command.number = action.value;
                command.ms = action.fade_ms;
                break;
            case bank::ActionKind::reset_param:
                command.kind = Command::Kind::reset_param;
                command.ms = action.fade_ms;
                break;
            // Play and the remaining kinds add no command here; the post command carries the bank
            // and event index that lead to them.
            default:
                continue;
        }
        e.batch.push_back(std::move(command));
    }
}

// The post of a known event on a registered object. Caller holds the lock.
PlayingId Post(Engine& e, const BankPtr& bank, uint32_t event_index, ObjectId object, uint32_t flags, EventDone done,
               void* cookie) {
    const bank::Bank& b = bank->desc;
    const bank::Event& event = b.events[event_index];
    Command command;
    command.kind = Command::Kind::post;
    command.playing = e.next_playing++;
    // After the counter wraps, 0 is passed over so that an accepted post cannot look like a
    // refused one: the id after 4294967295 is 1.
    if (e.next_playing == 0) e.next_playing = 1;
    command.object = object;
    // Shared ownership: an unload before the next render drops the registry's hold, while the
    // queued command still keeps the bank's data alive.
    command.bank = bank;
    command.event = event_index;
    command.flags = flags;
    command.done = done;
    command.cookie = cookie;
    // One slot per action, at the action's own position; slots of actions other than play stay
    // kNoSound, as do plays that find no sound.
    command.picks.assign(event.action_count, detail::kNoSound);
    // Picks are made in action order, so a switch action of the posting object changes only the
    // plays after it. In an event of play A, set switch, play B, the pick for A sees the old value
    // and the pick for B the new one.
    for (uint32_t i = 0; i < event.action_count; ++i) {
        const bank::Action& action = b.actions[event.first_action + i];
        if (action.kind == bank::ActionKind::set_switch && action.delay_ms == 0 &&
            action.scope == bank::Scope::posting_object)
            e.objects[object].switches[action.target] = action.value_id;  // later picks of this post see it
        if (action.kind == bank::ActionKind::play) command.picks[i] = PickLeaf(e, b, action.target, object);
    }
    // Has to run before the push below, so that the event's own states and parameters come ahead
    // of its post in the batch.
    ApplyImmediateSyncs(e, b, event, object);
    const PlayingId playing = command.playing;
    e.batch.push_back(std::move(command));
    return playing;
}

// Returns 0, with a reason in the record, when a check fails. The checks run in order and the
// first failure gives the reason, so an unknown event on an unregistered object is recorded as
// unknown-object.
PlayingId PostEvent(const Name& event, ObjectId object, uint32_t flags, EventDone done, void* cookie) {
    const char* why = nullptr;
    PlayingId playing = 0;
    bool sayCap = false;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        uint32_t index = 0;
        BankPtr bank;
        if (!e.started) {
            why = "not-started";
        } else if (!event.known) {
            why = "null-name";
        } else if (e.objects.count(object) == 0) {
            why = "unknown-object";
        } else if (!(bank = FindInBanks(e, event.id, &detail::LoadedBank::events, &index))) {
            why = "unknown-event";
        } else if (e.posts_since_render >= kMaxPostsPerRender) {
            why = "post-cap";
            // exchange returns the old flag, so only the first refusal since the start is logged;
            // later ones show in the record alone.
            sayCap = !std::exchange(e.post_cap_said, true);
        } else {
            playing = Post(e, bank, index, object, flags, done, cookie);
            // Refused posts are not counted. With a cap of 3, the fourth known event before a
            // render would be refused, and render() then sets the count back to 0.
            ++e.posts_since_render;
        }
    }
    // Logged after the lock is released, because the sink may be the program's own function and
    // may call the engine, which would lock the same mutex again.
    if (sayCap)
        detail::log(log_warning, "events posted between two renders: the cap of %u is reached; more are left out",
                    kMaxPostsPerRender);
    if (why)
        record("post %s obj=%u -> 0 %s", event.shown, object, why);
    else
        record("post %s obj=%u -> %u", event.shown, object, playing);
    return playing;
}

// Queues a command for the next render when the engine runs.
Result Queue(Command&& command) {
    // Tests only that the engine runs and not the command's object, so stop_all can pass
    // all_objects and listener commands need no object at all.
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    if (!e.started) return Result::not_started;
    e.batch.push_back(std::move(command));
    return Result::ok;
}

// The value is stored at once and no command is queued: the next post picks by it without waiting
// for a render, and picks already made stay as they are.
Result SetSwitch(const Name& group, const Name& value, ObjectId object) {
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        auto it = e.objects.find(object);
        if (!group.known || !value.known)
            result = Result::bad_param;
        else if (it == e.objects.end())
            result = Result::unknown_id;
        else
            it->second.switches[group.id] = value.id;
    }
    record("switch %s=%s obj=%u%s", group.shown, value.shown, object, Outcome(result).c_str());
    return result;
}

Result SetState(const Name& group, const Name& value) {
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        if (!group.known || !value.known) {
            result = Result::bad_param;
        } else if (!e.started) {
            result = Result::not_started;
        } else {
            // Stored and queued under one hold of the lock, so the map and the batch agree on the
            // last value when two threads set the same group.
            e.states[group.id] = value.id;
            Command command;
            command.kind = Command::Kind::set_state;
            command.id = group.id;
            command.value = value.id;
            // Looked up now, so a bank loaded later with its own time for the group does not alter
            // this command.
            command.ms = TransitionMs(e, group.id);
            e.batch.push_back(std::move(command));
        }
    }
    record("state %s=%s%s", group.shown, value.shown, Outcome(result).c_str());
    return result;
}

// Parameters: a finite value for an object, or all; kept whether or not a bank defines it.
Result SetParam(Command::Kind kind, const Name& param, float value, ObjectId object, uint32_t ramp_ms, Ramp ramp) {
    // The object is not looked up, unlike in ObjectCommand: a value for all_objects, or for an id
    // that is not registered, is queued too.
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        // Only a set has to be finite, so NaN and infinities stop here and do not reach the mixer.
        if (!param.known || (kind == Command::Kind::set_param && !std::isfinite(value)))
            result = Result::bad_param;
        else if (!e.started)
            result = Result::not_started;
        if (result == Result::ok) {
            Command command;
            command.kind = kind;
            command.id = param.id;
            command.object = object;
            command.number = value;
            command.ms = ramp_ms;
            command.ramp = ramp;
            e.batch.push_back(std::move(command));
        }
    }
    const std::string who = ObjectText(object);
    if (kind == Command::Kind::set_param)
        record("param %s=%g obj=%s ms=%u %s%s", param.shown, static_cast<double>(value), who.c_str(), ramp_ms,
               RampName(ramp), Outcome(result).c_str());
    else
        record("reset %s obj=%s ms=%u %s%s", param.shown, who.c_str(), ramp_ms, RampName(ramp),
               Outcome(result).c_str());
    return result;
}

// Object commands for a registered object.
Result ObjectCommand(Command&& command) {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    // This also answers for an engine that was not started, which has no objects, and for
    // all_objects, which cannot be registered.
    if (e.objects.count(command.object) == 0) return Result::unknown_id;
    e.batch.push_back(std::move(command));
    return Result::ok;
}

Result PrepareBank(BankOp op, const Name& bank, const char* text, BankDone done, void* cookie, BankContent content) {
    Result result = Result::ok;
    // `text` is null for the Id overload, so the empty-text test applies to names alone; id 0 is
    // refused on both paths.
    if (!bank.known || (text && !*text) || bank.id == 0 || content != BankContent::all ||
        (op != BankOp::load && op != BankOp::unload))
        result = Result::bad_param;
    else if (!started())
        result = Result::not_started;
    else
        result = detail::bank_queue_push(op, bank.id, text, bank.shown, done, cookie);
    // bank_queue_push records an accepted request itself, ahead of its answer, so only refusals
    // are recorded here.
    if (result != Result::ok)
        record("bank %s %s -> %s", op == BankOp::unload ? "unload" : "load", bank.shown, result_name(result));
    return result;
}

}  // namespace

// --- The registry the bank queue keeps --------------------------------------------------------

namespace detail {

// 0 can mean not loaded, or an entry whose last hold was just dropped and which Unload has yet to
// remove.
int registry_count(Id bank) {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    for (const BankEntry& entry : e.banks) {
        if (entry.bank->desc.id == bank) return entry.count;
    }
    return 0;
}

void registry_add(BankPtr bank) {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    // The count of 1 stands for the load that read the file. No duplicate is searched for: Load
    // adds a bank only after registry_add_count found none, and `snd-bank` runs one request at a
    // time.
    e.banks.push_back({std::move(bank), 1});
}

// Returns the count after the change, or -1 for a bank that is not loaded. Two loads and two
// unloads of one bank give -1 (the file is read and added with 1), 2, 1 and 0. At 0 the entry
// stays in place until Unload calls registry_remove.
int registry_add_count(Id bank, int delta) {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    for (BankEntry& entry : e.banks) {
        if (entry.bank->desc.id == bank) return entry.count += delta;
    }
    return -1;
}

BankPtr registry_remove(Id bank) {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    for (auto it = e.banks.begin(); it != e.banks.end(); ++it) {
        if (it->bank->desc.id == bank) {
            // Moved out before the erase, so the caller holds the bank and its data is not freed
            // under the lock.
            BankPtr gone = std::move(it->bank);
            e.banks.erase(it);
            return gone;
        }
    }
    return nullptr;
}

// Because the banks are handed back, a caller that drops the result frees them after the lock is
// released. Another holder, such as a queued post, can still keep one alive.
std::vector<BankPtr> registry_take_all() {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    std::vector<BankPtr> all;
    for (BankEntry& entry : e.banks) all.push_back(std::move(entry.bank));
    e.banks.clear();
    return all;
}

// Asked by `snd-bank` for each file it has read, so registering the codec affects only banks
// decoded afterwards.
bool codec_registered() {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    return e.vorbis;
}

}  // namespace detail

// --- Start and stop -------------------------------------------------------------------------

EngineSettings default_engine_settings() { return {}; }

PlatformSettings default_platform_settings() { return {}; }

// The checks come before any setup, so a refused start leaves the mixer, the threads and the
// settings as they were.
Result start(const EngineSettings& engine, const PlatformSettings& platform) {
    Result result = Result::ok;
    if (engine.max_voices == 0 || engine.sample_rate == 0 || engine.block_frames == 0) {
        result = Result::bad_param;
    } else if (!memory_started() || detail::start_refused("engine")) {
        result = Result::fail;
    } else if (started()) {
        result = Result::already_started;
    } else {
        detail::the_mixer().configure(engine.sample_rate, engine.block_frames, engine.max_voices);
        detail::pcm_start(engine.sample_rate, engine.block_frames);
        // The returned mode, not the requested one, is kept: it decides how streams decode and is
        // what output() reports.
        const Output output = detail::output_start(OutputFromEnvironment(engine.output), engine.sample_rate,
                                                   engine.block_frames, platform.audio_driver);
        // Streamed media decode on `snd-decode`, or inline while a test mixes.
        detail::decoder_start(output == Output::manual);
        detail::the_mixer().set_inline_decode(output == Output::manual);
        Engine& e = TheEngine();
        {
            // Set only after the mixer, output and decoder calls above. next_playing is not reset,
            // so playing ids run on from an earlier start.
            std::lock_guard lock(e.mu);
            e.settings = engine;
            e.platform = platform;
            e.output = output;
            e.started = true;
            e.render_count = 0;
            e.posts_since_render = 0;
            e.post_cap_said = false;
        }
        // Until the queue runs, a bank request is answered not_started by the queue itself, even
        // though `started` is already true.
        detail::bank_queue_start();
    }
    record("start %s", result_name(result));
    return result;
}

// Answers for the moment of the call only. It takes the lock, so code already holding it reads
// e.started directly.
bool started() {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    return e.started;
}

Output output() {
    Engine& e = TheEngine();
    std::lock_guard lock(e.mu);
    return e.output;
}

// In order: voices, objects, banks, threads, the device; then the streams of the voices.
void stop() {
    // bank_queue_stop joins `snd-bank`, and a thread cannot join itself, so a BankDone callback
    // that calls stop() is turned away here.
    if (detail::on_bank_thread()) {
        detail::log(log_error, "stop called on snd-bank: refused");
        return;
    }
    Engine& e = TheEngine();
    {
        std::lock_guard lock(e.mu);
        if (!e.started) return;
    }
    // Taken before the teardown, so the line shows the counts of the run. stats() locks the mutex
    // itself, hence the closed scope above.
    const Stats last = stats();
    record("stop underruns=%llu starved=%u decode-errors=%u", static_cast<unsigned long long>(last.underruns),
           last.starved_streams, last.decode_errors);
    detail::the_mixer().clear();
    {
        std::lock_guard lock(e.mu);
        e.objects.clear();
        e.states.clear();
        e.batch.clear();
    }
    // Called without the engine lock, because `snd-bank` needs that lock for the registry while it
    // finishes. Loads and unloads still queued are answered cancelled before the join returns, so
    // their callbacks run during stop().
    detail::bank_queue_stop();
    // Has to follow the join: a load still in progress could otherwise add its bank after the
    // registry was emptied.
    detail::registry_take_all();
    detail::output_stop();
    detail::decoder_stop();
    detail::pcm_stop();
    detail::the_mixer().reset();
    {
        std::lock_guard lock(e.mu);
        // Cleared last, so a start() during the teardown answers already_started instead of
        // building on parts that are going down. The codec, the limiter and music have to be set
        // up again after the next start.
        e.started = false;
        e.vorbis = e.limiter = e.music = false;
    }
}

// --- Codecs, effects, music, listener -----------------------------------------------------------

Result register_codec(uint32_t company, uint32_t codec, CodecSource file_source, CodecSource bank_source) {
    Result result = Result::ok;
    if (company != vorbis_company || codec != vorbis_codec || file_source != vorbis_file_source() ||
        bank_source != vorbis_bank_source())
        result = Result::bad_param;
    else if (!started())
        result = Result::not_started;
    else if (detail::start_refused("codec"))
        result = Result::fail;
    if (result == Result::ok) {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        e.vorbis = true;
    }
    // Both flags are needed: the engine's is read when banks load, and the mixer keeps its own.
    if (result == Result::ok) detail::the_mixer().set_vorbis(true);
    record("codec %u,%u %s", company, codec, result_name(result));
    return result;
}

// An EffectFactory is the address of one of these, so a factory is recognised by identity and not
// by its content.
struct EffectPart {
    uint32_t id;
    bool params;
};

namespace {
// Both tables list the same ids, and a new effect needs a row in each. The entries have static
// storage, so pointers to them stay valid for the whole run.
constexpr EffectPart kEffects[] = {{105, false}, {106, false}, {108, false}, {110, false}, {115, false}};
constexpr EffectPart kEffectParams[] = {{105, true}, {106, true}, {108, true}, {110, true}, {115, true}};
}  // namespace

// The same id yields the same pointer each time, which register_effect relies on; an id outside
// the table gives null.
EffectFactory builtin_effect(uint32_t effect_id) {
    for (const EffectPart& part : kEffects) {
        if (part.id == effect_id) return &part;
    }
    return nullptr;
}

EffectFactory builtin_effect_params(uint32_t effect_id) {
    for (const EffectPart& part : kEffectParams) {
        if (part.id == effect_id) return &part;
    }
    return nullptr;
}

Result register_effect(uint32_t company, uint32_t effect_id, EffectFactory effect, EffectFactory params) {
    Result result = Result::ok;
    // The null test matters for unknown ids: builtin_effect returns null for them, and a null
    // factory would compare equal. An effect paired with the params of a different id is refused
    // too.
    if (!effect || effect != builtin_effect(effect_id) || params != builtin_effect_params(effect_id))
        result = Result::bad_param;
    else if (!started())
        result = Result::not_started;
    else if (detail::start_refused("effect"))
        result = Result::fail;
    // Only the peak limiter changes state here; the other built-in effects are just accepted and
    // recorded.
    if (result == Result::ok && effect_id == effect_peak_limiter) {
        {
            Engine& e = TheEngine();
            std::lock_guard lock(e.mu);
            e.limiter = true;
        }
        detail::the_mixer().set_limiter(true);
    }
    record("effect %u,%u %s", company, effect_id, result_name(result));
    return result;
}

Result music_start(const MusicSettings&) {
    Result result = Result::ok;
    if (!started()) {
        result = Result::not_started;
    } else if (detail::start_refused("music")) {
        result = Result::fail;
    } else {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        // Tested and set under one hold of the lock, so two callers cannot both queue the command.
        if (e.music) {
            result = Result::already_started;
        } else {
            e.music = true;
            Command command;
            command.kind = Command::Kind::music;
            command.on = true;
            e.batch.push_back(std::move(command));
        }
    }
    record("music start %s", result_name(result));
    return result;
}

Result music_stop() {
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        // stop() clears the flag, so a stopped engine answers not_started without a separate test.
        if (!e.music) {
            result = Result::not_started;
        } else {
            e.music = false;
            Command command;
            command.kind = Command::Kind::music;
            command.on = false;
            e.batch.push_back(std::move(command));
        }
    }
    record("music stop %s", result_name(result));
    return result;
}

// Listeners from 1 to max_listeners - 1 are accepted and recorded but queue nothing. Only listener
// 0 has a command sent to the mixer, so only that case can answer not_started.
Result set_listener_output(uint32_t listener, bool on) {
    Result result = Result::ok;
    if (listener >= max_listeners) {
        result = Result::bad_param;
    } else if (listener == 0) {
        Command command;
        command.kind = Command::Kind::listener_output;
        command.on = on;
        result = Queue(std::move(command));
    }
    record("listener %u output %s%s", listener, on ? "on" : "off", Outcome(result).c_str());
    return result;
}

// Follows the same listener rule as set_listener_output.
Result set_listener_position(uint32_t listener, const Position& position) {
    Result result = Result::ok;
    if (listener >= max_listeners) {
        result = Result::bad_param;
    } else if (listener == 0) {
        Command command;
        command.kind = Command::Kind::listener_position;
        command.position = position;
        result = Queue(std::move(command));
    }
    const Vector& p = position.position;
    record("listener %u position %g,%g,%g%s", listener, static_cast<double>(p.x), static_cast<double>(p.y),
           static_cast<double>(p.z), Outcome(result).c_str());
    return result;
}

Result set_bank_read_settings(float bytes_per_second, uint8_t priority) {
    // ReadFile turns the rate into bytes per millisecond, 4000000 becoming 4000, so it has to be
    // finite and above zero. The engine need not run; files opened afterwards use the new values.
    const bool ok = std::isfinite(bytes_per_second) && bytes_per_second > 0.0f && priority <= 100;
    if (ok) detail::bank_read_hints(bytes_per_second, priority);
    const Result result = ok ? Result::ok : Result::bad_param;
    record("bank read %g %u %s", static_cast<double>(bytes_per_second), priority, result_name(result));
    return result;
}

// --- Banks ------------------------------------------------------------------------------------

Result prepare_bank(BankOp op, const char* name, BankDone done, void* cookie, BankContent content) {
    // The text goes along with its id: it is tested for emptiness and becomes the name that the
    // bank's lines show.
    return PrepareBank(op, Name(name), name, done, cookie, content);
}

Result prepare_bank(BankOp op, Id bank, BankDone done, void* cookie, BankContent content) {
    return PrepareBank(op, Name(bank), nullptr, done, cookie, content);
}

Result clear_banks() {
    // A clear blocks until `snd-bank` has carried it out, so a call from that thread would wait
    // for itself and is refused. When the engine is not started, the answer is ok and nothing is
    // queued.
    Result result = Result::ok;
    if (detail::on_bank_thread())
        result = Result::fail;
    else if (started())
        result = detail::bank_queue_clear();
    record("clear banks %s", result_name(result));
    return result;
}

// --- Game objects, events and game syncs ----------------------------------------------------------

Result register_object(ObjectId object, const char* debug_name) {
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        // 0 and all_objects are reserved. Registering an object again answers ok and keeps its
        // switches, because try_emplace leaves an existing entry alone. No command is queued for
        // the mixer.
        if (object == 0 || object == all_objects)
            result = Result::bad_param;
        else if (!e.started)
            result = Result::not_started;
        else
            e.objects.try_emplace(object);
    }
    record("register %u%s%s %s", object, debug_name ? " " : "", debug_name ? debug_name : "", result_name(result));
    return result;
}

Result unregister_object(ObjectId object) {
    Result result = Result::ok;
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        // The entry and its switches go at once, so a later post is refused, while the queued
        // command takes its place behind the posts made earlier in the batch.
        if (e.objects.erase(object) == 0) {
            result = Result::unknown_id;
        } else {
            Command command;
            command.kind = Command::Kind::unregister;
            command.object = object;
            e.batch.push_back(std::move(command));
        }
    }
    record("unregister %u %s", object, result_name(result));
    return result;
}

Result unregister_all() {
    {
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        // The commands are built before the map they are read from is cleared; with no objects,
        // nothing is queued and the answer is still ok.
        for (const auto& [object, state] : e.objects) {
            Command command;
            command.kind = Command::Kind::unregister;
            command.object = object;
            e.batch.push_back(std::move(command));
        }
        e.objects.clear();
    }
    record("unregister all ok");
    return Result::ok;
}

PlayingId post_event(const char* event, ObjectId object, uint32_t flags, EventDone done, void* cookie) {
    return PostEvent(Name(event), object, flags, done, cookie);
}

PlayingId post_event(Id event, ObjectId object, uint32_t flags, EventDone done, void* cookie) {
    return PostEvent(Name(event), object, flags, done, cookie);
}

Result set_switch(const char* group, const char* value, ObjectId object) {
    return SetSwitch(Name(group), Name(value), object);
}

Result set_switch(Id group, Id value, ObjectId object) { return SetSwitch(Name(group), Name(value), object); }

Result set_state(const char* group, const char* value) { return SetState(Name(group), Name(value)); }

Result set_state(Id group, Id value) { return SetState(Name(group), Name(value)); }

Result set_param(const char* name, float value, ObjectId object, uint32_t ramp_ms, Ramp ramp) {
    return SetParam(Command::Kind::set_param, Name(name), value, object, ramp_ms, ramp);
}

Result set_param(Id param, float value, ObjectId object, uint32_t ramp_ms, Ramp ramp) {
    return SetParam(Command::Kind::set_param, Name(param), value, object, ramp_ms, ramp);
}

// For a reset, SetParam neither checks nor records the 0.0f, though the command carries it.
Result reset_param(const char* name, ObjectId object, uint32_t ramp_ms, Ramp ramp) {
    return SetParam(Command::Kind::reset_param, Name(name), 0.0f, object, ramp_ms, ramp);
}

Result reset_param(Id param, ObjectId object, uint32_t ramp_ms, Ramp ramp) {
    return SetParam(Command::Kind::reset_param, Name(param), 0.0f, object, ramp_ms, ramp);
}

Result set_position(ObjectId object, const Position& position) {
    Command command;
    command.kind = Command::Kind::position;
    command.object = object;
    command.position = position;
    // For an object that is not registered this gives unknown_id and queues nothing; the call is
    // recorded either way.
    const Result result = ObjectCommand(std::move(command));
    const Vector& p = position.position;
    record("position obj=%u %g,%g,%g%s", object, static_cast<double>(p.x), static_cast<double>(p.y),
           static_cast<double>(p.z), Outcome(result).c_str());
    return result;
}

Result set_listener_mask(ObjectId object, uint32_t mask) {
    Command command;
    command.kind = Command::Kind::mask;
    command.object = object;
    command.value = mask;
    const Result result = ObjectCommand(std::move(command));
    record("listeners obj=%u mask=%u%s", object, mask, Outcome(result).c_str());
    return result;
}

Result stop_all(ObjectId object) {
    Command command;
    command.kind = Command::Kind::stop;
    command.object = object;
    command.ms = detail::kDefaultFadeMs;
    // Goes through Queue and not ObjectCommand, since all_objects is a legal target here and
    // cannot be registered. The command leaves with the next render.
    const Result result = Queue(std::move(command));
    record("stop all obj=%s%s", ObjectText(object).c_str(), Outcome(result).c_str());
    return result;
}

// Hands the batch over, brings the delayed game-sync changes into the bookkeeping, then runs the
// finished events' callbacks with no lock held.
Result render() {
    Engine& e = TheEngine();
    std::vector<Command> batch;
    uint32_t number = 0;
    {
        std::lock_guard lock(e.mu);
        if (!e.started) return Result::not_started;
        // Swapping takes the whole batch in one step and leaves an empty one, so calls made by
        // other threads during the rest of render() go into the next frame.
        batch.swap(e.batch);
        number = ++e.render_count;
        e.posts_since_render = 0;
    }
    // The lock is free here, so threads that post do not wait for the mixer.
    detail::the_mixer().submit(std::move(batch));
    std::vector<detail::Finished> finished;
    std::vector<detail::SyncWrite> writes;
    detail::the_mixer().take_results(finished, writes);
    {
        std::lock_guard lock(e.mu);
        // Stored before the callbacks below run, so a post made from a callback picks by the new
        // switch values. Parameter writes match neither test, because the engine keeps no
        // parameter values.
        for (const detail::SyncWrite& w : writes) {
            if (w.kind == bank::ActionKind::set_state) {
                e.states[w.group_or_param] = w.value;
            } else if (w.kind == bank::ActionKind::set_switch) {
                // Walking the registered objects, instead of indexing by w.object, means that a
                // write for an object unregistered in the meantime creates no entry.
                for (auto& [object, state] : e.objects) {
                    if (w.object == all_objects || w.object == object) state.switches[w.group_or_param] = w.value;
                }
            }
        }
    }
    record("render %u", number);
    // A callback may post events; they land in the fresh batch and go out with the next render.
    for (const detail::Finished& f : finished) f.done(EventEnd::end_of_event, f.playing, f.object, f.cookie);
    return Result::ok;
}

Stats stats() {
    Stats s;
    {
        // The lock covers only the mode and the bank count. The mixer, output and decoder are
        // asked afterwards, so the figures can stem from slightly different moments.
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        s.mode = e.output;
        s.banks = static_cast<uint32_t>(e.banks.size());
    }
    s.voices = detail::the_mixer().voice_count();
    s.underruns = detail::output_underruns();
    s.starved_streams = detail::decoder_starved();
    s.decode_errors = detail::decoder_errors();
    return s;
}

// --- Test controls --------------------------------------------------------------------------------

namespace test {

Result mix(float* out, uint32_t frames) {
    {
        // Outside the manual mode the call is refused and `out` is left untouched.
        Engine& e = TheEngine();
        std::lock_guard lock(e.mu);
        if (!e.started) return Result::not_started;
        if (e.output != Output::manual) return Result::fail;
    }
    detail::the_mixer().mix(out, frames);
    return Result::ok;
}

bool settle(uint32_t max_ms) {
    // steady_clock keeps the deadline unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    // Idle is tested before the deadline, so max_ms 0 still gives true when nothing is pending.
    // The queue counts as busy until a request's BankDone has returned, so true also means that
    // the answers were delivered.
    while (!detail::bank_queue_idle()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace test
}  // namespace snd
