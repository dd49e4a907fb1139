/*
 * Turns 16 kHz audio into speaker segments chunk by chunk. For each chunk, diarize submits a
 * prediction that touches no speaker state, so several can run at once; the results then go
 * through assignChunk, which matches voice prints against the speaker database and cuts the frames
 * into segments. That second step changes the database, and the ids depend on what earlier chunks
 * left there, so it runs in chunk order. initialize must come before diarize, and the database
 * carries over from one call to the next.
 */
#include "DiarizerManager.h"

#include "marlowave/DiarizerError.h"
#include "marlowave/speakers/L2Normalize.h"
#include "marlowave/tasks/OrderedTasks.h"
#include "marlowave/tasks/PredictionShare.h"

#include <mlrt/ThreadChoice.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace marlowave {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never goes backwards, so a change of the system time cannot make a stage's
// seconds negative.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Longer chunks than an hour are taken for a mistake, not a setting.
constexpr double longestChunkSeconds = 3600;

// Each local speaker's frames, leaving out frames where two or more speak at once, as wide as the model's
// frames; frames from the audio's count on are left out.
std::vector<std::vector<float>> speakerMasks(const std::vector<FrameActivity>& frames, size_t speakers, size_t width)
{
    // Full model width from the start, so the columns past the audio's frames stay zero and the
    // padding adds nothing to a print.
    std::vector<std::vector<float>> masks(speakers, std::vector<float>(width, 0.0f));
    for (size_t f = 0; f < frames.size(); ++f) {
        float sum = 0;
        for (size_t s = 0; s < speakers; ++s)
            sum += frames[f][s];
        // The test is on the sum: two speakers at 1.0 give 2.0 and blank the frame for all, while
        // 1.0 beside 0.5 gives 1.5 and both values are kept.
        if (sum < 2.0f)
            for (size_t s = 0; s < speakers; ++s)
                masks[s][f] = frames[f][s];
    }
    return masks;
}

// Overlapped frames count here, though speakerMasks blanks them. A speaker with 12 full frames, 5
// of them overlapped by another full speaker, has activity 12 but a mask sum of 7, so with a
// minimum of 10 the extractor still returns zeros for it.
std::vector<float> speakerActivities(const std::vector<FrameActivity>& frames, size_t speakers)
{
    std::vector<float> activities(speakers, 0.0f);
    for (const FrameActivity& frame : frames)
        for (size_t s = 0; s < speakers; ++s)
            activities[s] += frame[s];
    return activities;
}

// A speaker counts as active in a frame above 0.3, or above 0.15 while another speaker is above 0.3.
bool activeIn(const FrameActivity& frame, size_t speaker)
{
    bool otherSpeaks = false;
    for (size_t s = 0; s < frame.size(); ++s)
        otherSpeaks = otherSpeaks || (s != speaker && frame[s] > 0.3f);
    // A value of 0.2 is silence when nobody else speaks, but counts as speech beside another
    // speaker at 0.5.
    return frame[speaker] > (otherSpeaks ? 0.15f : 0.3f);
}

float l2Norm(std::span<const float> values)
{
    return std::sqrt(sumOfSquares(values));
}

// The frames that start inside the chunk's audio; the model's frames over the zero padding of a short
// last chunk are no part of the recording.
size_t framesWithin(std::int64_t chunkSamples)
{
    // 0.016875 s times 16000 Hz is 270 samples; rounding keeps a product that lands just under 270
    // from being cut to 269.
    const std::int64_t frameSamples = std::llround(DiarizerManager::frameSeconds * DiarizerManager::sampleRate);
    // Rounds up, so a frame that has begun counts: 160000 samples give 593 frames, the last
    // starting at sample 159840, and 271 samples give 2.
    return size_t((chunkSamples + frameSamples - 1) / frameSamples);
}

// Seconds a local speaker speaks inside the audio: the last frame may reach past the audio's end.
float speechSeconds(const std::vector<FrameActivity>& frames, size_t speaker, float activity, double audioSeconds)
{
    const float seconds = activity * float(DiarizerManager::frameSeconds);
    // For a 10 s chunk, 593 frames span 10.006875 s, an overhang of 0.006875 s. Only frames
    // starting inside the audio are passed in, so just the last one can overhang, and its share is
    // taken off in proportion to the speaker's activity in it.
    const double overhang = double(frames.size()) * DiarizerManager::frameSeconds - audioSeconds;
    if (frames.empty() || !(overhang > 0))
        return seconds;
    return float(double(seconds) - double(frames.back()[speaker]) * overhang);
}

