// An account of the test's own: the online-service client started on a fresh temporary folder
// and made the default client (the one the saved data goes through) for as long as it lives. A
// test may change the client's configuration first (its service, its boards).
// SameAccount starts the client on a data root that is already there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shim/online/client.h"
#include "test_folder.h"

namespace gravnor_test {

class TestAccount {
public:
    // `prefix` names the temporary folder; the running test's name is added to it.
    explicit TestAccount(const std::string& prefix, const std::function<void(shim::online::Config&)>& configure = {})
        : root_(FreshTestFolder(prefix)) {
        shim::online::Config config(root_, "player");
        if (configure) configure(config);
        started_ = client_.start(config).ok;
        EXPECT_TRUE(started_) << "the test account did not start in " << root_;
        if (started_) shim::online::set_default_client(client_);
    }
    ~TestAccount() {
        static shim::online::Client idle;
        shim::online::set_default_client(idle);
        client_.stop();
        std::filesystem::remove_all(root_);
    }
    TestAccount(const TestAccount&) = delete;
    TestAccount& operator=(const TestAccount&) = delete;

    bool Started() const { return started_; }
    shim::online::Client& Client() { return client_; }
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
    shim::online::Client client_;
    bool started_ = false;
};

// The online-service client started on a data root that already exists (an account another
// process wrote, or one the test keeps across its games), made the default client for as long
// as it lives.
class SameAccount {
public:
    explicit SameAccount(const std::filesystem::path& root) {
        started_ = client_.start({root, "player"}).ok;
        if (started_) shim::online::set_default_client(client_);
    }
    ~SameAccount() {
        static shim::online::Client idle;
        shim::online::set_default_client(idle);
        client_.stop();
    }
    SameAccount(const SameAccount&) = delete;
    SameAccount& operator=(const SameAccount&) = delete;
    bool Started() const { return started_; }
    shim::online::Client& Client() { return client_; }

private:
    shim::online::Client client_;
    bool started_ = false;
};

}  // namespace gravnor_test
