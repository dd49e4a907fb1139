// A named pipe where a model file belongs is refused at once by every reader, mapped or read whole:
// opening one for reading would otherwise wait for a writer that never comes.
#include "TempFolder.h"

#include "mlrt/MappedFile.h"
#include "mlrt/Model.h"
#include "mlrt/RegularFile.h"
#include "mlrt/kokoro/KokoroAssetConverter.h"
#include "mlrt/kokoro/KokoroGeneratorParameters.h"
#include "mlrt/kokoro/KokoroHyperParameters.h"
#include "mlrt/kokoro/KokoroVoiceFiles.h"
#include "mlrt/torch/TorchCheckpoint.h"
#include "mlrt/whisper/WhisperGgmlFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Reader {
    const char* name;
    // Opens the pipe (or the folder around it) and returns the error message, empty when it opened.
    std::function<std::string(const std::string& pipe)> open;
};

template <typename Opened>
std::string failure(const mlrt::Result<Opened>& opened)
{
    return opened ? std::string() : opened.error().message;
}

std::string failure(const mlrt::Status& status)
{
    return status ? std::string() : status.error().message;
}

const Reader readers[] = {
    {"MappedFile", [](const std::string& pipe) { return failure(mlrt::MappedFile::open(pipe)); }},
    {"WhisperGgmlFile", [](const std::string& pipe) { return failure(mlrt::WhisperGgmlFile::open(pipe)); }},
    {"TorchCheckpoint", [](const std::string& pipe) { return failure(mlrt::TorchCheckpoint::open(pipe)); }},
    {"RegularFileRead", [](const std::string& pipe) { return failure(mlrt::RegularFile::read(pipe, 1 << 20)); }},
    {"KokoroHyperParameters", [](const std::string& pipe) { return failure(mlrt::KokoroHyperParameters::fromConfig(pipe)); }},
    {"KokoroGeneratorParameters", [](const std::string& pipe) { return failure(mlrt::KokoroGeneratorParameters::fromConfig(pipe)); }},
    {"KokoroVocabulary",
     [](const std::string& pipe) {
         return failure(mlrt::KokoroAssetConverter::convertVocabulary(pipe, std::filesystem::path(pipe).parent_path() / "out"));
     }},
    {"KokoroRawVoice", [](const std::string& pipe) { return failure(mlrt::KokoroVoiceFiles::readRaw(pipe)); }},
    {"CompiledModel",
     [](const std::string& pipe) { return failure(mlrt::Model::load(std::filesystem::path(pipe).parent_path().string())); }},
};

class NamedPipeTest : public ::testing::TestWithParam<Reader> {};

}

INSTANTIATE_TEST_SUITE_P(Readers, NamedPipeTest, ::testing::ValuesIn(readers), [](const auto& tested) { return std::string(tested.param.name); });

TEST_P(NamedPipeTest, IsRefusedWithoutWaitingForAWriter)
{
    TempFolder folder;
    const std::filesystem::path model = folder.path() / "Voice.mlmodelc";
    std::filesystem::create_directories(model);
    const std::string pipe = (model / "coremldata.bin").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    auto opened = std::async(std::launch::async, GetParam().open, pipe);
    // Only a reader stuck in open() reaches the ceiling; a writer coming and going then lets it return.
    if (opened.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        FAIL() << "opening the named pipe waited for a writer";
    }
    const std::string message = opened.get();
    EXPECT_NE(message.find("Voice.mlmodelc"), std::string::npos) << "an error naming the file: " << message;
}