// Chunks side by side, each on as few of the networks' threads as keep all of them busy (one once there are
// as many chunks as threads): a prediction on few threads waits at few barriers, so a thread that loses its
// core to another program holds up little. Fewer chunks than threads go one after another on all threads
// while the cores are free: there side by side gains nothing, and chunks beside each other run slower than alone.
PredictionShare chunkShare(const DiarizerModels& models, std::int64_t chunks)
{
    // With 8 threads and 20 chunks, 8 run side by side on 1 thread each. With 3 chunks and some
    // cores busy, 3 run side by side on 3 threads each, 8/3 rounded up. The clamp to at least 1
    // also keeps empty audio from dividing by zero.
    const auto share = [chunks](const mlrt::Model& model) {
        const int threads = std::max(1, model.threadCount());
        if (chunks < threads && mlrt::ThreadChoice::threadsNow(threads) == threads)
            return PredictionShare::of(model, threads);
        const int sideBySide = int(std::clamp<std::int64_t>(chunks, 1, threads));
        return PredictionShare::of(model, (threads + sideBySide - 1) / sideBySide);
    };
    const PredictionShare segmentation = share(models.segmentationModel);
    const PredictionShare embedding = share(models.embeddingModel);
    // One set of options serves both networks of a chunk, so the choice that runs fewer chunks at
    // once is taken for both.
    return segmentation.concurrent <= embedding.concurrent ? segmentation : embedding;
}

}

// The thresholds are worked out once, here: the default 0.7 gives 0.84 and 0.56.
DiarizerManager::DiarizerManager(DiarizerConfig config)
    : m_config(config),
      m_speakerManager(1.2f * config.clusteringThreshold, 0.8f * config.clusteringThreshold, config.minSpeechDuration,
                       config.minEmbeddingUpdateDuration)
{
}

void DiarizerManager::initialize(DiarizerModels models)
{
    m_logger.info("Initializing diarization system");
    // The extractor takes its model before the move below empties models; swapping the two steps
    // would hand it a moved-from model.
    m_embeddingExtractor.emplace(models.embeddingModel);
    m_logger.info("EmbeddingExtractor initialized with embedding model");
    m_models = std::move(models);
}

