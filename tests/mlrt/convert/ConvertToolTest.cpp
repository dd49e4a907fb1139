/*
 * Runs the converter tool as a child process on small generated model files and judges it from
 * outside, by exit code, printed text and the files it leaves. The tests write their inputs into a
 * temporary folder and pass the paths to runTool, which quotes nothing itself.
 */
#include "ParakeetTestFile.h"
#include "SileroVadTestFile.h"
#include "TempFolder.h"

#include "mlrt/Model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

struct ToolRun {
    int exitCode;
    std::string output;
};

// Stderr is merged into the output, so error texts can be searched too. The command goes through a
// shell, which is why callers put paths in single quotes. The exit code stays -1 if the pipe
// cannot be opened or the tool is killed by a signal.
ToolRun runTool(const std::string& arguments)
{
    ToolRun run{-1, {}};
    if (FILE* pipe = popen((std::string(MLRT_CONVERT) + " " + arguments + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            run.output += buffer;
        // pclose returns a wait status, not the exit code: an exit with 2 must be unpacked by
        // WEXITSTATUS before it compares equal to 2.
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

TEST(ConvertTool, ConvertsEachPublishedKindIntoItsFolders)
{
    TempFolder folder;
    ASSERT_TRUE(ParakeetTestFile{}.write(folder.file("parakeet.bin")));
    ASSERT_TRUE(SileroVadTestFile{}.write(folder.file("vad.bin")));
    const std::string out = folder.file("models");

    ToolRun parakeet = runTool("parakeet '" + folder.file("parakeet.bin") + "' '" + out + "'");
    EXPECT_EQ(parakeet.exitCode, 0) << parakeet.output;
    for (const char* name : {"Preprocessor.mlmodelc/coremldata.bin", "Encoder.mlmodelc/coremldata.bin", "Decoder.mlmodelc/coremldata.bin",
                             "JointDecision.mlmodelc/coremldata.bin", "parakeet_vocab.json"})
        EXPECT_TRUE(std::filesystem::is_regular_file(out + "/" + name)) << name;

    ToolRun vad = runTool("silero-vad '" + folder.file("vad.bin") + "' '" + out + "'");
    EXPECT_EQ(vad.exitCode, 0) << vad.output;
    mlrt::Result<mlrt::Model> model = mlrt::Model::load(out + "/silero-vad-unified-256ms-v6.0.0.mlmodelc");
    EXPECT_TRUE(model) << model.error().message;
}

TEST(ConvertTool, ExplainsWhatWentWrong)
{
    TempFolder folder;
    ASSERT_TRUE(SileroVadTestFile{}.write(folder.file("vad.bin")));
    // An unknown kind is a usage error, exit code 2, and the message must list the valid kinds; a
    // conversion that fails exits with 1.
    const ToolRun unknown = runTool("vocoder '" + folder.file("vad.bin") + "' '" + folder.file("out") + "'");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("parakeet"), std::string::npos) << unknown.output;
    EXPECT_NE(unknown.output.find("silero-vad"), std::string::npos) << unknown.output;

    const ToolRun mismatched = runTool("parakeet '" + folder.file("vad.bin") + "' '" + folder.file("out") + "'");
    EXPECT_EQ(mismatched.exitCode, 1);
    EXPECT_NE(mismatched.output.find("is not a usable Parakeet model"), std::string::npos) << mismatched.output;

    const ToolRun missing = runTool("silero-vad '" + folder.file("absent.bin") + "' '" + folder.file("out") + "'");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("absent.bin"), std::string::npos) << missing.output;
}

}
