// The OpenGL calls that draw the engine's frames, kept as they are made and replayed into another
// context with no engine around them. The benchmark program defines the OpenGL entry points the
// graphics stand-in calls (and SDL's swap): each runs the driver's own and keeps the call with its
// data (texels, vertices, constants, shader text) in a stream; queries pass straight through.
// Replaying makes the same objects under names of the replaying context, binds the same targets
// and issues the same draws; each kept present ends a frame there.
#pragma once

#include <SDL2/SDL.h>

#include "bench_support.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gl_capture {

// The calls kept since the last take: op words, their arguments and data.
using Stream = std::vector<uint32_t>;

// Calls are kept from this moment on (none before, so it is turned on before the engine's context
// is made); answers the calls kept since the last take, and keeps on. Keeping never copies what
// it kept before, and finds its room made and touched for the `framesToCome` frames to the next
// take (frames as large as those taken); taking copies, so take between measured spans.
void StartKeeping();
Stream TakeKept(int framesToCome);
// Calls are no longer kept until keeping starts again; those kept stay for the next take.
void StopKeeping();

// Called right after each of the engine's presents, on the presenting thread.
void SetPresentObserver(std::function<void()> observer);

// Replays streams into the context current on the calling thread, one after another, in order.
class Replayer {
public:
    // `window`: where a kept present is presented; `presented` is called after each.
    Replayer(SDL_Window* window, std::function<void()> presented);
    ~Replayer();
    Replayer(const Replayer&) = delete;
    Replayer& operator=(const Replayer&) = delete;

    void Replay(const Stream& stream);
    // Draws replayed so far.
    uint64_t Draws() const { return draws_; }

    struct Names;

private:
    SDL_Window* window_;
    std::function<void()> presented_;
    std::unique_ptr<Names> names_;
    uint64_t draws_ = 0;
};

// A replay beside the engine, on its render thread: a window and context of its own, made there
// once; each replay makes it current, finishes the driver's work and gives the engine's context
// back.
class SideReplay {
public:
    SideReplay() = default;
    // Closes the window and context; the context current before stays current.
    ~SideReplay();
    SideReplay(const SideReplay&) = delete;
    SideReplay& operator=(const SideReplay&) = delete;

    // Makes the window and context; false, with `error` said, when none can be made.
    // `presented` is called after each kept present replayed.
    bool Open(int width, int height, std::function<void()> presented, std::string& error);
    void Replay(const Stream& stream);
    // Draws replayed so far.
    uint64_t Draws() const { return replayer_ ? replayer_->Draws() : 0; }

private:
    bench_support::RawGlWindow window_;
    std::unique_ptr<Replayer> replayer_;
};

}  // namespace gl_capture