// Dropping m_models is enough to make isAvailable false and diarize fail until initialize is
// called again. The speaker database keeps its speakers.
void DiarizerManager::cleanup()
{
    m_models.reset();
    m_logger.info("Diarization resources cleaned up");
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<SpeakerManager::SpeakerPointer>& speakers)
{
    m_speakerManager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

Result<DiarizerManager::Chunking> DiarizerManager::chunking(int rate) const
{
    if (rate != sampleRate)
        return makeDiarizerError(DiarizerError::processingFailed,
                                 "The diariser takes 16000 Hz audio, not " + std::to_string(rate) + " Hz");
    // Whole seconds make size and step whole numbers of samples. Halves round away from zero, so
    // 10.5 becomes 11, while 0.4 becomes 0 and is refused below.
    const double duration = std::round(double(m_config.chunkDuration));
    const double overlap = std::round(double(m_config.chunkOverlap));
    // NaN would pass both comparisons, so it needs the finite check. The limits also keep the
    // later conversion to an integer in range.
    if (!std::isfinite(duration) || duration < 1 || duration > longestChunkSeconds)
        return makeDiarizerError(DiarizerError::processingFailed, "The chunk duration must be 1 to 3600 seconds");
    if (!std::isfinite(overlap) || overlap < 0 || overlap >= duration)
        return makeDiarizerError(DiarizerError::processingFailed,
                                 "The chunk overlap must be at least 0 and shorter than the chunk");
    const auto size = std::int64_t(duration) * rate;
    // A 10 s chunk with 2 s overlap gives size 160000 and step 128000. As the overlap is shorter
    // than the chunk, the step is at least one second, which is what makes the loop in diarize
    // advance.
    return Chunking{size, size - std::int64_t(overlap) * rate};
}

Result<DiarizationResult> DiarizerManager::diarize(std::span<const float> samples, int rate)
{
    if (!m_models || !m_embeddingExtractor)
        return makeDiarizerError(DiarizerError::notInitialized);
    const auto chunks = chunking(rate);
    if (!chunks)
        return chunks.error();
    std::vector<TimedSpeakerSegment> segments;
    StageSeconds seconds;
    // Handles one finished chunk. An error stops the run and the segments gathered so far are
    // dropped, but speakers that earlier chunks assigned stay in the database.
    const auto take = [&](Result<ChunkPrediction> predicted) -> Status {
        if (!predicted)
            return predicted.error();
        std::vector<TimedSpeakerSegment> chunkSegments = assignChunk(predicted.value(), seconds);
        std::move(chunkSegments.begin(), chunkSegments.end(), std::back_inserter(segments));
        return std::nullopt;
    };
    const auto count = std::int64_t(samples.size());
    const PredictionShare share = chunkShare(*m_models, chunks->countOf(count));
    OrderedTasks<Result<ChunkPrediction>> predictions(share.concurrent);
    // Without overlap, 25 s of audio (400000 samples) gives chunks at 0, 160000 and 320000, the
    // last with 80000 samples. The starts must match countOf, from which the thread share was
    // worked out.
    for (std::int64_t start = 0; start < count; start += chunks->step) {
        const auto chunk = samples.subspan(size_t(start), size_t(std::min(count - start, chunks->size)));
        const double chunkOffset = double(start) / double(rate);
        // The loop's variables are captured by value because the task may outlive the iteration.
        // The chunk is only a view, so the caller's samples must stay valid until the run ends.
        const auto predict = [this, chunk, chunkOffset, options = share.options] { return predictChunk(chunk, chunkOffset, options); };
        if (Status failed = predictions.submit(predict, take))
            return *failed;
    }
    if (Status failed = predictions.finish(take))
        return *failed;
    // Segments are kept as the chunks gave them: nothing is merged across chunks or silences.
    const auto postStart = Clock::now();
    const double postProcessingSeconds = secondsSince(postStart);
    if (!m_config.debugMode)
        return DiarizationResult{std::move(segments), std::nullopt, std::nullopt};
    return debugResult(std::move(segments), seconds, postProcessingSeconds);
}

// Reads m_models without a check, so it may be called only after diarize has made sure they are
// there. The database holds all known speakers, including those from earlier calls, not just the
// ones heard in this run.
DiarizationResult DiarizerManager::debugResult(std::vector<TimedSpeakerSegment> segments, const StageSeconds& seconds,
                                               double postProcessingSeconds) const
{
    std::map<std::string, std::vector<float>> database;
    for (const auto& [id, speaker] : m_speakerManager.getAllSpeakers())
        database[id] = speaker->currentEmbedding();
    const PipelineTimings timings = PipelineTimings::fromStages(m_models->compilationDuration, 0, seconds.segmentation,
                                                                seconds.embedding, seconds.clustering, postProcessingSeconds);
    return DiarizationResult{std::move(segments), std::move(database), timings};
}

// The models cut or zero-pad the chunk to their input length themselves.
Result<DiarizerManager::ChunkPrediction> DiarizerManager::predictChunk(std::span<const float> chunk, double chunkOffset,
                                                                       const mlrt::PredictionOptions& options) const
{
    ChunkPrediction prediction;
    prediction.chunkOffset = chunkOffset;
    const auto start = Clock::now();
    auto segmented = m_segmentationProcessor.segmentChunk(chunk, m_models->segmentationModel, modelInputSamples, options);
    if (!segmented)
        return segmented.error();
    prediction.segmentationSeconds = secondsSince(start);

    const auto embeddingStart = Clock::now();
    prediction.frames = std::move(segmented->activity.front());
    // Both sizes are read before the frames are cut: the masks must keep the model's own width,
    // and only the frames behind them get shorter.
    const size_t modelFrames = prediction.frames.size();
    const size_t speakers = prediction.frames.front().size();
    // The minimum means this can only shorten the list. A last chunk of 5 s (80000 samples) keeps
    // at most 297 frames.
    prediction.frames.resize(std::min(modelFrames, framesWithin(std::int64_t(chunk.size()))));
    prediction.chunkSeconds = double(chunk.size()) / sampleRate;
    const std::vector<std::vector<float>> masks = speakerMasks(prediction.frames, speakers, modelFrames);
    // The prints come back in mask order, so index s means the same local speaker in frames, masks
    // and embeddings.
    auto embeddings = m_embeddingExtractor->extractEmbeddings(chunk, masks, m_config.minActiveFramesCount, options);
    if (!embeddings)
        return embeddings.error();
    prediction.embeddings = std::move(embeddings.value());
    prediction.embeddingSeconds = secondsSince(embeddingStart);
    return prediction;
}

std::vector<TimedSpeakerSegment> DiarizerManager::assignChunk(const ChunkPrediction& prediction, StageSeconds& seconds)
{
    // Stage times are summed over chunks, so with chunks side by side they can exceed the time
    // that really passed.
    seconds.segmentation += prediction.segmentationSeconds;
    seconds.embedding += prediction.embeddingSeconds;
    const auto start = Clock::now();
    const std::vector<float> activities = speakerActivities(prediction.frames, prediction.frames.front().size());
    const std::vector<std::string> ids = assignSpeakers(prediction, activities);
    seconds.clustering += secondsSince(start);
    return segmentsFromFrames(prediction.frames, prediction.embeddings, ids, activities, prediction.chunkOffset,
                              prediction.chunkSeconds);
}

std::vector<std::string> DiarizerManager::assignSpeakers(const ChunkPrediction& prediction,
                                                         const std::vector<float>& activities)
{
    const std::vector<std::vector<float>>& embeddings = prediction.embeddings;
    // An id left empty marks a local speaker without a match; segmentsFromFrames gives it no
    // segments.
    std::vector<std::string> ids(activities.size());
    for (size_t s = 0; s < activities.size(); ++s) {
        // Activity must be above the minimum, not equal to it; written as a negation, the test
        // also skips NaN.
        if (!(activities[s] > m_config.minActiveFramesCount) || !isValidEmbedding(embeddings[s]))
            continue;
        // Sixty full frames make 1.0125 s, just over the default minimum of 1 s, and 59 make
        // 0.995625 s, just under it.
        const float speech = speechSeconds(prediction.frames, s, activities[s], prediction.chunkSeconds);
        const auto speaker = m_speakerManager.assignSpeaker(embeddings[s], speech);
        if (speaker)
            ids[s] = speaker->id();
    }
    return ids;
}

std::vector<TimedSpeakerSegment> DiarizerManager::segmentsFromFrames(const std::vector<FrameActivity>& frames,
                                                                     const std::vector<std::vector<float>>& embeddings,
                                                                     const std::vector<std::string>& speakerIds,
                                                                     const std::vector<float>& activities,
                                                                     double chunkOffset, double chunkSeconds) const
{
    std::vector<TimedSpeakerSegment> segments;
    // Ends one run of active frames, where end is the first frame after it. Frames 100 to 160 in a
    // chunk at offset 0 give 1.6875 s to 2.7 s.
    const auto close = [&](size_t s, size_t first, size_t end) {
        if (speakerIds[s].empty() || s >= embeddings.size())
            return;
        const double startTime = chunkOffset + double(first) * frameSeconds;
        // Frame 593 would end at 10.006875 s, so a 10 s chunk's last segment is held to 10 s. The
        // length test below uses the shortened end.
        const double endTime = chunkOffset + std::min(double(end) * frameSeconds, chunkSeconds);
        if (float(endTime - startTime) < m_config.minSpeechDuration)
            return;
        // The print is not normalised, so its length carries weight: a norm of 5 halves the
        // quality, and from 10 up the factor stays 1.
        const float quality = activities[s] / float(end - first) * std::min(l2Norm(embeddings[s]) / 10.0f, 1.0f);
        segments.push_back(TimedSpeakerSegment::make(speakerIds[s], embeddings[s], float(startTime), float(endTime), quality));
    };
    for (size_t s = 0; s < activities.size(); ++s) {
        if (activities[s] < m_config.minActiveFramesCount)
            continue;
        bool inSegment = false;
        size_t first = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            const bool active = activeIn(frames[f], s);
            // A run opens on the first active frame and closes on the first inactive one; even a
            // single inactive frame splits it, as gaps are not bridged.
            if (active && !inSegment)
                first = f;
            else if (!active && inSegment)
                close(s, first, f);
            inSegment = active;
        }
        // A speaker still active in the last frame has no inactive frame to close the run, so it
        // is closed here.
        if (inSegment)
            close(s, first, frames.size());
    }
    // Segments were collected speaker by speaker. The stable sort keeps the lower local speaker
    // first on equal starts. It covers this chunk only, so with overlapping chunks the joined list
    // in diarize may step back in time.
    std::stable_sort(segments.begin(), segments.end(), [](const TimedSpeakerSegment& a, const TimedSpeakerSegment& b) {
        return a.startTimeSeconds < b.startTimeSeconds;
    });
    return segments;
}

}
