// Voice packs converted into the synthesiser's voice files, checked on the real Kokoro voices.
#include "../ReadFile.h"
#include "KokoroFolder.h"
#include "mlrt/kokoro/KokoroAssetConverter.h"
#include "mlrt/kokoro/KokoroVoiceFiles.h"
#include "marlowave/tts/KokoroSynthesizer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace marlowave;

// Converts voice packs and checks that the numbers survive: a raw pack goes through the converter
// to a JSON voice file, and the synthesiser's lookup must give back the pack's rows bit for bit.
// Packs saved by torch must read the same as raw ones, and malformed packs, names and vocabularies
// must be refused. The tests work in temporary folders, but the first also puts a voice into the
// synthesiser's own cache folder, where the lookup finds it.
TEST(VoiceConversion, RealVoicePacksRoundTripRowByTokenCount)
{
    const std::filesystem::path source = KOKORO_VOICES_DIR;
    if (!std::filesystem::exists(source / "am_michael.bin"))
        GTEST_SKIP() << "no voice packs in " << source << "; scripts/fetch-kokoro-voices fetches them";
    const auto work = std::filesystem::temp_directory_path() / "kokoro-voice-conversion";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "in/voices");
    std::filesystem::copy_file(source / "am_michael.bin", work / "in/voices/am_michael.bin");
    writeText(work / "in/config.json", R"({"vocab":{"a":43,"\u0259":83},"n_token":178})");
    // This Status is true on success, unlike the one the lexicon conversion returns.
    const mlrt::Status converted = mlrt::KokoroAssetConverter::convert((work / "in").string(), (work / "out").string());
    ASSERT_TRUE(converted) << converted.error().message;

    const auto raw = mlrt::KokoroVoiceFiles::readRaw((source / "am_michael.bin").string()).value();
    const auto voices = std::filesystem::path(TtsModels::cacheDirectoryURL().value()) / "Models/kokoro/voices";
    std::filesystem::create_directories(voices);
    // Overwriting is needed because the cache folder is not cleared here, and a plain copy fails
    // if the voice is already there.
    std::filesystem::copy_file(work / "out/voices/am_michael.json", voices / "am_michael.json",
                               std::filesystem::copy_options::overwrite_existing);
    // A model input of n ids (two of them padding) takes row n - 3 of the pack.
    for (int ids : {3, 4, 50, 200, 512}) {
        const auto data = KokoroSynthesizer::voiceEmbedding("am_michael", ids, 256);
        ASSERT_TRUE(data) << data.error().message;
        const float* row = raw.data() + static_cast<std::ptrdiff_t>(ids - 3) * 256;
        // Comparing bytes and not nearby values shows that writing the floats as text and reading
        // them back loses nothing.
        EXPECT_EQ(std::memcmp(data.value().vector.data(), row, 256 * sizeof(float)), 0) << ids;
    }
    // Past the last row the last one serves.
    EXPECT_EQ(KokoroSynthesizer::voiceEmbedding("am_michael", 600, 256).value().vector,
              std::vector<float>(raw.end() - 256, raw.end()));
    // Only the vocabulary is carried over, without n_token, and the escaped schwa comes out as
    // plain UTF-8.
    EXPECT_EQ(readFile(work / "out/vocab_index.json"), R"({"vocab":{"a":43,"ə":83}})");
    std::filesystem::remove_all(work);
}

TEST(VoiceConversion, RefusesMalformedPacksAndVocabularies)
{
    const auto work = std::filesystem::temp_directory_path() / "kokoro-voice-refusals";
    std::filesystem::remove_all(work);
    // 1024 bytes are 256 floats, a single row where a pack has 510.
    writeText(work / "voices/short.bin", std::string(1024, '\0'));
    const mlrt::Status shortPack = mlrt::KokoroAssetConverter::convertVoices((work / "voices").string(), (work / "out").string());
    ASSERT_FALSE(shortPack);
    EXPECT_NE(shortPack.error().message.find("not a Kokoro voice pack"), std::string::npos);
    // Left in place, the short pack would make the next conversion fail too and hide whether the
    // name is checked.
    std::filesystem::remove(work / "voices/short.bin");
    // The size is that of a full pack, 510 rows of 256 four-byte floats, so the space in the name
    // is what remains to be refused.
    writeText(work / "voices/bad name.bin", std::string(510 * 256 * 4, '\0'));
    EXPECT_FALSE(mlrt::KokoroAssetConverter::convertVoices((work / "voices").string(), (work / "out").string()));
    // The converter is stricter than the vocabulary's own parser: an id given as a string is
    // refused here, not skipped.
    for (const char* config : {R"({"vocab":{"a":-1}})", R"({"vocab":{"a":"1"}})", R"({"other":1})", "{"}) {
        writeText(work / "config.json", config);
        EXPECT_FALSE(mlrt::KokoroAssetConverter::convertVocabulary((work / "config.json").string(), (work / "out").string())) << config;
    }
    std::filesystem::remove_all(work);
}

TEST(VoiceConversion, TorchSavedPacksConvertLikeRawOnes)
{
    const auto work = std::filesystem::temp_directory_path() / "kokoro-voice-torch";
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work / "voices");
    // The pack as upstream saves it, [510, 1, 256], and the same values raw.
    const std::string script =
        "import sys, torch\n"
        "torch.manual_seed(3)\n"
        "pack = torch.randn(510, 1, 256)\n"
        "torch.save(pack, sys.argv[1] + '/voices/zz_torch.pt')\n"
        "open(sys.argv[1] + '/raw.bin', 'wb').write(pack.numpy().astype('<f4').tobytes())\n";
    writeText(work / "make.py", script);
    // Needs python3 with torch and numpy installed; without them the script exits with an error
    // and the test fails rather than skips.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (work / "make.py").string() + " " + work.string()).c_str()), 0);
    const mlrt::Status converted = mlrt::KokoroAssetConverter::convertVoices((work / "voices").string(), (work / "out").string());
    ASSERT_TRUE(converted) << converted.error().message;
    const auto fromTorch = mlrt::KokoroVoiceFiles::readTensor((work / "voices/zz_torch.pt").string()).value();
    EXPECT_EQ(fromTorch, mlrt::KokoroVoiceFiles::readRaw((work / "raw.bin").string()).value());
    // Where keys are sorted as text, "10" can come first only if there is no "0" or "1", which
    // fits token counts that start at 3.
    EXPECT_EQ(readFile(work / "out/voices/zz_torch.json").substr(0, 6), "{\"10\":");
    std::filesystem::remove_all(work);
}
