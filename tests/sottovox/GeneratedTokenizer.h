#pragma once

#include "sottovox/BpeTokenizer.h"
#include "sottovox/WhisperTokenizerWrapper.h"

#include "mlrt/whisper/TokenizerJson.h"
#include "mlrt/whisper/WhisperTokens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A multilingual tokenizer written the way the converter writes one: the 256 single bytes, then a few
// merged pieces, then Whisper's special tokens at their ids (51865 in all).
struct GeneratedTokenizer {
    static std::vector<std::string> vocabulary()
    {
        std::vector<std::string> words;
        for (int b = 0; b < 256; ++b)
            words.emplace_back(1, char(b));
        for (const char* piece : {" t", "he", " the", " c", "af", " caf", "\xc3\xa9", " caf\xc3\xa9", "ab", " ab", "Hello", " world"})
            words.emplace_back(piece);
        return words;
    }

    static std::string write(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        const auto tokens = mlrt::WhisperTokens::forVocabulary(51865);
        EXPECT_TRUE(mlrt::TokenizerJson::write(folder + "/tokenizer.json", vocabulary(), tokens, 51865));
        EXPECT_TRUE(mlrt::TokenizerJson::writeConfig(folder + "/tokenizer_config.json"));
        return folder;
    }

    // Written once per test program and removed when it exits.
    static std::string folder()
    {
        struct Written {
            std::string path = write((std::filesystem::temp_directory_path() /
                                      ("sottovox-tokenizer-" + std::to_string(::getpid()))).string());
            ~Written() { std::filesystem::remove_all(path); }
        };
        static const Written made;
        return made.path;
    }

    static std::shared_ptr<const sottovox::BpeTokenizer> bpe()
    {
        static const auto tokenizer = sottovox::BpeTokenizer::load(folder()).value();
        return tokenizer;
    }

    static std::shared_ptr<sottovox::WhisperTokenizerWrapper> wrapper()
    {
        return std::make_shared<sottovox::WhisperTokenizerWrapper>(bpe(), folder());
    }

    // The id of a vocabulary entry by its bytes.
    static int64_t id(const std::string& bytes)
    {
        const auto words = vocabulary();
        return int64_t(std::find(words.begin(), words.end(), bytes) - words.begin());
    }
};
