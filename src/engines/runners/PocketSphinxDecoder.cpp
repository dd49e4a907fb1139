#include "engines/runners/PocketSphinxDecoder.h"

#include <pocketsphinx.h>

#include <algorithm>

namespace {

AppError decoderError(const QString& description)
{
    return AppError{QStringLiteral("PocketSphinx"), 1, description, {}};
}

// Fillers ("<s>", "</s>", "<sil>", "[NOISE]") mark silence and noise, not words.
bool isFiller(const char* word)
{
    return word[0] == '<' || word[0] == '[' || word[0] == '+';
}

} // namespace

Result<std::unique_ptr<PocketSphinxDecoder>> PocketSphinxDecoder::create(const PocketSphinxModelFiles& files)
{
    if (files.languageModel.isEmpty())
        return decoderError(QStringLiteral("No language model is installed for '%1'.").arg(files.localeId));
    const QByteArray acoustic = files.acousticModel.toLocal8Bit();
    const QByteArray dictionary = files.dictionary.toLocal8Bit();
    const QByteArray language = files.languageModel.toLocal8Bit();
    // The library's own diagnostics would flood the application's log; its failures are reported here.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-dict",
                                   dictionary.constData(), "-lm", language.constData(), "-logfn", "/dev/null",
                                   static_cast<const char*>(nullptr));
    if (!config)
        return decoderError(QStringLiteral("Cannot configure the speech recogniser for '%1'.").arg(files.localeId));
    ps_decoder_t* decoder = ps_init(config);
    const double frameRate = cmd_ln_int32_r(config, "-frate");
    cmd_ln_free_r(config);
    if (!decoder)
        return decoderError(QStringLiteral("Cannot load the speech model for '%1' from %2.")
                                .arg(files.localeId, files.acousticModel));
    return std::unique_ptr<PocketSphinxDecoder>(new PocketSphinxDecoder(decoder, frameRate));
}

PocketSphinxDecoder::PocketSphinxDecoder(ps_decoder_s* decoder, double frameRate)
    : m_decoder(decoder), m_frameRate(frameRate > 0 ? frameRate : 100)
{
}

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    ps_free(m_decoder);
}

void PocketSphinxDecoder::warmUp(std::span<const int16_t> samples)
{
    if (samples.empty() || ps_start_utt(m_decoder) < 0)
        return;
    ps_process_raw(m_decoder, samples.data(), samples.size(), TRUE, FALSE);
    ps_end_utt(m_decoder);
}

Status PocketSphinxDecoder::begin()
{
    if (ps_start_stream(m_decoder) < 0 || ps_start_utt(m_decoder) < 0)
        return decoderError(QStringLiteral("The speech recogniser could not start."));
    m_inUtterance = false;
    return std::nullopt;
}

// Speech and silence are told apart once per piece, so pieces stay short enough to end an utterance
// soon after its last word.
Status PocketSphinxDecoder::feed(std::span<const int16_t> samples, std::vector<PocketSphinxUtterance>& closed)
{
    for (std::size_t at = 0; at < samples.size(); at += pieceSamples)
        if (Status failed = feedPiece(samples.subspan(at, std::min(pieceSamples, samples.size() - at)), closed))
            return failed;
    return std::nullopt;
}

Status PocketSphinxDecoder::feedPiece(std::span<const int16_t> samples, std::vector<PocketSphinxUtterance>& closed)
{
    if (ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE) < 0)
        return decoderError(QStringLiteral("The speech recogniser failed on the audio."));
    const bool inSpeech = ps_get_in_speech(m_decoder) != 0;
    if (inSpeech) {
        m_inUtterance = true;
    } else if (m_inUtterance) {
        if (Status failed = endUtterance(closed))
            return failed;
        if (ps_start_utt(m_decoder) < 0)
            return decoderError(QStringLiteral("The speech recogniser could not start."));
    }
    return std::nullopt;
}

Status PocketSphinxDecoder::finish(std::vector<PocketSphinxUtterance>& closed)
{
    return endUtterance(closed);
}

// The utterance spans its first to its last word; one of fillers only is no utterance.
Status PocketSphinxDecoder::endUtterance(std::vector<PocketSphinxUtterance>& closed)
{
    m_inUtterance = false;
    if (ps_end_utt(m_decoder) < 0)
        return decoderError(QStringLiteral("The speech recogniser failed to end an utterance."));
    int first = -1;
    int last = -1;
    for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment; segment = ps_seg_next(segment)) {
        if (isFiller(ps_seg_word(segment)))
            continue;
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        if (first < 0)
            first = startFrame;
        last = endFrame;
    }
    const char* hypothesis = ps_get_hyp(m_decoder, nullptr);
    if (first < 0 || !hypothesis || !*hypothesis)
        return std::nullopt;
    closed.push_back({QString::fromUtf8(hypothesis), first / m_frameRate, (last + 1) / m_frameRate});
    return std::nullopt;
}
