#include "engines/runners/PocketSphinxDecoder.h"

#include "engines/runners/PocketSphinxPhrases.h"

#include <cmn.h>
#include <fe.h>
#include <feat.h>
#include <logmath.h>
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

// The dictionary marks a word's alternative pronunciations as "what(2)"; the word is "what".
QString spelling(const char* word)
{
    QString text = QString::fromUtf8(word);
    if (text.endsWith(QLatin1Char(')'))) {
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        if (open > 0)
            text.truncate(open);
    }
    return text;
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

// A front end of its own computes the opening speech's cepstra (its voice-activity detection drops the
// silence), whose mean becomes the decoder's starting cepstral mean; nothing is searched.
void PocketSphinxDecoder::warmUp(std::span<const int16_t> samples)
{
    fe_t* frontEnd = fe_init_auto_r(ps_get_config(m_decoder));
    if (!frontEnd)
        return;
    constexpr int rowsPerCall = 256;
    const int width = fe_get_output_size(frontEnd);
    std::vector<mfcc_t> cepstra(std::size_t(rowsPerCall) * width);
    std::vector<mfcc_t*> rows(rowsPerCall);
    for (int row = 0; row < rowsPerCall; ++row)
        rows[row] = cepstra.data() + std::size_t(row) * width;
    std::vector<double> sum(std::size_t(width), 0);
    int frames = 0;
    const int16* next = samples.data();
    size_t left = samples.size();
    fe_start_utt(frontEnd);
    while (left > 0) {
        const size_t before = left;
        int32 made = rowsPerCall;
        if (fe_process_frames(frontEnd, &next, &left, rows.data(), &made, nullptr) < 0 || (made == 0 && left == before))
            break;
        for (int row = 0; row < made; ++row)
            for (int column = 0; column < width; ++column)
                sum[std::size_t(column)] += rows[row][column];
        frames += made;
    }
    fe_free(frontEnd);
    if (frames == 0)
        return;
    std::vector<mfcc_t> mean(static_cast<std::size_t>(width));
    for (int column = 0; column < width; ++column)
        mean[std::size_t(column)] = mfcc_t(sum[std::size_t(column)] / frames);
    cmn_live_set(ps_get_feat(m_decoder)->cmn_struct, mean.data());
}

Status PocketSphinxDecoder::begin()
{
    m_piece.clear();
    if (ps_start_stream(m_decoder) < 0 || ps_start_utt(m_decoder) < 0)
        return decoderError(QStringLiteral("The speech recogniser could not start."));
    m_inUtterance = false;
    return std::nullopt;
}

// Speech and silence are told apart once per piece, so pieces stay short enough to end an utterance
// soon after its last word. Pieces are cut at the same places of the stream however the samples come in
// (a file's blocks, a recording's), so the same audio gives the same words.
Status PocketSphinxDecoder::feed(std::span<const int16_t> samples, std::vector<PocketSphinxUtterance>& closed)
{
    while (!samples.empty()) {
        const std::size_t taken = std::min(pieceSamples - m_piece.size(), samples.size());
        m_piece.insert(m_piece.end(), samples.begin(), samples.begin() + std::ptrdiff_t(taken));
        samples = samples.subspan(taken);
        if (m_piece.size() < pieceSamples)
            break;
        const Status failed = feedPiece(m_piece, closed);
        m_piece.clear();
        if (failed)
            return failed;
    }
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
    if (!m_piece.empty()) {
        const Status failed = feedPiece(m_piece, closed);
        m_piece.clear();
        if (failed)
            return failed;
    }
    return endUtterance(closed);
}

QStringList PocketSphinxDecoder::partialWords() const
{
    QStringList words;
    if (!m_inUtterance)
        return words;
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(m_decoder, &score);
    if (!hypothesis)
        return words;
    for (const QByteArray& word : QByteArray(hypothesis).split(' '))
        if (!word.isEmpty() && !isFiller(word.constData()))
            words.append(spelling(word.constData()));
    return words;
}

// The words and times come from one pass over the best path; asking for the hypothesis as well would
// search the utterance's lattice a second time. An utterance of fillers only is no utterance; the others
// close one phrase at each pause.
Status PocketSphinxDecoder::endUtterance(std::vector<PocketSphinxUtterance>& closed)
{
    m_inUtterance = false;
    if (ps_end_utt(m_decoder) < 0)
        return decoderError(QStringLiteral("The speech recogniser failed to end an utterance."));
    std::vector<PocketSphinxWord> words;
    for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment; segment = ps_seg_next(segment)) {
        const char* word = ps_seg_word(segment);
        if (!isFiller(word))
            words.push_back(wordOf(segment, word));
    }
    for (PocketSphinxUtterance& phrase : PocketSphinxPhrases::split(words))
        closed.push_back(std::move(phrase));
    return std::nullopt;
}

// A word's last frame is its own, so it ends where the next frame starts. Its posterior probability comes
// from the lattice the best path was found in; the log-to-linear table can overshoot 1 by a hair.
PocketSphinxWord PocketSphinxDecoder::wordOf(ps_seg_s* segment, const char* word) const
{
    int startFrame = 0;
    int endFrame = 0;
    ps_seg_frames(segment, &startFrame, &endFrame);
    int32 acoustic = 0;
    int32 language = 0;
    int32 backoff = 0;
    const int32 posterior = ps_seg_prob(segment, &acoustic, &language, &backoff);
    const auto probability = std::clamp(float(logmath_exp(ps_get_logmath(m_decoder), posterior)), 0.0f, 1.0f);
    return {QLatin1Char(' ') + spelling(word), startFrame / m_frameRate, (endFrame + 1) / m_frameRate, probability};
}
