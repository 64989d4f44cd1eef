// Loads through the program's data-file opener: the sound kit's stream manager reads the files of
// a scratch data folder, and the cache's IO threads de-scramble and load them.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "assets/file_contents.h"
#include "assets/file_loaders.h"
#include "assets/pcs_file_data.h"
#include "data_device_fixture.h"
#include "test_folder.h"
#include "pcs/pcs_writer.h"
#include "assets/data_files.h"

namespace {

namespace fs = std::filesystem;
using application::FileContentsBase;
using application::FileLoadState;
using application::IOThread;

// Each test runs on its own folder, stream device, queue and cache with live IO threads, so a load
// passes through the same stages as in the program.
class DataFileLoads : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = gravnor_test::FreshTestFolder("gravnor_loads");
        fs::create_directories(root_ / "script");
        // Start uses ASSERT macros, which on failure return only from Start itself. The wrapper
        // makes SetUp return too, so no IO thread starts on a device that failed.
        ASSERT_NO_FATAL_FAILURE(device_.Start(root_));
        application::StartIOThreads(threads_);
    }
    void TearDown() override {
        // The order matters: the queue stops first so that the threads can finish and be joined,
        // the device stops once no thread can still read through it, and the folder goes last.
        queue_.Stop();
        for (IOThread& thread : threads_) thread.Join();
        device_.Stop();
        fs::remove_all(root_);
    }

    void Store(const std::string& name, std::string bytes) {
        // Binary mode keeps scrambled bytes from newline translation. The temporary stream closes
        // at the end of the statement, so the file is written out before a load asks for it.
        std::ofstream(root_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Loads to the end and takes the contents; null when the load failed.
    vorlin::VrRefCountablePtr<FileContentsBase> Load(const std::string& path,
                                                     std::unique_ptr<application::FileLoaderBase> loader) {
        FileLoadState state = cache_.Request(path, std::move(loader));
        while (state.GetStatus() == application::kLoadQueued || state.GetStatus() == application::kLoadLoading) {
            std::this_thread::yield();
        }
        vorlin::VrRefCountablePtr<FileContentsBase> contents;
        cache_.TakeContents(contents, state);
        return contents;
    }

    fs::path root_;
    assets_test::DataDevice device_;
    application::IOJobQueue queue_;
    // The cache and the threads are built on queue_, so it is declared above them: constructed
    // before both and destroyed after both.
    application::FileContentsCache cache_{queue_};
    std::array<IOThread, IOThread::kCount> threads_{IOThread(queue_), IOThread(queue_), IOThread(queue_),
                                                    IOThread(queue_)};
};

TEST_F(DataFileLoads, ScriptsArriveDescrambledAndContainersParsed) {
    // Before the opener is installed a load fails; it is not remembered once one is.
    EXPECT_FALSE(Load("script/a.lua", std::make_unique<application::FileData::Loader>()));
    cache_.SetFileOpener(application::GFxFileOpenerAkStream::Create(48));

    std::string script(70000, '\0');
    // The cast keeps the low byte: i = 20 gives 260, stored as 4. As 13 is odd, the pattern
    // repeats only every 256 bytes, so swapped or shifted bytes show up in the comparison.
    for (size_t i = 0; i < script.size(); ++i) script[i] = static_cast<char>(i * 13);
    std::string stored = script;
    // Only the copy is masked, in place; script stays plain as the text the loader must give back.
    application::ApplyDataFileMask(application::kLuaMask, reinterpret_cast<uint8_t*>(stored.data()), stored.size());
    Store("script/a.lua", stored);
    auto contents = Load("script/a.lua", std::make_unique<application::FileData::Loader>());
    ASSERT_TRUE(contents);
    // The cache hands out the base type. The cast holds because the request above used FileData's
    // own loader.
    const auto& bytes = static_cast<application::FileData*>(contents.Get())->Bytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), script);

    application::pcs_tools::ContainerSpec spec;
    spec.textures.push_back({application::pcs_format::kFourCcL8, true, 4, 1, {std::string(256, 'p')}});
    spec.images.push_back({"NORMAL", {{0, 0, 16, 16, 0, 0}}});
    Store("a.pcs", application::pcs_tools::WriteContainer(spec));
    auto pcs = Load("a.pcs", std::make_unique<application::PCSFileData::DeferredTextureLoader>());
    ASSERT_TRUE(pcs);
    EXPECT_EQ(static_cast<application::PCSFileData*>(pcs.Get())->Images().images.size(), 1u);
    EXPECT_FALSE(Load("missing.pcs", std::make_unique<application::PCSFileData::DeferredTextureLoader>()));
}

}  // namespace
