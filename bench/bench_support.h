// What several benchmarks share: CPU clocks of threads and of the process, a snapshot of every
// thread's CPU time by kind (the engine's main and render threads, the software rasteriser's
// threads, the rest), percentiles of per-frame times, a frame pace for replays, a data home of the
// benchmark's own, and a plain SDL window with an OpenGL 3.3 core context for the raw loops the
// engine is measured against.
#pragma once

#include <SDL2/SDL.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace bench_support {

inline pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

inline double Seconds(const timespec& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// CPU seconds of one thread of this process, by its kernel id (the kernel's per-thread clock).
inline double ThreadCpuSeconds(pid_t tid) {
    constexpr clockid_t kPerThreadScheduledClock = 6;
    const clockid_t clock = (~static_cast<clockid_t>(tid) << 3) | kPerThreadScheduledClock;
    timespec time{};
    if (clock_gettime(clock, &time) != 0) return 0;
    return Seconds(time);
}

inline double CallingThreadCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return Seconds(time);
}

inline double ProcessCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return Seconds(time);
}

inline double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether a thread's name is one of the software rasteriser's (Mesa's llvmpipe).
inline bool IsRasteriserThread(const std::string& name) { return name.rfind("llvmpipe", 0) == 0; }

// The CPU time of every thread of the process at one moment, by thread id, with its name.
struct CpuSnapshot {
    struct Thread {
        std::string name;
        double seconds = 0;
    };
    std::map<pid_t, Thread> threads;
    double process = 0;
    double wall = 0;

    static CpuSnapshot Take() {
        CpuSnapshot snapshot;
        snapshot.wall = WallSeconds();
        snapshot.process = ProcessCpuSeconds();
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks) return snapshot;
        while (dirent* entry = readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid <= 0) continue;
            std::ifstream comm("/proc/self/task/" + std::string(entry->d_name) + "/comm");
            Thread thread;
            std::getline(comm, thread.name);
            thread.seconds = ThreadCpuSeconds(tid);
            snapshot.threads[tid] = thread;
        }
        closedir(tasks);
        return snapshot;
    }
};

// CPU seconds between two snapshots, by kind of thread: the process's main thread, the render
// thread, the software rasteriser's threads and the rest.
struct CpuByKind {
    double wall = 0, process = 0, main = 0, render = 0, rasteriser = 0, other = 0;

    static CpuByKind Between(const CpuSnapshot& before, const CpuSnapshot& after, pid_t renderThread) {
        CpuByKind f;
        f.wall = after.wall - before.wall;
        f.process = after.process - before.process;
        for (const auto& [tid, thread] : after.threads) {
            auto was = before.threads.find(tid);
            const double used = thread.seconds - (was != before.threads.end() ? was->second.seconds : 0);
            if (tid == getpid())
                f.main += used;
            else if (tid == renderThread)
                f.render += used;
            else if (IsRasteriserThread(thread.name))
                f.rasteriser += used;
            else
                f.other += used;
        }
        return f;
    }

    CpuByKind& operator+=(const CpuByKind& o) {
        wall += o.wall, process += o.process, main += o.main, render += o.render;
        rasteriser += o.rasteriser, other += o.other;
        return *this;
    }
};

// The value below which the given share (0 to 1) of the values lie (nearest rank); 0 when empty.
inline double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = share * static_cast<double>(values.size());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(std::max(0.0, rank - 0.5) + 0.5));
    return values[index];
}

inline double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// Frames at a fixed pace, as the game's loop runs them: Start() sets the first frame's time,
// Wait() sleeps until the next one is due. A replay paced so meets the machine as the game's
// frames do (the rasteriser's threads and the cores idle between frames), not back to back.
class FramePace {
public:
    explicit FramePace(std::chrono::milliseconds period) : period_(period) {}

    void Start() { due_ = std::chrono::steady_clock::now(); }

    void Wait() {
        due_ += period_;
        std::this_thread::sleep_until(due_);
    }

private:
    std::chrono::milliseconds period_;
    std::chrono::steady_clock::time_point due_;
};

// A fresh folder for the game's data home (its account), so that another game on this machine
// does not matter; the caller removes it.
inline std::filesystem::path MakeDataHome(const std::string& benchName) {
    std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("gravnor_" + benchName + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    return home;
}

// A plain SDL window with an OpenGL 3.3 core context, current on the calling thread once opened
// and with no wait for the display's refresh. `seen` is false on SDL's offscreen driver, whose
// window nothing shows.
struct RawGlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool seen = true;

    bool Open(const char* title, int width, int height, bool shown) {
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | (shown ? SDL_WINDOW_SHOWN : 0));
        if (!window) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        context = SDL_GL_CreateContext(window);
        if (!context) return false;
        SDL_GL_SetSwapInterval(0);
        seen = std::string(SDL_GetCurrentVideoDriver()) != "offscreen";
        return true;
    }

    void Close() {
        if (context) {
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        }
        if (window) SDL_DestroyWindow(window);
        context = nullptr;
        window = nullptr;
    }
};

}  // namespace bench_support
