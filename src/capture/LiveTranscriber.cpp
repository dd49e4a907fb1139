/*
 * Recognises the speech of a recording on a worker thread while capture goes on. push() copies
 * blocks into m_queue; run() takes them in batches, converts each with its track's Reader, mixes
 * them and gives the mix to decode(), which feeds the recogniser. Results return as queued calls
 * on this object, so the transcript, the lag and the error message change only in its own thread.
 * finish() closes the queue and lets the rest be decoded, whereas the destructor sets m_stop first
 * so that the rest is abandoned.
 */
#include "capture/LiveTranscriber.h"

#include "audioio/Resampler.h"
#include "capture/LiveTrackMix.h"
#include "capture/RecordingTimeline.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace {

// Committed words add up, but a later guess covers the same stretch as the earlier one and so
// replaces it.
void merge(LiveUpdate& into, LiveUpdate later)
{
    into.committed.insert(into.committed.end(), later.committed.begin(), later.committed.end());
    into.tentative = std::move(later.tentative);
}

double secondsSince(qint64 steadyUs)
{
    return double(RecordingTimeline::steadyNowUs() - steadyUs) / 1e6;
}

} // namespace

// Turns one track's captured blocks into 16 kHz mono, with a resampler of its own.
class LiveTranscriber::Reader {
public:
    // Averages the channels of each frame, then resamples if the rate differs. The resampler is
    // kept from block to block because it holds samples back, so the output's length need not
    // match this block's; a change of rate starts a new one. The block needs at least one channel:
    // 960 stereo values make 480 frames.
    Result<std::vector<float>> convert(const LiveBlock& block)
    {
        const std::size_t frames = block.interleaved.size() / std::size_t(block.channels);
        std::vector<float> mono(frames, 0.0f);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float sum = 0;
            for (int channel = 0; channel < block.channels; ++channel)
                sum += block.interleaved[frame * std::size_t(block.channels) + std::size_t(channel)];
            mono[frame] = sum / float(block.channels);
        }
        if (block.sampleRate == LiveRecognizer::sampleRate)
            return mono;
        if (!m_resampler || m_rate != block.sampleRate) {
            auto made = audioio::Resampler::make(block.sampleRate, LiveRecognizer::sampleRate);
            if (!made)
                return conversionError(1);
            m_resampler.emplace(std::move(made.value()));
            m_rate = block.sampleRate;
        }
        std::vector<float> out;
        if (m_resampler->process(mono.data(), mono.size(), out))
            return conversionError(2);
        return out;
    }

private:
    static AppError conversionError(int code)
    {
        return AppError{QStringLiteral("LiveTranscriber"), code,
                        QStringLiteral("The recorded sound cannot be converted for live text."), {}};
    }

    std::optional<audioio::Resampler> m_resampler;
    int m_rate = 0;
};

LiveTranscriber::LiveTranscriber(RecognizerFactory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory))
{
    // Started in the body, when all members are constructed, because run() uses them at once.
    m_thread = std::thread([this] { run(); });
}

LiveTranscriber::~LiveTranscriber()
{
    // Set before the queue closes, so a reader that leaves its loop because of the close sees the
    // flag and skips the final decoding. The join must come before the members go, and Qt discards
    // queued calls to an object that is destroyed.
    m_stop = true;
    m_queue.close();
    m_thread.join();
}

void LiveTranscriber::push(const QVector<float>& interleaved, int channels, int sampleRate, qint64 captureUs, int track)
{
    m_queue.push(LiveBlock{std::vector<float>(interleaved.begin(), interleaved.end()), channels, sampleRate, captureUs,
                           track});
}

void LiveTranscriber::finish()
{
    m_queue.close();
}

// Compares the energy of whole, non-overlapping frames of 320 samples. For [0, 1000) it measures
// those at 0, 320 and 640. The earliest wins a tie, and from is returned when no whole frame fits.
std::size_t LiveTranscriber::quietestPoint(std::span<const float> samples, std::size_t from, std::size_t to)
{
    constexpr std::size_t frame = LiveRecognizer::sampleRate / 50;
    to = std::min(to, samples.size());
    std::size_t best = from;
    // Energy is never negative, so a negative value marks that nothing was measured yet.
    double bestEnergy = -1;
    for (std::size_t at = from; at + frame <= to; at += frame) {
        double energy = 0;
        for (std::size_t i = at; i < at + frame; ++i)
            energy += double(samples[i]) * samples[i];
        if (bestEnergy < 0 || energy < bestEnergy) {
            bestEnergy = energy;
            best = at;
        }
    }
    return best;
}

