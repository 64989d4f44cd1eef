#include <gtest/gtest.h>

#include "uikit/loader.h"
#include "uikit/translator.h"

namespace uikit {
namespace {

class CountingRunner final : public TaskRunner {
public:
    void abandon_all() override { ++abandons; }
    int abandons = 0;
};

class NullOpener final : public FileOpener {
public:
    Ref<File> open(const char*) override { return {}; }
};

class NullLog final : public Log {
public:
    void message(uint32_t, const char*, va_list) override {}
};

class NullTranslator final : public Translator {
public:
    bool translate(std::u16string&, std::u16string_view) override { return false; }
};

TEST(LoaderSlots, TakeOnlyObjectsOfTheirType) {
    Loader loader;
    const Ref<Object> opener = make_ref<NullOpener>();
    const Ref<Object> runner = TaskRunner::inline_runner();
    const Ref<Object> log = make_ref<NullLog>();
    const Ref<Object> translator = make_ref<NullTranslator>();
    const struct {
        Slot slot;
        Object* object;
        bool taken;
    } kCases[] = {
        {Slot::file_opener, opener.get(), true},
        {Slot::file_opener, runner.get(), false},
        {Slot::task_runner, runner.get(), true},
        {Slot::task_runner, log.get(), false},
        {Slot::log, log.get(), true},
        {Slot::translator, translator.get(), true},
        {Slot::translator, log.get(), false},
        {Slot::render, log.get(), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.slot));
        const Ref<Object> before = loader.get_slot(c.slot);
        EXPECT_EQ(loader.set_slot(c.slot, Ref<Object>::retain(c.object)), c.taken);
        EXPECT_EQ(loader.get_slot(c.slot).get(), c.taken ? c.object : before.get());
    }
    EXPECT_TRUE(loader.set_slot(Slot::file_opener, nullptr));
    EXPECT_FALSE(loader.get_slot(Slot::file_opener));
    EXPECT_EQ(opener->ref_count(), 1u);  // the cleared slot let it go
}

TEST(LoaderSlots, CancelLoadingAbandonsOnTheInstalledRunnerOnly) {
    Loader loader(make_ref<NullOpener>());
    EXPECT_TRUE(loader.get<FileOpener>(Slot::file_opener));
    loader.cancel_loading();  // no runner: nothing to abandon

    Ref<CountingRunner> runner = make_ref<CountingRunner>();
    ASSERT_TRUE(loader.set_slot(Slot::task_runner, runner));
    loader.cancel_loading();
    EXPECT_EQ(runner->abandons, 1);
    ASSERT_TRUE(loader.set_slot(Slot::task_runner, nullptr));
    loader.cancel_loading();
    EXPECT_EQ(runner->abandons, 1);
}

}  // namespace
}  // namespace uikit
