/*
 * Runs asset downloads against the shared fake hub and checks what lands on disk under HOME, what
 * is logged and which errors come back. One test takes both transfer modes through a fresh
 * download, a skip and a replacement; the other has the hub answer with set statuses, then fetches
 * bytes into memory. Rules stay on the shared hub object, so they are cleared before the fetch
 * that has to succeed.
 */
#include "FakeHub.h"
#include "LogRecorder.h"
#include "ReadFile.h"

#include "marlowave/AssetDownloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace marlowave;
namespace fs = std::filesystem;

TEST(AssetDownloader, FetchesSkipsAndReplacesByMode)
{
    FakeHub& hub = FakeHub::shared();
    hub.addFile("Kestrelin/kokoro-82m-coreml/vocab_index.json", "{\"vocab\":1}");
    const std::string url = hub.url() + "/Kestrelin/kokoro-82m-coreml/resolve/main/vocab_index.json";
    const fs::path destination = fs::path(std::getenv("HOME")) / "assets/kokoro/vocab_index.json";
    const HttpSession session(std::nullopt);
    const AppLogger logger("TtsResourceDownloader");
    for (auto mode : {AssetDownloader::TransferMode::data, AssetDownloader::TransferMode::file}) {
        // Without this the second mode would find the first mode's file, skip the download and log
        // neither message.
        fs::remove_all(destination.parent_path());
        LogRecorder recorder;
        AssetDownloader::Descriptor descriptor{"vocab_index.json", url, destination.string(), true, mode};
        ASSERT_TRUE(AssetDownloader::ensureAsset(descriptor, session, logger));
        EXPECT_EQ(readFile(destination), "{\"vocab\":1}");
        EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"Downloading vocab_index.json…",
                                                                 "Cached vocab_index.json at " + destination.string()}));
        // The text differs from the served bytes, so the next two reads tell a skip from a
        // replacement.
        std::ofstream(destination) << "old";
        ASSERT_TRUE(AssetDownloader::ensureAsset(descriptor, session, logger));
        EXPECT_EQ(readFile(destination), "old");
        descriptor.skipIfExists = false;
        ASSERT_TRUE(AssetDownloader::ensureAsset(descriptor, session, logger));
        EXPECT_EQ(readFile(destination), "{\"vocab\":1}");
        // A single entry means the replacement left no temporary file beside the destination.
        EXPECT_EQ(std::distance(fs::directory_iterator(destination.parent_path()), fs::directory_iterator()), 1);
    }
}

TEST(AssetDownloader, StatusesOutsideTwoHundredsFailAndStoreNothing)
{
    FakeHub& hub = FakeHub::shared();
    const std::string path = "/Kestrelin/kokoro-82m-coreml/resolve/main/voice.bin";
    hub.addFile("Kestrelin/kokoro-82m-coreml/voice.bin", "voice");
    const HttpSession session(std::nullopt);
    const AppLogger logger("TtsResourceDownloader");
    const fs::path destination = fs::path(std::getenv("HOME")) / "voices/voice.bin";
    for (int status : {300, 304, 404}) {
        hub.setRules({{"statuses", {{path, {status}}}}});
        auto failed = AssetDownloader::ensureAsset({"voice.bin", hub.url() + path, destination.string(), false,
                                                    AssetDownloader::TransferMode::file},
                                                   session, logger);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message, "Unexpected response (status " + std::to_string(status) + ") while downloading voice.bin");
        // The parent folder is made even when the download fails, but no partial file may stay in
        // it.
        EXPECT_TRUE(fs::is_directory(destination.parent_path()));
        EXPECT_TRUE(fs::is_empty(destination.parent_path()));
    }
    // A file URL yields no HTTP status, which the error reports as -1.
    auto notHttp = AssetDownloader::fetchData("file:///etc/hostname", "hostname", session, logger);
    ASSERT_FALSE(notHttp);
    EXPECT_EQ(notHttp.error().statusCode, -1);
    hub.setRules({});
    EXPECT_EQ(AssetDownloader::fetchData(hub.url() + path, "voice.bin", session, logger).value(), "voice");
}