void LiveTranscriber::run()
{
    // The recording comes first: every thread the recogniser starts from here inherits this.
    setpriority(PRIO_PROCESS, id_t(gettid()), niceness);
    Result<std::unique_ptr<LiveRecognizer>> made = m_factory();
    if (!made) {
        m_queue.close();
        postError(made.error().localizedDescription());
        return;
    }
    LiveRecognizer& recognizer = *made.value();
    std::map<int, Reader> readers;
    LiveTrackMix mix;
    double dropped = 0;
    // The backlog that built up while the model loaded is heard whole: only a decoder that has had its turn
    // and still lags is behind.
    bool decodedOnce = false;
    // Failures inside the loop and after it end the thread this way, so failed() is emitted and
    // ended() is not.
    auto fail = [this](const AppError& error) {
        m_queue.close();
        postError(error.localizedDescription());
    };
    while (!m_stop) {
        std::vector<LiveBlock> blocks = m_queue.takeAll(dropped);
        if (blocks.empty())
            break;
        LiveUpdate update;
        // Sound lost from the queue leaves a gap: the words held so far are collected before the
        // recogniser is moved over the lost seconds, and the samples waiting in the mix are given
        // up.
        if (dropped > 0) {
            Result<LiveUpdate> held = recognizer.breakOff();
            if (!held)
                return fail(held.error());
            merge(update, std::move(held).value());
            recognizer.skip(dropped);
            mix.clear();
            dropped = 0;
        }
        for (const LiveBlock& block : blocks) {
            Result<std::vector<float>> converted = readers[block.track].convert(block);
            if (!converted)
                return fail(converted.error());
            mix.add(block.track, block.captureUs, converted.value());
        }
        const std::vector<float> mixed = mix.take();
        std::span<const float> audio(mixed);
        const std::size_t kept = std::size_t(keptAfterSkipSeconds * LiveRecognizer::sampleRate);
        // The lag is measured from the oldest block of the batch. With 160000 samples (10 s)
        // waiting, 32000 are kept, so the cut is sought between 80000 and 128000, and 2 to 5 s
        // remain to be decoded. A backlog too short for that 3 s search range is searched from its
        // start.
        if (decodedOnce && secondsSince(blocks.front().captureUs) > skipAfterSeconds && audio.size() > kept) {
            const std::size_t to = audio.size() - kept;
            const std::size_t from = to > 3 * std::size_t(LiveRecognizer::sampleRate) ? to - 3 * LiveRecognizer::sampleRate : 0;
            const std::size_t cut = quietestPoint(audio, from, to);
            Result<LiveUpdate> held = recognizer.breakOff();
            if (!held)
                return fail(held.error());
            merge(update, std::move(held).value());
            // The recogniser is told how many seconds it will not hear, matching exactly the
            // samples cut from audio below.
            recognizer.skip(double(cut) / LiveRecognizer::sampleRate);
            audio = audio.subspan(cut);
        }
        const LiveBlock& last = blocks.back();
        if (Status failure = decode(recognizer, audio, std::move(update), last.captureUs + qint64(last.seconds() * 1e6)))
            return fail(*failure);
        decodedOnce = true;
    }
    if (m_stop)
        return;
    // The mix still holds what take() kept back for slower tracks; it must be accepted before
    // finish() asks for the last words.
    Result<LiveUpdate> rest = recognizer.accept(mix.drain());
    if (!rest)
        return fail(rest.error());
    Result<LiveUpdate> last = recognizer.finish();
    if (!last)
        return fail(last.error());
    merge(rest.value(), std::move(last).value());
    post(std::move(rest).value(), 0);
    // Queued after the last post(), so the final words are in the transcript when ended() is
    // emitted.
    QMetaObject::invokeMethod(this, [this] {
        m_ended = true;
        emit ended();
    }, Qt::QueuedConnection);
}

// Posts after each piece. With pieces of 1 s, 40000 samples go in as 16000, 16000 and 8000; after
// the first, 24000 wait, so the lag is taken from 1.5 s before endUs. A piece length that is not
// positive means all the audio at once.
Status LiveTranscriber::decode(LiveRecognizer& recognizer, std::span<const float> audio, LiveUpdate update,
                               qint64 endUs)
{
    const double pieceSeconds = recognizer.pieceSeconds();
    const std::size_t piece = pieceSeconds > 0 ? std::size_t(pieceSeconds * LiveRecognizer::sampleRate) : audio.size();
    // Runs at least once, so words already in update are posted even when the mix gave no audio.
    do {
        const std::span<const float> now = audio.first(std::min(piece, audio.size()));
        audio = audio.subspan(now.size());
        Result<LiveUpdate> heard = recognizer.accept(now);
        if (!heard)
            return heard.error();
        merge(update, std::move(heard).value());
        const qint64 waitingUs = qint64(double(audio.size()) * 1e6 / LiveRecognizer::sampleRate);
        // The exchange empties update, so words committed before this piece are posted only once.
        post(std::exchange(update, {}), secondsSince(endUs - waitingUs));
    } while (!audio.empty() && !m_stop);
    return std::nullopt;
}

void LiveTranscriber::post(LiveUpdate update, double behind)
{
    QMetaObject::invokeMethod(this, [this, update = std::move(update), behind] {
        m_transcript.apply(update);
        // The estimate can come out negative, so it is held at zero before the maximum is taken.
        m_behindSeconds = std::max(0.0, behind);
        m_maxBehindSeconds = std::max(m_maxBehindSeconds, m_behindSeconds);
        emit changed();
    }, Qt::QueuedConnection);
}

void LiveTranscriber::postError(const QString& message)
{
    QMetaObject::invokeMethod(this, [this, message] {
        m_errorMessage = message;
        emit failed();
    }, Qt::QueuedConnection);
}
