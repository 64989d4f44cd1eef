// Where the mix goes. `device`: SDL audio at the engine's rate, stereo float32, with the
// engine's block size; `snd-mix` keeps a small ring of mixed blocks that SDL's callback pulls
// from. `silent`: `snd-mix` mixes on the steady clock and throws the sound away. `manual`: no
// thread; tests mix with snd::test::mix.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_local.h"
#include "internal.h"

namespace snd::detail {
namespace {

// Mixed blocks kept ahead of the device.
constexpr uint32_t kRingBlocks = 3;

struct OutputState {
    std::mutex mu;
    std::condition_variable cv;
    Output mode = Output::manual;
    uint32_t rate = 48000;
    uint32_t block = 512;
    bool quit = false;
    std::thread thread;
    SDL_AudioDeviceID device = 0;
    // Whether the output holds SDL's audio subsystem: from a start that initialised it, opened a
    // device or not, until the stop.
    bool subsystem = false;
    // The ring: interleaved stereo frames mixed and not yet played.
    std::vector<float> ring;
    size_t read = 0, filled = 0;  // in samples
    std::atomic<uint64_t> underruns{0};
};

OutputState& TheOutput() {
    static OutputState output;
    return output;
}

// SDL's audio thread: take what is mixed; a shortfall plays silence and is counted.
void Pull(void*, Uint8* stream, int bytes) {
    OutputState& o = TheOutput();
    float* out = reinterpret_cast<float*>(stream);
    size_t wanted = static_cast<size_t>(bytes) / sizeof(float);
    {
        std::lock_guard lock(o.mu);
        while (wanted > 0 && o.filled > 0) {
            const size_t run = std::min({wanted, o.filled, o.ring.size() - o.read});
            std::memcpy(out, o.ring.data() + o.read, run * sizeof(float));
            out += run;
            wanted -= run;
            o.filled -= run;
            o.read = (o.read + run) % o.ring.size();
        }
    }
    if (wanted > 0) {
        std::memset(out, 0, wanted * sizeof(float));
        o.underruns.fetch_add(1, std::memory_order_relaxed);
    }
    o.cv.notify_all();
}

// `snd-mix` for the device: keeps the ring full.
void FeedDevice() {
    pthread_setname_np(pthread_self(), "snd-mix");
    OutputState& o = TheOutput();
    std::vector<float> block(2 * o.block);
    std::unique_lock lock(o.mu);
    while (!o.quit) {
        o.cv.wait(lock, [&] { return o.quit || o.ring.size() - o.filled >= block.size(); });
        if (o.quit) break;
        lock.unlock();
        the_mixer().mix(block.data(), o.block);
        lock.lock();
        size_t write = (o.read + o.filled) % o.ring.size();
        for (float sample : block) {
            o.ring[write] = sample;
            write = (write + 1) % o.ring.size();
        }
        o.filled += block.size();
        o.cv.notify_all();
    }
}

// `snd-mix` for silent output: one block per block's time on the steady clock.
void PaceSilently() {
    pthread_setname_np(pthread_self(), "snd-mix");
    OutputState& o = TheOutput();
    std::vector<float> block(2 * o.block);
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * o.block / o.rate);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(o.mu);
    while (!o.quit) {
        lock.unlock();
        the_mixer().mix(block.data(), o.block);
        next += period;
        lock.lock();
        o.cv.wait_until(lock, next, [&] { return o.quit; });
    }
}

// ALSA's library error handler: where ALSA writes its complaints (to standard error unless one is
// set; null puts that default back).
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler handler);
constexpr const char* kAlsaLibrary = "libasound.so.2";

// Drops what ALSA has to say.
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// While it lives, ALSA's library keeps its error lines to itself, when the process has it loaded
// (SDL's ALSA driver loads it). Opening the default device on a machine without a sound card has
// ALSA write a line for every step of its configuration that finds no card; the sound kit says
// once that no device opened.
class QuietAlsa {
public:
    QuietAlsa() {
        library_ = dlopen(kAlsaLibrary, RTLD_NOW | RTLD_NOLOAD);
        if (!library_) return;
        set_ = reinterpret_cast<SetAlsaErrorHandler>(dlsym(library_, "snd_lib_error_set_handler"));
        if (set_) set_(DropAlsaMessage);
    }
    ~QuietAlsa() {
        if (set_) set_(nullptr);
        if (library_) dlclose(library_);
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    void* library_ = nullptr;
    SetAlsaErrorHandler set_ = nullptr;
};

// Opens the SDL device; false (with the reason) when there is none.
bool OpenDevice(OutputState& o, const char* driver, std::string& why) {
    if (fault_set("nodevice")) {
        why = "the nodevice fault is set";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    // Held until the stop even when no device opens: quitting the subsystem joins SDL's device
    // watch thread, which looks only every tenth of a second, and would hold up the game's start.
    o.subsystem = true;
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(o.rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(o.block);
    want.callback = Pull;
    {
        const QuietAlsa quiet;
        o.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (o.device == 0) {
        why = SDL_GetError();
        return false;
    }
    (void)driver;  // the driver comes from SDL_AUDIODRIVER; the setting is recorded only
    return true;
}

}  // namespace

Output output_start(Output wanted, uint32_t rate, uint32_t block_frames, const char* driver) {
    OutputState& o = TheOutput();
    o.rate = rate;
    o.block = block_frames;
    o.quit = false;
    o.read = o.filled = 0;
    o.underruns = 0;
    o.mode = wanted;
    if (wanted == Output::device) {
        std::string why;
        o.ring.assign(static_cast<size_t>(2) * block_frames * kRingBlocks, 0.0f);
        if (OpenDevice(o, driver, why)) {
            // The device starts pulling once the ring is full: its first callback finds sound.
            o.thread = std::thread(FeedDevice);
            {
                std::unique_lock lock(o.mu);
                o.cv.wait(lock, [&] { return o.ring.size() - o.filled < 2 * static_cast<size_t>(o.block); });
            }
            SDL_PauseAudioDevice(o.device, 0);
            return o.mode;
        }
        log(log_warning, "no audio device (%s): sound runs silent", why.c_str());
        o.mode = Output::silent;
    }
    if (o.mode == Output::silent) o.thread = std::thread(PaceSilently);
    return o.mode;
}

void output_stop() {
    OutputState& o = TheOutput();
    // The device stops pulling before the mixer stops feeding: no callback finds the ring dry.
    if (o.device != 0) SDL_PauseAudioDevice(o.device, 1);
    {
        std::lock_guard lock(o.mu);
        o.quit = true;
    }
    o.cv.notify_all();
    if (o.thread.joinable()) o.thread.join();
    if (o.device != 0) {
        SDL_CloseAudioDevice(o.device);
        o.device = 0;
    }
    if (o.subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        o.subsystem = false;
    }
}

uint64_t output_underruns() { return TheOutput().underruns.load(std::memory_order_relaxed); }

}  // namespace snd::detail
