/*
 * Streams float audio through the manager and sorts the words of its window updates into committed
 * and tentative ones. accept() hands over samples, works out how many windows they complete and
 * blocks on m_updates until take() has handled that many. take() shifts each word's times past the
 * skipped audio and moves older words from m_tentative to the committed list. finish() drains what
 * is left and commits it. The windowFailed callback runs on the manager's side, so the reason it
 * leaves in m_failure is guarded by a mutex.
 */
#include "engines/runners/ParakeetLiveRecognizer.h"

#include "marlowave/ASRConfig.h"

#include <algorithm>

namespace {

// The codes tell the causes apart: 1 loading, 2 starting, 3 a failed window, 4 an update stream
// that ended, 5 a failed finish.
AppError liveError(int code, const QString& message)
{
    return AppError{QStringLiteral("ParakeetLiveRecognizer"), code, message, {}};
}

} // namespace

// With these lengths the first window needs 1.2 s of audio, and each further one 0.8 s more.
marlowave::StreamingAsrConfig ParakeetLiveRecognizer::liveWindows()
{
    marlowave::StreamingAsrConfig windows = marlowave::StreamingAsrConfig::shortContext;
    windows.chunkSeconds = 0.8;
    windows.rightContextSeconds = 0.4;
    return windows;
}

Result<std::unique_ptr<LiveRecognizer>> ParakeetLiveRecognizer::create(const QString& folder,
                                                                       marlowave::AsrModelVersion version,
                                                                       const mlrt::ModelConfiguration& configuration)
{
    marlowave::Result<marlowave::AsrModels> models = marlowave::AsrModels::loadFolder(folder.toStdString(), configuration, version);
    if (!models)
        return liveError(1, QStringLiteral("The Parakeet model in %1 cannot be loaded: %2")
                                .arg(folder, QString::fromStdString(models.error().description())));
    return start(models.value());
}

Result<std::unique_ptr<LiveRecognizer>> ParakeetLiveRecognizer::start(const marlowave::AsrModels& models)
{
    // The blank token follows the vocabulary, whatever the model's size.
    marlowave::ASRConfig config = marlowave::ASRConfig::defaultConfig();
    // With 1024 entries, numbered 0 to 1023, the blank is 1024.
    config.tdtConfig.blankId = int(models.vocabulary.size());
    std::unique_ptr<ParakeetLiveRecognizer> recognizer(
        new ParakeetLiveRecognizer(std::make_unique<marlowave::StreamingAsrManager>(liveWindows(), config)));
    if (marlowave::Status failed = recognizer->m_manager->startWithModels(models))
        return liveError(2, QStringLiteral("The Parakeet model cannot start: %1").arg(QString::fromStdString(failed->description())));
    return std::unique_ptr<LiveRecognizer>(std::move(recognizer));
}

// m_updates is obtained from m_manager, so m_manager must stay declared before it in the class.
ParakeetLiveRecognizer::ParakeetLiveRecognizer(std::unique_ptr<marlowave::StreamingAsrManager> manager)
    : m_manager(std::move(manager)), m_updates(m_manager->transcriptionUpdates())
{
    // A failed window publishes nothing: the wait for it ends here, with the reason.
    m_manager->windowFailed = [this](const marlowave::Error& error) {
        {
            std::lock_guard lock(m_failureMutex);
            m_failure = error.description();
        }
        // Stopped only after the reason is stored and the lock released: accept(), woken without
        // an update, asks failure() for it, which takes the same mutex.
        m_updates.stop();
    };
}

ParakeetLiveRecognizer::~ParakeetLiveRecognizer()
{
    // The manager's thread calls back into this object: it ends before any member goes.
    m_manager->cancel();
    // m_manager is declared first and so would be destroyed last, after the mutex, m_failure and
    // m_updates that its callback uses; the explicit reset turns that order round.
    m_manager.reset();
}

std::int64_t ParakeetLiveRecognizer::windowsIn(std::int64_t samples, const marlowave::StreamingAsrConfig& windows)
{
    // As the manager cuts them: window k is decoded once the stream reaches its centre's end plus the right context.
    const std::int64_t first = windows.chunkSamples() + windows.rightContextSamples();
    // With 0.8 s chunks and 0.4 s of right context, 1.1 s of audio gives 0 windows, 1.2 s gives 1,
    // 1.9 s still 1 and 2.0 s gives 2.
    return samples < first ? 0 : (samples - first) / windows.chunkSamples() + 1;
}

std::vector<LiveWord> ParakeetLiveRecognizer::wordsOf(const marlowave::StreamingTranscriptionUpdate& update)
{
    std::vector<LiveWord> words;
    // A lone word marker starts the word of the piece after it.
    bool spaced = false;
    for (const marlowave::TokenTiming& token : update.tokenTimings) {
        const QString text = QString::fromStdString(token.token);
        // The tokens " ", "he", "llo" are passed on as " ", " he", "llo", so "he" opens a new word
        // and "llo" joins it.
        appendLivePiece(words, spaced ? QLatin1Char(' ') + text : text, token.startTime, token.endTime);
        spaced = text.trimmed().isEmpty();
    }
    return words;
}

