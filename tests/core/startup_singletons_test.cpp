#include "core/startup_singletons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

int g_builds = 0;
int g_failuresLeft = 0;

struct Flaky {
    Flaky() {
        if (g_failuresLeft > 0) {
            --g_failuresLeft;
            throw std::runtime_error("not yet");
        }
        ++g_builds;
    }
};

Flaky& FlakyInstance() {
    static Flaky instance;
    return instance;
}

struct Plain {
    Plain() { ++g_builds; }
};

Plain& PlainInstance() {
    static Plain instance;
    return instance;
}

void EnsurePlain() { PlainInstance(); }

application::StartupSingletonRegistration g_registerPlain(EnsurePlain);
application::StartupSingletonRegistration g_registerPlainAgain(EnsurePlain);

TEST(StartupSingletons, TheListRunsOnceAndASecondRunConstructsNothing) {
    EXPECT_EQ(application::StartupSingletonCount(), 2);
    int before = g_builds;
    application::RunStartupSingletons();
    EXPECT_EQ(g_builds, before + 1);  // the second entry finds the singleton made
    EXPECT_EQ(application::StartupSingletonCount(), 0);
    application::RunStartupSingletons();
    EXPECT_EQ(g_builds, before + 1);
}

TEST(StartupSingletons, AConstructorThatThrowsIsRetriedAtTheNextUse) {
    g_failuresLeft = 1;
    int before = g_builds;
    EXPECT_THROW(FlakyInstance(), std::runtime_error);
    EXPECT_EQ(g_builds, before);
    Flaky& made = FlakyInstance();
    EXPECT_EQ(g_builds, before + 1);
    EXPECT_EQ(&FlakyInstance(), &made);
    EXPECT_EQ(g_builds, before + 1);
}

// Destroyers run at exit in reverse order of construction.
template <char Name>
struct Noisy {
    ~Noisy() { std::fputc(Name, stderr); }
    static Noisy& Instance() {
        static Noisy instance;
        return instance;
    }
};

TEST(StartupSingletons, DestroyersRunInReverseOrderOfConstruction) {
    EXPECT_EXIT(
        {
            Noisy<'b'>::Instance();
            Noisy<'a'>::Instance();
            Noisy<'c'>::Instance();
            std::fputs("exit:", stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "exit:cab");
}

}  // namespace
