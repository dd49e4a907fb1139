// How ggml's OpenMP workers wait in a program that links mlrt, as the OpenMP runtime itself reports it
// when it starts (OMP_DISPLAY_ENV): a short spin at barriers unless the user chose otherwise.
#include "../sottovox/ChildProcess.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::vector<std::string> environment;
    const char* reported;
    // Started as "LOADER PROGRAM ARGS", where the loader, not the program, is /proc/self/exe.
    bool throughLoader = false;
};

const Case cases[] = {
    {"NothingSet", {}, "GOMP_SPINCOUNT = '10000'"},
    {"UsersPolicyKept", {"OMP_WAIT_POLICY=active"}, "OMP_WAIT_POLICY = 'ACTIVE'"},
    {"UsersSpinKept", {"GOMP_SPINCOUNT=300000"}, "GOMP_SPINCOUNT = '300000'"},
    {"ThroughTheDynamicLoader", {}, "GOMP_SPINCOUNT = '10000'", true},
};

class WorkerWaitPolicyTest : public ::testing::TestWithParam<Case> {};

}

INSTANTIATE_TEST_SUITE_P(Environments, WorkerWaitPolicyTest, ::testing::ValuesIn(cases), [](const auto& tested) { return std::string(tested.param.name); });

TEST_P(WorkerWaitPolicyTest, TheOpenMpRuntimeStartsWithIt)
{
    std::vector<std::string> command{"env", "-u", "OMP_WAIT_POLICY", "-u", "GOMP_SPINCOUNT", "OMP_DISPLAY_ENV=verbose"};
    command.insert(command.end(), GetParam().environment.begin(), GetParam().environment.end());
    if (GetParam().throughLoader)
        command.push_back("/lib64/ld-linux-x86-64.so.2");
    // Arguments that name another program, which the loader would run if it were started again in place of
    // the tool.
    command.insert(command.end(), {MLRT_INSPECT, "/usr/bin/id", "-u"});
    const auto run = ChildProcess::run(command);
    EXPECT_NE(run.output.find(GetParam().reported), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("usage"), std::string::npos) << "the program ran on after setting it: " << run.output;
}