Status ParakeetLiveRecognizer::failure() const
{
    std::lock_guard lock(m_failureMutex);
    if (!m_failure)
        return std::nullopt;
    return liveError(3, QStringLiteral("The Parakeet model failed: %1").arg(QString::fromStdString(*m_failure)));
}

// The entries are in stream order and hold running totals, so the last one reached wins. After
// skipping 3 s at 10 s and 2 s at 20 s they are (10, 3) and (20, 5): a word at 5 s moves by 0, at
// 12 s by 3 and at 25 s by 5.
double ParakeetLiveRecognizer::offsetAt(double streamSeconds) const
{
    double offset = 0;
    for (const auto& [at, skipped] : m_skips)
        if (streamSeconds >= at)
            offset = skipped;
    return offset;
}

// Moves the leading words that end at or before `seconds` and stops at the first later one, so the
// committed words keep their order.
void ParakeetLiveRecognizer::commitBefore(double seconds, LiveUpdate& into)
{
    const auto kept = std::find_if(m_tentative.begin(), m_tentative.end(), [seconds](const LiveWord& word) { return word.end > seconds; });
    into.committed.insert(into.committed.end(), m_tentative.begin(), kept);
    m_tentative.erase(m_tentative.begin(), kept);
}

void ParakeetLiveRecognizer::take(const marlowave::StreamingTranscriptionUpdate& update, LiveUpdate& into)
{
    // Counted for an update without words too: accept() leaves its loop only when this reaches
    // windowsIn().
    ++m_windowsTaken;
    std::vector<LiveWord> words = wordsOf(update);
    for (LiveWord& word : words) {
        // Looked up once, by the word's start, so a word that spans a skip keeps its length.
        const double offset = offsetAt(word.start);
        word.start += offset;
        word.end += offset;
    }
    // A confirmed window confirms the words before it; its own stay tentative until the next one.
    if (update.isConfirmed) {
        into.committed.insert(into.committed.end(), m_tentative.begin(), m_tentative.end());
        m_tentative.clear();
    }
    // Added after the confirmed words have left, or this window would be committed by its own
    // confirmation. If the newest word now ends at 25 s, words that end by 15 s are committed
    // below.
    m_tentative.insert(m_tentative.end(), words.begin(), words.end());
    if (!m_tentative.empty())
        commitBefore(m_tentative.back().end - maxTentativeSeconds, into);
}

Result<LiveUpdate> ParakeetLiveRecognizer::accept(std::span<const float> samples)
{
    LiveUpdate update;
    if (!samples.empty()) {
        marlowave::AudioBuffer buffer{marlowave::AudioFormat{}, std::int64_t(samples.size()),
                                      std::vector<float>(samples.begin(), samples.end())};
        m_manager->streamAudio(std::move(buffer));
        m_streamSamples += std::int64_t(samples.size());
    }
    // Empty input can still reach this loop, but finds no new window to wait for and just returns
    // the current tentative words.
    while (m_windowsTaken < windowsIn(m_streamSamples, m_manager->config())) {
        std::optional<marlowave::StreamingTranscriptionUpdate> next = m_updates.next();
        if (!next) {
            if (Status failed = failure())
                return *failed;
            return liveError(4, QStringLiteral("The Parakeet model stopped giving live text."));
        }
        take(*next, update);
    }
    // The whole tentative list goes out each time, not just what changed.
    update.tentative = m_tentative;
    return update;
}

Result<LiveUpdate> ParakeetLiveRecognizer::finish()
{
    marlowave::Result<std::string> finished = m_manager->finish();
    if (!finished)
        return liveError(5, QString::fromStdString(finished.error().description()));
    // A window that failed must not pass for a shorter transcript, so the stored reason is checked
    // before anything is committed.
    if (Status failed = failure())
        return *failed;
    LiveUpdate update;
    // The manager has finished, so the updates already waiting are taken without blocking.
    while (std::optional<marlowave::StreamingTranscriptionUpdate> next = m_updates.tryNext())
        take(*next, update);
    update.committed.insert(update.committed.end(), m_tentative.begin(), m_tentative.end());
    m_tentative.clear();
    return update;
}

Result<LiveUpdate> ParakeetLiveRecognizer::breakOff()
{
    LiveUpdate update;
    update.committed = std::exchange(m_tentative, {});
    return update;
}

void ParakeetLiveRecognizer::skip(double seconds)
{
    const double before = m_skips.empty() ? 0 : m_skips.back().second;
    // The position counts only samples handed to the manager, the same clock as its word times,
    // while the second value adds up all skips so far.
    m_skips.emplace_back(double(m_streamSamples) / sampleRate, before + seconds);
}
