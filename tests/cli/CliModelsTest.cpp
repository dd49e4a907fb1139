// `models`: the app's catalogues listed, a downloaded model deleted, and a download through the app's checks.
#include "CliFixture.h"

#include "FolderHttpServer.h"
#include "TinyWhisperModel.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString rowOf(const QString& listing, const QString& id)
{
    for (const QString& line : listing.split('\n'))
        if (line.section('\t', 1, 1) == id)
            return line;
    return {};
}

TEST_F(CliFixture, ListsEveryCatalogueAndDeletesADownloadedModel)
{
    installTinyWhisperModel();
    const QString file = home.dataHome() + "/Quillmark/data/whisper-cpp-model/ggml-large-v3.ggml";

    const Run listed = cli({"models", "list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(rowOf(listed.out, "whisper_cpp_large_v3"), "whispercpp\twhisper_cpp_large_v3\t3.1 GB\tdownloaded\tWhisper Large V3");
    EXPECT_EQ(rowOf(listed.out, "apple_on_device").section('\t', 3, 3), "downloaded");
    EXPECT_EQ(rowOf(listed.out, "base").section('\t', 0, 0), "sottovox");
    EXPECT_EQ(rowOf(listed.out, "Marlowave_v3").section('\t', 0, 0), "parakeet");

    const Run deleted = cli({"models", "delete", "Whisper Large V3"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(rowOf(cli({"models", "list"}).out, "whisper_cpp_large_v3").section('\t', 3, 3), "not downloaded");

    const Run again = cli({"models", "delete", "whisper_cpp_large_v3"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("the model is not downloaded")) << again.err;
    const Run builtIn = cli({"models", "delete", "apple_on_device"});
    EXPECT_EQ(builtIn.exitCode, 1);
    EXPECT_TRUE(builtIn.err.contains("comes with the system's packages")) << builtIn.err;
}

// A mirror serving a file that is not the published model: the app's digest check refuses it, the command
// says so and nothing is installed.
TEST_F(CliFixture, DownloadGoesThroughTheAppsChecks)
{
    for (const char* name : {"no_proxy", "NO_PROXY"})
        qputenv(name, "*");
    const QString served = folder("mirror/ggerganov/whisper.cpp/resolve/main");
    const Status written = TinyWhisperModel::write(served + "/ggml-large-v3.bin");
    ASSERT_FALSE(written);
    FolderHttpServer server(folder("mirror"));
    ASSERT_TRUE(server.isServing());
    qputenv("SCRIVORA_GGML_BASE_URL", server.url({}).toUtf8());

    const Run run = cli({"models", "download", "whisper_cpp_large_v3"});
    qunsetenv("SCRIVORA_GGML_BASE_URL");

    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(run.err.startsWith("scrivora-cli: models download whisper_cpp_large_v3: ")) << run.err;
    EXPECT_FALSE(QFileInfo::exists(home.dataHome() + "/Quillmark/data/whisper-cpp-model/ggml-large-v3.ggml"));
    EXPECT_EQ(rowOf(cli({"models", "list"}).out, "whisper_cpp_large_v3").section('\t', 3, 3), "not downloaded");
}

} // namespace
