// ggml's CPU backend chosen at run time from the variants built beside libggml: the best this processor
// runs, the one SCRIVORA_GGML_CPU names, and a readable reason when none can load.
#include "mlrt/CpuBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

bool has(const mlrt::CpuBackend& backend, const std::string& feature)
{
    return std::ranges::find(backend.features(), feature) != backend.features().end();
}

// Runs in a fresh process (the threadsafe death-test style re-executes the program), since the
// backend is loaded once per process: reports what loaded on standard error and exits 0, or 1 with
// the reason, or 2 when the variant has a feature its level lacks.
[[noreturn]] void loadWithLevel(const char* level, const char* lacking = "")
{
    setenv(mlrt::CpuBackend::levelVariable, level, 1);
    const auto& loaded = mlrt::CpuBackend::load();
    std::fprintf(stderr, "%s\n", loaded ? ("loaded " + loaded.value().summary()).c_str() : loaded.error().message.c_str());
    if (loaded && has(loaded.value(), lacking))
        std::exit(2);
    std::exit(loaded ? 0 : 1);
}

// The folder tests choose the best variant, whatever level the run forces on the rest.
class NoForcedLevel {
public:
    NoForcedLevel()
    {
        if (const char* level = std::getenv(mlrt::CpuBackend::levelVariable))
            m_saved = level;
        unsetenv(mlrt::CpuBackend::levelVariable);
    }
    ~NoForcedLevel()
    {
        if (!m_saved.empty())
            setenv(mlrt::CpuBackend::levelVariable, m_saved.c_str(), 1);
    }

private:
    std::string m_saved;
};

std::filesystem::path scratchFolder(const char* name)
{
    const auto folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}

TEST(CpuBackendTest, LoadsTheBestVariantThisProcessorRuns)
{
    const auto& loaded = mlrt::CpuBackend::load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    const mlrt::CpuBackend& backend = loaded.value();
    EXPECT_FALSE(backend.level().empty());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(backend.folder()) / ("libggml-cpu-" + backend.level() + ".so")));
    EXPECT_EQ(backend.summary().rfind(backend.level() + " (", 0), 0u) << backend.summary();
    __builtin_cpu_init();
    if (!std::getenv(mlrt::CpuBackend::levelVariable)) {
        EXPECT_EQ(has(backend, "AVX2"), bool(__builtin_cpu_supports("avx2"))) << backend.summary();
        EXPECT_EQ(has(backend, "AVX512"), bool(__builtin_cpu_supports("avx512f"))) << backend.summary();
    }
    ggml_backend_t computing = backend.create(2);
    ASSERT_NE(computing, nullptr);
    EXPECT_STREQ(ggml_backend_name(computing), "CPU");
    ggml_backend_free(computing);
}

TEST(CpuBackendDeathTest, TheNamedLevelIsLoaded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadWithLevel("haswell", "AVX512"), ::testing::ExitedWithCode(0), "loaded haswell \\(.*AVX2");
    EXPECT_EXIT(loadWithLevel("x64", "AVX"), ::testing::ExitedWithCode(0), "loaded x64 \\(");
}

TEST(CpuBackendDeathTest, AnUnknownLevelIsNamedWithTheOnesThereAre)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadWithLevel("pentium"), ::testing::ExitedWithCode(1),
                "SCRIVORA_GGML_CPU=pentium, but .* has no libggml-cpu-pentium.so \\(it has: .*haswell");
}

TEST(CpuBackendTest, AFolderWithoutVariantsSaysWhatIsMissing)
{
    const NoForcedLevel bestVariant;
    const auto folder = scratchFolder("mlrt-cpu-backend-empty");
    const auto loaded = mlrt::CpuBackend::loadFrom(folder.string());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, mlrt::Error::Code::backendUnavailable);
    EXPECT_NE(loaded.error().message.find("libggml-cpu-<level>.so"), std::string::npos) << loaded.error().message;
    EXPECT_NE(loaded.error().message.find(folder.string()), std::string::npos) << loaded.error().message;
    EXPECT_NE(loaded.error().message.find("found: none"), std::string::npos) << loaded.error().message;
    std::filesystem::remove_all(folder);
}

TEST(CpuBackendTest, AVariantThatCannotBeOpenedIsNamedWithItsReason)
{
    const NoForcedLevel bestVariant;
    const auto folder = scratchFolder("mlrt-cpu-backend-broken");
    std::ofstream(folder / "libggml-cpu-broken.so") << "not a shared library";
    const auto loaded = mlrt::CpuBackend::loadFrom(folder.string());
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find("found: broken ("), std::string::npos) << loaded.error().message;
    std::filesystem::remove_all(folder);
}
