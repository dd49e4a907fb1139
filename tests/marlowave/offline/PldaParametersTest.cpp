/*
 * Checks how the PLDA variances are read from plda-parameters.json: the base64 decoding, the error
 * messages, which of two places wins, and the refusal of special files. The fixture makes a models
 * folder before a test and deletes it afterwards; the tests put a file there and call loadPLDAPsi
 * on the folder. The loader returns either the numbers as doubles or a failure whose description
 * gives the reason.
 */
#include "marlowave/offline/OfflineDiarizerModels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

class PldaParameters : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder / "speaker-diarization-coreml"); }
    void TearDown() override { fs::remove_all(folder); }

    // The temporary stream closes at the end of the statement, so the text has been written out
    // before the loader runs.
    void write(const fs::path& relative, const std::string& text) { std::ofstream(folder / relative) << text; }
    // Inserts the text unescaped, so a backslash and n in it become a line break when the JSON is
    // parsed.
    static std::string file(const std::string& base64) { return R"({"tensors":{"psi":{"data_base64":")" + base64 + R"("}}})"; }

    fs::path folder = fs::path(std::getenv("HOME")) / "plda";
};

}

TEST_F(PldaParameters, VariancesAreLittleEndianFloatsInBase64)
{
    struct Case {
        std::string base64;
        std::vector<double> values;
    };
    // 1.0f is 00 00 80 3f; 2.0f is 00 00 00 40.
    const Case cases[] = {
        {"AACAPw==", {1.0}},
        {"AACAPwAA", {1.0}},           // a tail of two bytes is ignored
        {"AACA\\nPwAAAEA=", {1.0, 2.0}}, // a line break inside is skipped
    };
    for (const Case& c : cases) {
        write("plda-parameters.json", file(c.base64));
        auto psi = OfflineDiarizerModels::loadPLDAPsi(folder.string());
        ASSERT_TRUE(psi) << psi.failure().description();
        EXPECT_EQ(psi.value(), c.values) << c.base64;
    }
}

TEST_F(PldaParameters, UnusableFilesAreRefusedWithTheirReason)
{
    struct Case {
        std::string text;
        std::string message;
    };
    // In order: three bytes, too few for one four-byte float; psi outside tensors; a number where
    // text belongs; and a lone character, whose six bits cannot make a byte.
    const Case cases[] = {
        {file("AACA"), "Processing failed: PLDA psi tensor is empty"},
        {R"({"psi":{"data_base64":"AACAPw=="}})", "Processing failed: Failed to decode PLDA psi parameters"},
        {R"({"tensors":{"psi":{"data_base64":7}}})", "Processing failed: Failed to decode PLDA psi parameters"},
        {file("A"), "Processing failed: Failed to decode PLDA psi parameters"},
    };
    for (const Case& c : cases) {
        write("plda-parameters.json", c.text);
        auto psi = OfflineDiarizerModels::loadPLDAPsi(folder.string());
        ASSERT_FALSE(psi);
        EXPECT_EQ(psi.failure().description(), c.message);
    }
    fs::remove(folder / "plda-parameters.json");
    auto missing = OfflineDiarizerModels::loadPLDAPsi(folder.string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().description(), "Processing failed: PLDA parameters file not found in " + folder.string());
}

TEST_F(PldaParameters, TheFileBesideTheRepositoryWinsOverTheOneInside)
{
    write("speaker-diarization-coreml/plda-parameters.json", file("AAAAQA=="));
    auto inside = OfflineDiarizerModels::loadPLDAPsi(folder.string());
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside.value(), std::vector<double>{2.0});
    // The inner file stays in place, so reading 1.0 now shows that the outer one is preferred.
    write("plda-parameters.json", file("AACAPw=="));
    auto beside = OfflineDiarizerModels::loadPLDAPsi(folder.string());
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside.value(), std::vector<double>{1.0});
}

// A named pipe once blocked the offline diariser for ever, and a link to a device fed it without end:
// the file is refused at once, naming it and why.
TEST_F(PldaParameters, WhatIsNotARegularReadableFileIsRefusedAtOnce)
{
    const fs::path path = folder / "plda-parameters.json";
    const struct {
        const char* name;
        std::function<void()> make;
        // /proc/self/mem passes for a regular file, so it gets beyond the type check and fails on
        // reading, hence its different reason.
        const char* reason;
    } cases[] = {
        {"named pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, " is not a regular file"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, " is not a regular file"},
        {"link to /proc/self/mem", [&] { fs::create_symlink("/proc/self/mem", path); }, ": Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself, not its target, and does nothing on the first pass, when there is
        // no file yet.
        fs::remove(path);
        c.make();
        // Only a reader stuck on the file reaches the ceiling; it is then left behind on its own thread.
        auto answer = std::make_shared<std::promise<std::string>>();
        std::future<std::string> loaded = answer->get_future();
        // The lambda owns copies of the promise pointer and the folder name, so a thread left
        // behind touches nothing that the ended test has destroyed.
        std::thread([answer, where = folder.string()] {
            const auto psi = OfflineDiarizerModels::loadPLDAPsi(where);
            // A load that wrongly succeeds answers "read", which then fails the search for the
            // path below.
            answer->set_value(psi ? "read" : psi.failure().description());
        }).detach();
        ASSERT_EQ(loaded.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "the read never ended";
        const std::string said = loaded.get();
        EXPECT_NE(said.find(path.string() + c.reason), std::string::npos) << said;
    }
}
