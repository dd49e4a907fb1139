/*
 * Turns words into phoneme tokens with eSpeak NG and fits such tokens to a model's vocabulary. The
 * first phonemize call finds the data folder, starts the library and selects the voice; later
 * calls change the voice only when a different one is asked for. The library's state is global to
 * the process, so one mutex covers voice selection and conversion together. mapToVocabulary is a
 * separate step that needs neither the library nor the lock.
 */
#include "EspeakG2P.h"

#include "UnicodeText.h"

#include <espeak-ng/speak_lib.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

const AppLogger& staticLogger()
{
    // Lets code that has no instance write to the log, as the search for the data folder does.
    static const AppLogger instance("com.marlowave.tts", "EspeakG2P");
    return instance;
}

// Where Debian and other systems install the espeak-ng-data folder.
const std::vector<std::string> systemRoots{"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib",
                                           "/usr/share", "/usr/local/share"};

const std::map<std::string, std::string>& ipaTable()
{
    static const std::map<std::string, std::string> table{
        {"t\u0361\u0283", "\u02A7"}, {"t\u0283", "\u02A7"}, {"d\u0361\u0292", "\u02A4"}, {"d\u0292", "\u02A4"},
        {"\u0283", "\u0283"}, {"\u0292", "\u0292"}, {"\u03B8", "\u03B8"}, {"\u00F0", "\u00F0"},
        {"\u0279", "r"}, {"\u027E", "t"}, {"\u026B", "l"}, {"\u014B", "\u014B"},
        {"\u00E6", "\u00E6"}, {"\u0251", "\u0251"}, {"\u0252", "\u0251"}, {"a\u028A", "a"},
        {"\u028C", "\u028C"}, {"\u026A", "\u026A"}, {"i", "i"}, {"\u028A", "\u028A"},
        {"u", "u"}, {"\u0259", "\u0259"}, {"\u025A", "\u025A"}, {"\u025D", "\u025D"},
        {"\u025B", "\u025B"}, {"e", "e"}, {"o", "o"}, {"\u0254", "\u0254"},
        {"e\u026A", "e"}, {"o\u028A", "o"}, {"a\u026A", "a"}, {"\u0254\u026A", "\u0254"}};
    return table;
}

}

Error EspeakG2P::Errors::initializationFailed(int code)
{
    return Error{Error::Kind::g2pUnavailable, "eSpeak NG initialization failed with status code " + std::to_string(code) + ".", code};
}

Error EspeakG2P::Errors::voiceSelectionFailed(const std::string& voice, int code)
{
    return Error{Error::Kind::g2pUnavailable,
                 "Failed to select eSpeak NG voice " + voice + " (status code " + std::to_string(code) + ").", code};
}

Error EspeakG2P::Errors::frameworkBundleMissing()
{
    // Reported when no root folder was found at all; the next two errors mean that a root exists
    // but its contents are incomplete.
    return Error{Error::Kind::g2pUnavailable, "The espeak-ng library data is not installed with this build."};
}

Error EspeakG2P::Errors::dataBundleMissing()
{
    return Error{Error::Kind::g2pUnavailable, "espeak-ng-data is missing from the espeak-ng installation."};
}

Error EspeakG2P::Errors::voicesDirectoryMissing()
{
    return Error{Error::Kind::g2pUnavailable, "eSpeak NG voices directory is missing inside espeak-ng-data."};
}

EspeakG2P::EspeakG2P() : m_logger("com.marlowave.tts", "EspeakG2P") {}

EspeakG2P& EspeakG2P::shared()
{
    static EspeakG2P instance;
    return instance;
}

EspeakG2P::~EspeakG2P()
{
    // Terminating is skipped when no call ever got as far as a working voice, since the library is
    // then not running.
    std::lock_guard lock(m_queue);
    if (m_initialized)
        espeak_Terminate();
}

std::string EspeakG2P::currentVoice() const
{
    std::lock_guard lock(m_queue);
    return m_currentVoice;
}

Result<std::optional<std::vector<std::string>>> EspeakG2P::phonemize(const std::string& word, const std::string& espeakVoice)
{
    // Held until the tokens are copied out, so no other thread can switch the voice between its
    // selection and the conversion. An error means the library or voice could not be set up; an
    // empty optional means that this word gave no phonemes.
    std::lock_guard lock(m_queue);
    if (Status status = ensureInitialized(espeakVoice))
        return *status;
    return phonemes(word);
}

