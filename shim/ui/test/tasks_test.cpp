// Loading tasks: the threaded runner's worker groups (routing by mask, names, stacks, abandon,
// join on the last reference), a cancel that falls between two tasks of one load, and loads on a
// threaded runner from several threads at once.
#include <gtest/gtest.h>
#include <pthread.h>

#include <dirent.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/png_codec.h"
#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/testing/capture_log.h"
#include "uikit/testing/memory_file_opener.h"
#include "uikit/testing/task_runner.h"

namespace uikit {
namespace {

// On Linux a thread name takes at most 16 bytes with its terminating zero, so this buffer holds
// any name. It starts zeroed, which makes the result an empty string if the call fails.
std::string TaskThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// The attributes are read and destroyed only after pthread_getattr_np has filled them in. On
// failure the size stays 0, which the comparison with kMinWorkerStack then reports.
size_t TaskStackSize() {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

// How many threads of this process carry a name that starts with "uikit-".
int TaskKitThreads() {
    int count = 0;
    // Each entry here is one live thread of the process, so the count covers the workers of every
    // runner alive, not of a single one. A directory that cannot be opened gives -1, which no
    // expected count equals.
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        // A thread may end between the directory read and this open. The stream then fails, the
        // name stays empty and the thread is not counted.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("uikit-", 0) == 0) ++count;
    }
    closedir(tasks);
    return count;
}

// Runs a task of the mask on the runner and answers where it ran.
struct TaskWhere {
    std::thread::id thread;
    std::string name;
    size_t stack = 0;
};
TaskWhere TaskRunAt(TaskRunner& runner, uint32_t mask) {
    TaskWhere where;
    // The task writes into a local of this function through a reference. The wait below must
    // therefore come before the return: it keeps the local alive while the task runs and orders
    // the write before the read.
    Ref<Task> task = make_ref<Task>(mask, [&where] {
        where = {std::this_thread::get_id(), TaskThreadName(), TaskStackSize()};
    });
    runner.submit(task);
    EXPECT_TRUE(task->wait());
    return where;
}

TEST(TaskRunners, ATaskGoesToTheWorkersOfItsMaskElseRunsOnTheSubmittingThread) {
    Ref<TaskRunner> runner = TaskRunner::threaded(0x20000);
    runner->add_workers(kTaskFonts, 1, 0x10000, -1);
    runner->add_workers(kTaskImages, 2, 0, -1);

    const TaskWhere fonts = TaskRunAt(*runner, kTaskFonts);
    EXPECT_EQ(fonts.name, "uikit-fonts");
    EXPECT_GE(fonts.stack, TaskRunner::kMinWorkerStack) << "a smaller stack is raised";
    const TaskWhere images = TaskRunAt(*runner, kTaskImages);
    EXPECT_EQ(images.name, "uikit-images");
    EXPECT_NE(images.thread, std::this_thread::get_id());
    // The wait inside TaskRunAt needs no worker here: the task has already run on this thread
    // during submit.
    EXPECT_EQ(TaskRunAt(*runner, 0x40000).thread, std::this_thread::get_id()) << "no group shares a bit";
    EXPECT_EQ(TaskRunAt(*TaskRunner::inline_runner(), kTaskImages).thread, std::this_thread::get_id());
    // One fonts worker and two images workers; the inline runner and the unmatched mask add no
    // thread.
    EXPECT_EQ(TaskKitThreads(), 3);
}

TEST(TaskRunners, AbandonAllDropsQueuedTasksAndLetsTheRunningOneFinish) {
    Ref<TaskRunner> runner = TaskRunner::threaded(0);
    runner->add_workers(kTaskImages, 1, 0, -1);
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    bool firstRan = false, secondRan = false;
    Ref<Task> first = make_ref<Task>(kTaskImages, [&] {
        started.set_value();
        released.wait();
        firstRan = true;
    });
    Ref<Task> second = make_ref<Task>(kTaskImages, [&] { secondRan = true; });
    runner->submit(first);
    // The only worker must be inside the first task before the second is submitted. Without this
    // wait abandon_all could find the first task still queued and drop it too.
    started.get_future().wait();
    runner->submit(second);

    runner->abandon_all();
    // The first task still blocks the worker at this point, so the waiter can only have been woken
    // by abandon_all. Releasing the worker earlier would let it reach the second task.
    EXPECT_FALSE(second->wait()) << "its waiter wakes";
    EXPECT_EQ(second->state(), Task::State::abandoned);
    EXPECT_FALSE(second->run()) << "an abandoned task never runs";
    release.set_value();
    EXPECT_TRUE(first->wait());
    EXPECT_TRUE(firstRan);
    EXPECT_FALSE(secondRan);
}

TEST(TaskRunners, DroppingTheLastReferenceJoinsTheWorkers) {
    // The counts below are for the whole process, so a worker left over from another test would
    // falsify both the 5 and the final 0.
    ASSERT_EQ(TaskKitThreads(), 0);
    std::vector<int> written(16, 0);  // plain ints: only the join orders them before the reads
    {
        Ref<TaskRunner> runner = TaskRunner::threaded(0);
        runner->add_workers(kTaskFonts, 1, 0, -1);
        runner->add_workers(kTaskImages, 4, 0, -1);
        EXPECT_EQ(TaskKitThreads(), 5);
        std::vector<Ref<Task>> tasks;
        for (size_t i = 0; i < written.size(); ++i) {
            // Even indexes go to the images group and odd ones to the fonts group, eight tasks
            // each. Each task writes its own element, so no two workers touch the same int.
            tasks.push_back(make_ref<Task>(i % 2 ? kTaskFonts : kTaskImages, [&written, i] { written[i] = 1; }));
            runner->submit(tasks.back());
        }
        for (const Ref<Task>& task : tasks) task->wait();
    }
    EXPECT_EQ(TaskKitThreads(), 0);
    EXPECT_EQ(std::count(written.begin(), written.end(), 1), 16);
}

std::string TaskPng() {
    // A single RGBA pixel, which is why the last test expects an image width of 1.
    const uint8_t pixels[] = {1, 2, 3, 4};
    std::vector<uint8_t> bytes;
    vorlin::EncodePng({1, 1, vorlin::PngPixelFormat::kRgba, pixels, {}}, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// One font and two images make a load of three tasks. The image names are resolved beside the
// movie, so "a.png" is read as "ui/a.png".
constexpr const char* kTaskMovie =
    "gfx 1\nstage 8 8\nfont \"Body\" family \"DejaVu Sans\"\n"
    "image a file \"a.png\"\nimage b file \"b.png\"\nexport a \"A\"\nexport b \"B\"\n"
    "script\nfunction f() end\n";

TEST(LoaderTasks, ACancelBetweenTwoTasksOfOneLoadAnswersNullAndSaysSo) {
    auto opener = make_ref<testing::MemoryFileOpener>();
    opener->put("ui/two.gfx", kTaskMovie);
    opener->put("ui/a.png", TaskPng());
    opener->put("ui/b.png", TaskPng());
    auto log = make_ref<testing::CaptureLog>();
    auto runner = make_ref<testing::ManualTaskRunner>();
    Loader loader(opener);
    loader.set_slot(Slot::log, log);
    loader.set_slot(Slot::png, make_png_decoder());
    loader.set_slot(Slot::task_runner, runner);

    // The whole load with every task run: the fonts task, then one per image.
    Ref<MovieDef> whole;
    // create_movie blocks until its tasks are done, and the manual runner runs them only when
    // told. The load therefore needs its own thread while this one drives the runner.
    std::thread loading([&] { whole = loader.create_movie("ui/two.gfx", 0); });
    runner->wait_queued(3);
    EXPECT_EQ(runner->run_all(), 3);
    loading.join();
    ASSERT_TRUE(whole) << log->text();
    EXPECT_TRUE(whole->find_export("B")->image());

    // Starting from the good definition makes the later null a real answer of the second load, not
    // a variable that was never assigned.
    Ref<MovieDef> cancelled = whole;
    std::thread again([&] { cancelled = loader.create_movie("ui/two.gfx", 0); });
    runner->wait_queued(3);
    // Taken once all three tasks are queued, when the movie file itself has been opened. The
    // difference at the end therefore counts image files alone: 1 for image a.
    const int opensBefore = opener->opens();
    ASSERT_TRUE(runner->run_one());  // fonts
    ASSERT_TRUE(runner->run_one());  // image a
    loader.cancel_loading();
    again.join();
    EXPECT_FALSE(cancelled);
    // The whole log is compared, so this also shows that the first load logged nothing.
    EXPECT_EQ(log->text(), "Error: load cancelled (ui/two.gfx)\n");
    EXPECT_EQ(opener->opens() - opensBefore, 1) << "image b was never opened";
    EXPECT_EQ(runner->queued(), 0u);
}

TEST(LoaderTasks, LoadsFromSeveralThreadsAtOnceOnAThreadedRunner) {
    auto opener = make_ref<testing::MemoryFileOpener>();
    opener->put("ui/two.gfx", kTaskMovie);
    opener->put("ui/a.png", TaskPng());
    opener->put("ui/b.png", TaskPng());
    auto log = make_ref<testing::CaptureLog>();
    Loader loader(opener);
    loader.set_slot(Slot::log, log);
    loader.set_slot(Slot::png, make_png_decoder());
    Ref<TaskRunner> runner = TaskRunner::threaded(0);
    runner->add_workers(kTaskFonts, 1, 0, -1);
    runner->add_workers(kTaskImages, 4, 0, -1);
    loader.set_slot(Slot::task_runner, runner);
    runner = nullptr;  // the slot holds it

    std::vector<Ref<MovieDef>> movies(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < movies.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. The vector already
        // has its full size, so each thread can assign its own element without moving the others.
        // Loads 1 and 3 pass kLoadShare, 0 and 2 pass no flag.
        threads.emplace_back(
            [&, i] { movies[i] = loader.create_movie("ui/two.gfx", i % 2 ? uint32_t{kLoadShare} : 0u); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const Ref<MovieDef>& movie : movies) {
        ASSERT_TRUE(movie) << log->text();
        ASSERT_TRUE(movie->find_export("A")->image());
        EXPECT_EQ(movie->find_export("A")->image()->width(), 1);
    }
    EXPECT_EQ(log->text(), "");
    // Definitions keep no task runner, so clearing the slot lets its last reference go.
    loader.set_slot(Slot::task_runner, nullptr);
    // The slot held the last reference, so clearing it has joined all five workers by now.
    EXPECT_EQ(TaskKitThreads(), 0);
}

}  // namespace
}  // namespace uikit
