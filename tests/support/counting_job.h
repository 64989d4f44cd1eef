// An IO job that counts its runs: stands for a load in tests of the IO queue's users.
#pragma once

#include "core/io_job_queue.h"

namespace gravnor_test {

class CountingJob final : public application::IOJobBase {
public:
    explicit CountingJob(int* runs) : runs_(runs) {}
    void Run() override { ++*runs_; }

private:
    int* runs_;
};

}  // namespace gravnor_test