// Expects the caller to hold m_queue, because it reads and changes m_initialized and
// m_currentVoice without locking.
Status EspeakG2P::ensureInitialized(const std::string& voice)
{
    if (m_initialized) {
        if (voice == m_currentVoice)
            return std::nullopt;
        const espeak_ERROR result = espeak_SetVoiceByName(voice.c_str());
        if (result != EE_OK) {
            m_logger.error("Failed to set voice to " + voice + ", error code: " + std::to_string(result));
            return Errors::voiceSelectionFailed(voice, result);
        }
        // Recorded only after the switch succeeded, so a voice that was refused is tried again on
        // the next request instead of being taken as current.
        m_currentVoice = voice;
        return std::nullopt;
    }
    const Result<std::string> data = dataDirectoryURL();
    if (!data)
        return data.error();
    m_logger.info("Using eSpeak NG data from framework: " + data.value());
    const int rc = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, data.value().c_str(), 0);
    // On success espeak_Initialize returns the sample rate, so only a negative value is a failure.
    if (rc < 0) {
        m_logger.error("eSpeak NG initialization failed (rc=" + std::to_string(rc) + ")");
        return Errors::initializationFailed(rc);
    }
    const espeak_ERROR result = espeak_SetVoiceByName(voice.c_str());
    if (result != EE_OK) {
        m_logger.error("Failed to set initial voice to " + voice + ", error code: " + std::to_string(result));
        // Undoes the start, because m_initialized is still false and the next call will initialize
        // from the beginning.
        espeak_Terminate();
        return Errors::voiceSelectionFailed(voice, result);
    }
    m_currentVoice = voice;
    m_initialized = true;
    return std::nullopt;
}

std::optional<std::vector<std::string>> EspeakG2P::phonemes(const std::string& word)
{
    const void* text = word.c_str();
    // Mode 2 asks for IPA in UTF-8. One call converts one clause and moves the text pointer past
    // it, so the input should be a single word. The result lies in a buffer owned by the library,
    // hence the copy below while the lock is held.
    const char* result = espeak_TextToPhonemes(&text, espeakCHARS_AUTO, 2);
    if (!result) {
        m_logger.warning("espeak_TextToPhonemes returned nil for word: " + word);
        return std::nullopt;
    }
    const std::string output(result);
    if (output.empty())
        return std::nullopt;
    // One white space character anywhere makes the separators decide the tokens; without any, each
    // code point becomes a token.
    for (char32_t c : UnicodeText::toScalars(output)) {
        if (UnicodeText::isWhiteSpace(c))
            return UnicodeText::splitAtWhiteSpace(output);
    }
    return unicodeScalarTokens(output);
}

Result<std::string> EspeakG2P::dataDirectoryURL()
{
    std::error_code error;
    std::string root;
    // A non-empty ESPEAK_DATA_PATH replaces the system search: if it is not a directory, root
    // stays empty and the lookup fails without trying systemRoots. It must name the parent of
    // espeak-ng-data, not that folder itself.
    if (const char* configured = std::getenv("ESPEAK_DATA_PATH"); configured && *configured) {
        if (fs::is_directory(configured, error))
            root = configured;
    } else {
        for (const std::string& candidate : systemRoots) {
            if (fs::is_directory(fs::path(candidate) / "espeak-ng-data", error)) {
                root = candidate;
                break;
            }
        }
    }
    if (root.empty()) {
        staticLogger().error("espeak-ng data not found; install espeak-ng-data or set ESPEAK_DATA_PATH.");
        return Errors::frameworkBundleMissing();
    }
    const fs::path data = fs::path(root) / "espeak-ng-data";
    // Matters mainly for a configured root, as a system root was chosen because it has this
    // folder.
    if (!fs::is_directory(data, error)) {
        staticLogger().error("espeak-ng-data missing from the espeak-ng installation at " + root);
        return Errors::dataBundleMissing();
    }
    if (!fs::is_directory(data / "voices", error)) {
        staticLogger().error("espeak-ng-data found but voices directory missing at " + (data / "voices").string());
        return Errors::voicesDirectoryMissing();
    }
    staticLogger().info("eSpeak NG data directory: " + data.string());
    return data.string();
}

// Yields only entries of the vocabulary, in input order; a token that fits neither directly, nor
// joined with its successor, nor through the table is dropped, so the result may be shorter or
// empty.
std::vector<std::string> EspeakG2P::mapToVocabulary(const std::vector<std::string>& phonemes,
                                                    const std::set<std::string>& vocabulary)
{
    const auto& table = ipaTable();
    const auto mapped = [&](const std::string& key) -> std::optional<std::string> {
        const auto found = table.find(key);
        // The replacement must itself be in the vocabulary, otherwise the table entry counts as no
        // match.
        if (found != table.end() && vocabulary.count(found->second))
            return found->second;
        return std::nullopt;
    };
    std::vector<std::string> result;
    for (std::size_t i = 0; i < phonemes.size();) {
        const std::string& current = phonemes[i];
        if (vocabulary.count(current)) {
            result.push_back(current);
            ++i;
            continue;
        }
        if (i + 1 < phonemes.size()) {
            const std::string joined = current + phonemes[i + 1];
            if (vocabulary.count(joined)) {
                result.push_back(joined);
                i += 2;
                continue;
            }
            if (const auto value = mapped(joined)) {
                result.push_back(*value);
                i += 2;
                continue;
            }
        }
        if (const auto value = mapped(current))
            result.push_back(*value);
        ++i;
    }
    return result;
}

// Splits by code point, not by visible character, so a combining mark such as the tie bar becomes
// a token of its own.
std::vector<std::string> unicodeScalarTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    for (char32_t c : UnicodeText::toScalars(text))
        tokens.push_back(UnicodeText::fromScalar(c));
    return tokens;
}

}
