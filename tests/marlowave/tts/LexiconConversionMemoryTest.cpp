// The lexicon conversion's memory against the size of the dictionary it reads: a whole document tree of
// a large dictionary once took about a hundred times the file.
#include "KokoroFolder.h"
#include "marlowave/tts/LexiconConversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace marlowave;

namespace {

// Words of 6 to 13 letters with IPA pronunciations, every tenth one by part of speech, as published.
void writeDictionary(const std::filesystem::path& path, std::uintmax_t bytes)
{
    const std::string phonemes[] = {"h", "\u0259", "l", "\u02C8", "o\u028A", "\u0279", "\u026A", "d", "\u00E6", "s"};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << '{';
    for (long entry = 0; static_cast<std::uintmax_t>(out.tellp()) + 200 < bytes; ++entry) {
        std::string word(6 + entry % 8, static_cast<char>('a' + entry % 26));
        std::string sound;
        for (long i = 0; i < 4 + entry % 9; ++i)
            sound += phonemes[(entry + i) % std::size(phonemes)];
        out << (entry ? ",\"" : "\"") << word << entry << "\":";
        if (entry % 10 == 0)
            out << "{\"DEFAULT\":\"" << sound << "\",\"VERB\":\"" << sound << "d\"}";
        else
            out << '"' << sound << '"';
    }
    out << '}';
}

long residentKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// How much the conversion's peak resident memory rose above what the process held before it, in KiB,
// measured in a child process so that nothing the test program holds or frees counts; -1 when it failed.
long conversionGrowthKiB(const std::filesystem::path& folder)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const long before = residentKiB();
        const Status failed = LexiconConversion::convert((folder / "us_gold.json").string(), (folder / "us_silver.json").string(),
                                                         (folder / "us_lexicon_cache.json").string());
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long growth = failed ? -1 : usage.ru_maxrss - before;
        const bool sent = ::write(channel[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    long growth = -1;
    if (child < 0 || ::read(channel[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    ::close(channel[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return growth;
}

}

TEST(LexiconConversion, TakesASmallMultipleOfTheDictionarysSize)
{
    const auto folder = std::filesystem::temp_directory_path() / ("lexicon-conversion-memory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    writeDictionary(folder / "us_gold.json", 16u << 20);
    writeText(folder / "us_silver.json", R"({"hello": "h\u0259l\u02C8o\u028A"})");
    const long dictionaryKiB = static_cast<long>(std::filesystem::file_size(folder / "us_gold.json") / 1024);

    const long growth = conversionGrowthKiB(folder);

    ASSERT_GE(growth, 0) << "the conversion failed";
    EXPECT_TRUE(std::filesystem::exists(folder / "us_lexicon_cache.json"));
    EXPECT_LT(growth, 12 * dictionaryKiB) << "peak " << growth / 1024 << " MiB for a dictionary of " << dictionaryKiB / 1024 << " MiB";
    std::filesystem::remove_all(folder);
}
