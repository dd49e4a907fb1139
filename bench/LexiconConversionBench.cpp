// Peak memory of the lexicon conversion against the size of the dictionary it reads. A generated gold
// dictionary of the given size (default 63 MiB, just under the size the conversion accepts; words of 6 to
// 14 letters, phonemes of 4 to 12 IPA code points, every tenth entry a part-of-speech object) and a small
// silver one are converted in a child process, whose peak resident memory (getrusage of the child) is
// reported with its ratio to the dictionary's size.
// Usage: lexicon_conversion_bench [MiB]
#include "marlowave/tts/LexiconConversion.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const phonemes[] = {"a", "b", "d", "e", "f", "h", "i", "k", "l", "m", "n", "o", "p", "s", "t", "u",
                                "\u0259", "\u025B", "\u026A", "\u028A", "\u02C8", "\u02CC", "\u0283", "\u03B8", "\u014B"};

std::string word(std::mt19937& random, int letters)
{
    std::string text;
    for (int i = 0; i < letters; ++i)
        text += static_cast<char>('a' + random() % 26);
    return text;
}

std::string pronunciation(std::mt19937& random)
{
    std::string text;
    for (int i = 4 + static_cast<int>(random() % 9); i > 0; --i)
        text += phonemes[random() % std::size(phonemes)];
    return text;
}

void writeDictionary(const fs::path& path, std::uintmax_t bytes)
{
    std::mt19937 random(7);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << '{';
    for (long entry = 0; static_cast<std::uintmax_t>(out.tellp()) + 200 < bytes; ++entry) {
        out << (entry ? ",\"" : "\"") << word(random, 6 + static_cast<int>(random() % 9)) << entry << "\":";
        if (entry % 10 == 0)
            out << "{\"DEFAULT\":\"" << pronunciation(random) << "\",\"VERB\":\"" << pronunciation(random) << "\"}";
        else
            out << '"' << pronunciation(random) << '"';
    }
    out << '}';
}

}

int main(int argc, char** argv)
{
    const std::uintmax_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 63;
    const fs::path folder = fs::temp_directory_path() / ("lexicon-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    writeDictionary(folder / "us_gold.json", mebibytes << 20);
    std::ofstream(folder / "us_silver.json") << R"({"hello": "h\u0259l\u02C8o\u028A"})";
    const std::uintmax_t size = fs::file_size(folder / "us_gold.json");

    const pid_t child = ::fork();
    if (child == 0) {
        const auto failed = marlowave::LexiconConversion::convert((folder / "us_gold.json").string(),
                                                                  (folder / "us_silver.json").string(),
                                                                  (folder / "us_lexicon_cache.json").string());
        if (failed)
            std::fprintf(stderr, "%s\n", failed->message.c_str());
        ::_exit(failed ? 1 : 0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double dictionary = static_cast<double>(size) / (1 << 20);
    const double peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf("dictionary %.1f MiB, cache %.1f MiB, conversion peak %.1f MiB (%.1f x the dictionary), %s\n", dictionary,
                fs::exists(folder / "us_lexicon_cache.json") ? static_cast<double>(fs::file_size(folder / "us_lexicon_cache.json")) / (1 << 20) : 0.0,
                peak, peak / dictionary, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "converted" : "failed");
    fs::remove_all(folder);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
