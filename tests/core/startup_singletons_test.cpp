// The start-up list: each registered function runs once, in registration order, a function may
// register another during the run, a constructor that throws leaves the list to be run again,
// and what the list built is destroyed at exit in reverse order.
#include "core/startup_singletons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

int g_plainBuilds = 0;
int g_flakyBuilds = 0;
int g_failuresLeft = 0;
std::string g_order;

struct Plain {
    Plain() { ++g_plainBuilds; }
};

struct Flaky {
    Flaky() {
        if (g_failuresLeft > 0) {
            --g_failuresLeft;
            throw std::runtime_error("not yet");
        }
        ++g_flakyBuilds;
    }
};

// Writes its name when built and again at its destruction.
template <char Name>
struct Noisy {
    Noisy() { g_order += Name; }
    ~Noisy() { std::fputc(Name, stderr); }
};

template <class T>
T& Instance() {
    static T instance;
    return instance;
}

template <class T>
void Ensure() {
    Instance<T>();
}

// Registers the late singleton while the list runs.
void RegisterLate() {
    static const application::StartupSingletonRegistration late(&Ensure<Noisy<'z'>>);
}

application::StartupSingletonRegistration g_registrations[] = {
    application::StartupSingletonRegistration(&Ensure<Plain>),
    application::StartupSingletonRegistration(&Ensure<Plain>),
    application::StartupSingletonRegistration(&Ensure<Noisy<'b'>>),
    application::StartupSingletonRegistration(&Ensure<Flaky>),
    application::StartupSingletonRegistration(&Ensure<Noisy<'a'>>),
    application::StartupSingletonRegistration(&RegisterLate),
    application::StartupSingletonRegistration(&Ensure<Noisy<'c'>>),
};
constexpr int kRegistered = static_cast<int>(std::size(g_registrations));

// The list runs once a process: a test of a fresh list is skipped once another test ran it (the
// test runner runs each test in a process of its own).
#define SKIP_UNLESS_FRESH_LIST() \
    if (g_plainBuilds != 0 || !g_order.empty()) GTEST_SKIP() << "the list has run in this process already"

TEST(StartupSingletons, TheListRunsOnceInOrderAndASecondRunConstructsNothing) {
    SKIP_UNLESS_FRESH_LIST();
    EXPECT_EQ(application::StartupSingletonCount(), kRegistered);
    application::RunStartupSingletons();
    EXPECT_EQ(g_plainBuilds, 1);  // the second entry finds the singleton made
    EXPECT_EQ(g_flakyBuilds, 1);
    EXPECT_EQ(g_order, "bacz") << "registration order, the late registration at the end of the same pass";
    EXPECT_EQ(application::StartupSingletonCount(), 0);
    application::RunStartupSingletons();
    EXPECT_EQ(g_plainBuilds, 1);
    EXPECT_EQ(g_order, "bacz");
}

TEST(StartupSingletons, AConstructorThatThrowsLeavesTheListToBeRunAgain) {
    SKIP_UNLESS_FRESH_LIST();
    g_failuresLeft = 1;
    EXPECT_THROW(application::RunStartupSingletons(), std::runtime_error);
    EXPECT_EQ(g_flakyBuilds, 0);
    EXPECT_EQ(g_order, "b") << "the run stopped at the throwing constructor";
    EXPECT_EQ(application::StartupSingletonCount(), kRegistered);

    application::RunStartupSingletons();
    EXPECT_EQ(g_flakyBuilds, 1);
    EXPECT_EQ(g_plainBuilds, 1);
    EXPECT_EQ(g_order, "bacz") << "what the first run built is not built again";
    EXPECT_EQ(application::StartupSingletonCount(), 0);
}

TEST(StartupSingletons, WhatTheListBuiltIsDestroyedInReverseOrderAtExit) {
    EXPECT_EXIT(
        {
            application::RunStartupSingletons();
            std::fputs("exit:", stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "exit:zcab");
}

}  // namespace
