/*
 * Turns audio samples into a normalised log-mel spectrogram. predict checks the stated length,
 * applies pre-emphasis to the real samples inside a zero-padded buffer, and has computeFrames fill
 * the mel array column by column. normalise then rewrites the same array row by row, so it can
 * start only when all frames are done. Both passes share their work among threads through
 * interleaved, which returns once every index is finished.
 */
#include "ParakeetPreprocessorFamily.h"

#include "mlrt/TensorCopy.h"

#include <cmath>
#include <thread>

namespace mlrt {

namespace {

constexpr float preEmphasis = 0.97f;
// Added to the deviation, so that a row of equal values is not divided by zero.
constexpr double normaliseFloor = 1e-5;

// Runs work(i, thread) for i in [0, count) on up to `threads` threads, each taking every n-th index.
template <typename Work>
void interleaved(int threads, int64_t count, const Work& work)
{
    // At least one thread and no more than there are indices. With 4 threads and 10 indices,
    // thread 1 takes 1, 5 and 9.
    const int64_t used = std::max<int64_t>(1, std::min<int64_t>(threads, count));
    // A jthread joins when it is destroyed, so leaving the function waits for the workers. That
    // keeps the locals and the work they capture by reference alive long enough.
    std::vector<std::jthread> workers;
    for (int64_t t = 1; t < used; ++t)
        workers.emplace_back([&, t] {
            for (int64_t i = t; i < count; i += used)
                work(i, t);
        });
    // The calling thread takes the share of thread 0, so a single thread starts no worker.
    for (int64_t i = 0; i < count; i += used)
        work(i, 0);
}

Error inputError(const std::string& message)
{
    return Error{Error::Code::invalidInput, message};
}

}

ParakeetPreprocessorFamily::ParakeetPreprocessorFamily(ModelDescription description, std::shared_ptr<const LogMelFrames> frames, int threads)
    : m_description(std::move(description)), m_frames(std::move(frames)), m_threads(threads)
{
}

void ParakeetPreprocessorFamily::computeFrames(const std::vector<float>& padded, const MultiArray& mel, int64_t frames) const
{
    const int64_t stride = mel.shape()[2];
    auto* out = static_cast<float*>(mel.data());
    // One scratch buffer per thread number, so no two threads write to the same one. The lower
    // limit of 1 matches the one in interleaved.
    std::vector<LogMelFrames::Scratch> scratch(size_t(std::max(1, m_threads)), m_frames->scratch());
    interleaved(m_threads, frames, [&](int64_t i, int64_t thread) {
        // Frame i fills column i: its mel values lie one stride apart, and threads working on
        // different frames write different elements. With the padding in front, sample i * hop
        // sits in the middle of the frame's FFT span.
        m_frames->frame(padded.data() + i * hop, out + i, stride, scratch[size_t(thread)]);
    });
}

// Mean and standard deviation (n - 1 in the denominator) over the frames that hold audio; with fewer
// than two such frames there is no deviation to divide by and the mel stays zero.
void ParakeetPreprocessorFamily::normalise(const MultiArray& mel, int64_t frames, int64_t statisticsFrames) const
{
    const int64_t stride = mel.shape()[2];
    auto* values = static_cast<float*>(mel.data());
    if (statisticsFrames < 2) {
        std::fill(values, values + mel.count(), 0.0f);
        return;
    }
    // Each mel row has its own statistics and is rewritten by one thread only, so the rows need no
    // locking.
    interleaved(m_threads, m_frames->melCount(), [&](int64_t m, int64_t) {
        float* row = values + m * stride;
        double sum = 0.0;
        for (int64_t i = 0; i < statisticsFrames; ++i)
            sum += row[i];
        const double mean = sum / double(statisticsFrames);
        double squares = 0.0;
        for (int64_t i = 0; i < statisticsFrames; ++i)
            squares += (row[i] - mean) * (row[i] - mean);
        // For the two values 1 and 3 the mean is 2, the squares sum to 2 and the deviation is the
        // root of 2 / 1, about 1.414.
        const double denominator = std::sqrt(squares / (double(statisticsFrames) - 1.0)) + normaliseFloor;
        // Covers every valid frame, including the last one, which the statistics leave out.
        for (int64_t i = 0; i < frames; ++i)
            row[i] = float((row[i] - mean) / denominator);
    });
}

Result<DictionaryFeatureProvider> ParakeetPreprocessorFamily::predict(const FeatureProvider& inputs)
{
    Result<MultiArray> audio = TensorCopy::requireInput(inputs, m_description.inputs[0]);
    if (!audio)
        return audio.error();
    Result<MultiArray> length = TensorCopy::requireInput(inputs, m_description.inputs[1]);
    if (!length)
        return length.error();
    const int64_t count = audio.value().shape()[1];
    const double given = length.value().value(0);
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(given >= 0 && given <= double(count)))
        return inputError(m_description.inputs[1].name + " holds " + std::to_string(given) + ", outside 0 to the " +
                          std::to_string(count) + " samples given");
    const auto real = int64_t(given);

    const int fftSize = m_frames->fftSize();
    std::vector<float> samples(static_cast<size_t>(count));
    TensorCopy::toBuffer(audio.value(), samples.data(), GGML_TYPE_F32);
    // Half an FFT of zeros goes on either side of the samples. The last frame starts no later than
    // count, so a whole FFT length still lies ahead of it.
    std::vector<float> padded(size_t(count + fftSize), 0.0f);
    float* at = padded.data() + fftSize / 2;
    // The first sample has no predecessor and is kept as it is. The test also covers empty audio,
    // where samples[0] does not exist.
    if (real > 0)
        at[0] = samples[0];
    // The difference is taken from the untouched samples, since the previous entry of the padded
    // buffer is already filtered.
    for (int64_t i = 1; i < real; ++i)
        at[i] = samples[size_t(i)] - preEmphasis * samples[size_t(i - 1)];

    // 16000 real samples give 101 frames, of which the first 100 enter the statistics.
    const int64_t melLength = real / hop + 1;
    // The width follows the samples given and not the real ones: 32000 samples with 16000 real
    // ones make 201 columns, 101 of them valid.
    Result<MultiArray> mel = MultiArray::make({1, m_frames->melCount(), count / hop + 1}, ElementType::float32);
    if (!mel)
        return mel.error();
    computeFrames(padded, mel.value(), melLength);
    normalise(mel.value(), melLength, real / hop);

    Result<MultiArray> melFrames = MultiArray::make({1}, ElementType::int32);
    if (!melFrames)
        return melFrames.error();
    melFrames.value().setValue(0, double(melLength));
    return DictionaryFeatureProvider({{m_description.outputs[0].name, FeatureValue(mel.value())},
                                      {m_description.outputs[1].name, FeatureValue(melFrames.value())}});
}

}
