/*
 * Reads a JSON lexicon file into two word maps and hands out copies of them. ensureLoaded holds
 * m_loadMutex across its check and the load, so a second caller waits and then sees the outcome of
 * the first. loadCache parses into local maps and takes m_mutex only to swap or clear the members,
 * so readers don't wait for the parsing. Where both locks are held, m_loadMutex is taken first.
 */
#include "LexiconCache.h"

#include "CappedFile.h"
#include "TTSError.h"
#include "UnicodeText.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

namespace marlowave {
namespace {

const AppLogger& logger()
{
    static const AppLogger instance("KokoroSynthesizer");
    return instance;
}

Error unloadable(const std::string& path, const std::string& reason)
{
    return Error{Error::Kind::fileReadCorruptFile, "Could not load the lexicon cache " + path + ": " + reason, 0, path};
}

// A word map of the file, only the allowed tokens kept; throws when the value is not word → string list.
LexiconCache::WordMap filteredMap(const nlohmann::json& object, const std::set<std::string>& allowed)
{
    if (!object.is_object())
        throw std::runtime_error("expected an object of string arrays");
    LexiconCache::WordMap map;
    for (const auto& [word, tokens] : object.items()) {
        if (!tokens.is_array())
            throw std::runtime_error("expected an array of strings for \"" + word + "\"");
        // The entry is made before filtering, so a word stays even when none of its tokens are
        // allowed. With only "k" allowed, ["k", "x"] becomes ["k"] and ["x"] becomes an empty
        // list.
        std::vector<std::string>& kept = map[word];
        for (const auto& token : tokens) {
            if (!token.is_string())
                throw std::runtime_error("expected an array of strings for \"" + word + "\"");
            if (allowed.count(token.get_ref<const std::string&>()))
                kept.push_back(token.get<std::string>());
        }
    }
    return map;
}

}

LexiconCache& LexiconCache::shared()
{
    static LexiconCache instance;
    return instance;
}

Status LexiconCache::ensureLoaded(const std::string& directory, const std::set<std::string>& allowedTokens)
{
    std::lock_guard serial(m_loadMutex);
    {
        std::lock_guard lock(m_mutex);
        // An early return doesn't look at allowedTokens, so the maps stay filtered by the set
        // given when they were loaded.
        if (m_isLoaded && !m_caseSensitiveWordToPhonemes.empty())
            return std::nullopt;
    }
    // Only the message survives the rewrapping; callers see the processing kind, not the file
    // error's kind or path.
    if (Status failed = loadCache((std::filesystem::path(directory) / fileName).string(), allowedTokens))
        return TTSError::processingFailed(failed->message);
    return std::nullopt;
}

Status LexiconCache::loadCache(const std::string& path, const std::set<std::string>& allowedTokens)
{
    std::error_code error;
    // With an error code, exists reports a failed lookup as false instead of throwing. Returning
    // here leaves the maps of an earlier load in place.
    if (!std::filesystem::exists(path, error))
        return Error{Error::Kind::fileNoSuchFile, "Missing lexicon cache (expected " + fileName + ")", 0, path};
    WordMap lower;
    WordMap caseSensitive;
    try {
        const Result<std::string> bytes = CappedFile::read(path, maxFileBytes);
        // Thrown so that a failed read takes the same path as bad JSON: logged, maps cleared,
        // error returned.
        if (!bytes)
            throw std::runtime_error(bytes.error().message);
        const nlohmann::json root = nlohmann::json::parse(bytes.value());
        if (!root.is_object() || !root.contains("lower") || !root.contains("caseSensitive"))
            throw std::runtime_error("the file needs the keys \"lower\" and \"caseSensitive\"");
        lower = filteredMap(root.at("lower"), allowedTokens);
        caseSensitive = filteredMap(root.at("caseSensitive"), allowedTokens);
    } catch (const std::exception& failure) {
        logger().warning(std::string("Failed to load lexicon cache: ") + failure.what());
        std::lock_guard lock(m_mutex);
        m_wordToPhonemes.clear();
        m_caseSensitiveWordToPhonemes.clear();
        m_isLoaded = false;
        return unloadable(path, failure.what());
    }
    // Tested before the swap, so this failure doesn't touch the members.
    if (lower.empty())
        return unloadable(path, "it holds no lower-case words");
    // Taken now because the move below leaves lower unspecified.
    const std::size_t count = lower.size();
    {
        // One lock covers both maps and the flag, so no reader meets a half-replaced lexicon.
        std::lock_guard lock(m_mutex);
        m_wordToPhonemes = std::move(lower);
        m_caseSensitiveWordToPhonemes = std::move(caseSensitive);
        m_isLoaded = true;
    }
    logger().info("Loaded lexicon cache: " + std::to_string(count) + " entries");
    return std::nullopt;
}

LexiconCache::Footprint LexiconCache::footprint() const
{
    std::lock_guard lock(m_mutex);
    Footprint figures;
    // A word present in both maps counts twice. A single entry "cat" with tokens "k", "a", "t"
    // gives 1 entry, 3 tokens and 3 + 3 = 6 units.
    for (const WordMap* map : {&m_wordToPhonemes, &m_caseSensitiveWordToPhonemes}) {
        for (const auto& [word, tokens] : *map) {
            ++figures.entries;
            figures.tokens += tokens.size();
            figures.utf16Units += UnicodeText::utf16Length(word);
            for (const std::string& token : tokens)
                figures.utf16Units += UnicodeText::utf16Length(token);
        }
    }
    return figures;
}

LexiconCache::WordMap LexiconCache::wordToPhonemes() const
{
    std::lock_guard lock(m_mutex);
    // Copied under the lock, so a later load doesn't change what the caller holds.
    return m_wordToPhonemes;
}

LexiconCache::WordMap LexiconCache::caseSensitiveWordToPhonemes() const
{
    std::lock_guard lock(m_mutex);
    return m_caseSensitiveWordToPhonemes;
}

bool LexiconCache::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_isLoaded;
}

}
