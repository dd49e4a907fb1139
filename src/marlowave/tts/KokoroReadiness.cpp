// Input clean-up and making sure the lexicon, vocabulary and espeak-ng are ready before chunking.
#include "KokoroSynthesizer.h"

#include "EspeakG2P.h"
#include "IcuRegex.h"
#include "KokoroContext.h"
#include "LexiconAssetManager.h"
#include "LexiconCache.h"
#include "TTSError.h"
#include "TtsConstants.h"
#include "TtsModels.h"
#include "UnicodeText.h"

#include <algorithm>
#include <filesystem>

namespace marlowave {

// Prepares the input text and the pronunciation data that chunking depends on. cleanInputText
// normalises the text, prepareLexiconAssets has the core files provided, and prepareLexicon loads
// the shared lexicon cache for the tokens of the vocabulary. ensureG2PAvailability reads that same
// cache, so it has to run after the load; it insists on the espeak-ng data only when the text has
// a word the lexicon lacks.
const AppLogger& KokoroSynthesizer::logger()
{
    static const AppLogger instance("KokoroSynthesizer");
    return instance;
}

Result<std::string> KokoroSynthesizer::cleanInputText(const std::string& text)
{
    static const IcuRegex whitespace(TtsConstants::whitespacePattern);
    // Catches blank text early. Text made only of bracket characters passes this test and is
    // caught by the second one.
    if (UnicodeText::trim(text).empty())
        return TTSError::processingFailed("Input text is empty");
    // Brackets go first, so the white space on either side of a removed one is collapsed together.
    const std::string collapsed = whitespace.replaceAll(removeBracketCharacters(UnicodeText::trim(text)), " ");
    const std::string cleaned = UnicodeText::trim(collapsed);
    if (cleaned.empty())
        return TTSError::processingFailed("Input text is empty after stripping parentheses");
    return cleaned;
}

// Drops only the bracket characters themselves; the text between them stays.
std::string KokoroSynthesizer::removeBracketCharacters(const std::string& text)
{
    std::u32string kept;
    for (char32_t c : UnicodeText::toScalars(text)) {
        if (TtsConstants::bracketCharacters.find(c) == std::u32string_view::npos)
            kept.push_back(c);
    }
    return UnicodeText::fromScalars(kept);
}

Status KokoroSynthesizer::prepareLexiconAssets()
{
    LexiconAssetManager* assets = KokoroContext::lexiconAssets();
    if (!assets)
        return TTSError::processingFailed(lexiconAssetsMessage);
    return assets->ensureCoreAssets();
}

Status KokoroSynthesizer::prepareLexicon()
{
    const Result<std::string> cache = TtsModels::cacheDirectoryURL();
    if (!cache)
        return cache.error();
    const Result<Vocabulary> vocabulary = KokoroVocabulary::shared().getVocabulary();
    if (!vocabulary)
        return vocabulary.error();
    std::set<std::string> tokens;
    for (const auto& [token, id] : vocabulary.value())
        tokens.insert(token);
    // The cache gets the token names without their ids, together with the model folder to load
    // from.
    return LexiconCache::shared().ensureLoaded((std::filesystem::path(cache.value()) / "Models/kokoro").string(), tokens);
}

Status KokoroSynthesizer::ensureG2PAvailability(const std::string& text)
{
    const LexiconCache::WordMap lexicon = LexiconCache::shared().wordToPhonemes();
    std::vector<std::string> missing;
    for (const std::string& word : UnicodeText::splitAtWhiteSpace(UnicodeText::lowercased(text))) {
        std::u32string key;
        for (char32_t c : UnicodeText::toScalars(word)) {
            // Curly quotes become the ASCII apostrophe before the key test, so a word typed with
            // either form finds the same entry.
            if (c == U'\u2019' || c == U'\u2018')
                c = U'\'';
            if (UnicodeText::isKeyCharacter(c))
                key.push_back(c);
        }
        const std::string keyText = UnicodeText::fromScalars(key);
        // An empty lexicon covers nothing, so every word with a key then counts as missing.
        if (keyText.empty() || (!lexicon.empty() && lexicon.count(keyText)))
            continue;
        missing.push_back(keyText);
        // One missing word already decides the outcome; the rest only serve the message. Up to 8
        // are collected, duplicates included, and after sorting and removing repeats at most 5 are
        // shown.
        if (missing.size() == 8)
            break;
    }
    if (missing.empty())
        return std::nullopt;
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
    std::string sample;
    for (std::size_t i = 0; i < missing.size() && i < 5; ++i)
        sample += (i ? ", " : "") + missing[i];
    // Finding the data directory is enough here; no word is phonemized yet.
    const Result<std::string> data = EspeakG2P::dataDirectoryURL();
    if (data)
        return std::nullopt;
    return TTSError::processingFailed("G2P (eSpeak NG) unavailable but required for OOV words (" + sample + "): "
                                      + data.error().message);
}

}
