/*
 * Turns diarised audio into speaker assignments on a job's segments. diarize() starts a pool
 * thread that loads the models and processes the samples, then queues the outcome back to the
 * application's thread, where finishRun() either fails or plays a short run-out before complete()
 * applies and saves it. Every run gets a number from m_run, and a result, or a run-out step, whose
 * number is no longer current is ignored. Progress, label and error state are published through
 * the one changed() signal.
 */
#include "engines/runners/SpeakerDiarizationVM.h"

#include "marlowave/NumberText.h"
#include "marlowave/online/DiarizerManager.h"
#include "marlowave/speakers/DecimalId.h"
#include "model/ColorUtils.h"
#include "model/Console.h"
#include "model/ModeContextService.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <memory>

using marlowave::TimedSpeakerSegment;
using Spans = std::vector<TimedSpeakerSegment>;

namespace {

constexpr int sampleRate = 16000;
constexpr int runOutSteps = 10;

// Runs off the main thread: a fresh diariser per run, so its speaker numbers start at 1 every time.
marlowave::Result<marlowave::DiarizationResult> diarizeSamples(const SpeakerDiarizationVM::ModelLoader& loadModels,
                                                                const std::vector<float>& samples)
{
    // Model loading is part of the run, so a slow load stays on the worker and a failed one
    // becomes the run's error.
    auto models = loadModels();
    if (!models)
        return models.error();
    marlowave::DiarizerManager manager(marlowave::DiarizerConfig::defaultConfig());
    manager.initialize(std::move(models.value()));
    return manager.diarize(samples, sampleRate);
}

QString percent(double progress)
{
    // Truncates instead of rounding: 0.456 gives "45%".
    return QString::number(static_cast<int>(progress * 100)) + QStringLiteral("%");
}

QList<SegmentSpeaker*> speakersByIndex(const TranscribeJob& job)
{
    // applyResults() pairs the first distinct diariser number with the first speaker here, so the
    // order decides who gets which number. The stable sort keeps the job's own order for equal
    // indexes.
    QList<SegmentSpeaker*> speakers = job.speakers();
    std::stable_sort(speakers.begin(), speakers.end(),
                     [](const SegmentSpeaker* a, const SegmentSpeaker* b) { return a->index() < b->index(); });
    return speakers;
}

// The span that overlaps the segment most wins; a later span with an equal overlap does not, and
// touching is no overlap.
SegmentSpeaker* bestSpeaker(const TranscribeSegment& segment, const Spans& spans,
                            const std::vector<SegmentSpeaker*>& spanSpeakers)
{
    // Reads spanSpeakers by span position, so both lists must have the same length and order. For
    // a segment from 2 s to 5 s, a span 0–3 overlaps by 1 s and a span 3–6 by 2 s, so the second
    // one's speaker is returned. With no overlap the result is null.
    float bestOverlap = 0;
    SegmentSpeaker* best = nullptr;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // A span without a speaker cannot win, which leaves the segment to the best span that has
        // one.
        if (!spanSpeakers[i])
            continue;
        const float overlap = std::min(spans[i].endTimeSeconds, float(segment.end()))
                              - std::max(spans[i].startTimeSeconds, float(segment.start()));
        if (overlap > 0 && overlap > bestOverlap) {
            bestOverlap = overlap;
            best = spanSpeakers[i];
        }
    }
    return best;
}

}

SpeakerDiarizationVM::SpeakerDiarizationVM(ModelContext& modelContext, TranscribeJob* job,
                                           SystemSettingVM* systemSettingVM, QObject* parent)
    : SpeakerDiarizationVM(modelContext, job, systemSettingVM, Services{}, parent)
{
}

// Services left empty fall back to the system scheduler, the downloading model loader and the
// uniform step. The ticker is built from m_scheduler, so m_scheduler must stay declared before
// m_ticker.
SpeakerDiarizationVM::SpeakerDiarizationVM(ModelContext& modelContext, TranscribeJob* job,
                                           SystemSettingVM* systemSettingVM, Services services, QObject* parent)
    : QObject(parent), m_modelContext(modelContext), m_job(job), m_systemSettingVM(systemSettingVM),
      m_scheduler(services.scheduler ? *services.scheduler : Scheduler::system()),
      m_loadModels(services.loadModels ? std::move(services.loadModels)
                                       : ModelLoader([] { return marlowave::DiarizerModels::downloadIfNeeded(); })),
      m_ticker(m_scheduler,
               services.randomStep ? std::move(services.randomStep) : DiarizationProgressTicker::uniformStep())
{
}

SpeakerDiarizationVM::~SpeakerDiarizationVM()
{
    // The scheduled step captures a bare this, so it must not fire after destruction.
    if (m_runOutTask)
        m_scheduler.cancel(m_runOutTask);
}

TranscribeJob* SpeakerDiarizationVM::transcribeJob() const
{
    return m_job;
}

void SpeakerDiarizationVM::setIsProcessing(bool value)
{
    if (m_isProcessing == value)
        return;
    m_isProcessing = value;
    emit changed();
}

void SpeakerDiarizationVM::setProgress(double progress, const QString& label)
{
    m_progress = progress;
    m_progressLabel = label;
    emit changed();
}

void SpeakerDiarizationVM::diarize(std::vector<float> samples)
{
    // Invalidates an earlier run first, so starting again while one is running replaces it.
    dropRun();
    // The fields are written directly so that setProgress() announces the whole new state with one
    // signal.
    m_isProcessing = true;
    m_hasError = false;
    m_errorMessage.reset();
    setProgress(0, QStringLiteral("Starting diarisation..."));
    m_ticker.start([this](double progress) { setProgress(progress, QStringLiteral("Processing... ") + percent(progress)); });

    const unsigned run = m_run;
    // The worker gets copies and a guarded pointer, never a bare this, because the runner may be
    // destroyed before the samples are processed. The call is queued on the application object,
    // which does not depend on the runner, and self is tested there just before use.
    QPointer<SpeakerDiarizationVM> self(this);
    QThreadPool::globalInstance()->start([self, run, loadModels = m_loadModels, samples = std::move(samples)] {
        auto outcome = std::make_shared<Outcome>(diarizeSamples(loadModels, samples));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, run, outcome] {
            if (self)
                self->finishRun(run, *outcome);
        }, Qt::QueuedConnection);
    });
}

void SpeakerDiarizationVM::dropRun()
{
    // The worker itself is not stopped; raising the number is what makes finishRun() discard its
    // outcome later.
    ++m_run;
    m_ticker.stop();
    if (m_runOutTask)
        m_scheduler.cancel(m_runOutTask);
    m_runOutTask = 0;
}

void SpeakerDiarizationVM::cancel()
{
    // Progress and label keep their last values; only the processing flag is cleared.
    dropRun();
    setIsProcessing(false);
}

void SpeakerDiarizationVM::finishRun(unsigned run, const Outcome& outcome)
{
    // If run 1 is replaced by run 2, the outcome of run 1 arrives with 1 against 2 and is dropped.
    // The test comes before the ticker is stopped, since by then the ticker belongs to the newer
    // run.
    if (run != m_run)
        return;
    m_ticker.stop();
    if (!outcome) {
        fail(QString::fromStdString(outcome.error().description()));
        return;
    }
    // The spans move into shared storage because the outcome is gone once this call returns, while
    // the run-out still needs them.
    runOut(run, 0, std::make_shared<const Spans>(outcome->segments));
}

// Half a second from 90 % to 99 % before the results are written.
void SpeakerDiarizationVM::runOut(unsigned run, int step, std::shared_ptr<const Spans> spans)
{
    // Each step schedules the next one: steps 0 to 9 at 50 ms each show 0.90 to 0.99, and step 9
    // calls complete().
    m_runOutTask = m_scheduler.schedule(std::chrono::milliseconds(50), [this, run, step, spans] {
        // This task has fired, so its id must not be left for dropRun() or the destructor to
        // cancel.
        m_runOutTask = 0;
        if (run != m_run)
            return;
        const double progress = 0.9 + step / 100.0;
        setProgress(progress, QStringLiteral("Finalizing... ") + percent(progress));
        if (step + 1 < runOutSteps)
            runOut(run, step + 1, spans);
        else
            complete(*spans);
    });
}

void SpeakerDiarizationVM::complete(const Spans& spans)
{
    // Results are applied and saved before progress reaches 1, and the processing flag falls last,
    // so whoever reacts to it finds the finished state.
    applyResults(spans);
    ModeContextService::saveContext(m_modelContext);
    setProgress(1, QStringLiteral("Diarisation completed"));
    printLine(QStringLiteral("\u2705 Diarization completed with %1 speaker segments.").arg(spans.size()));
    setIsProcessing(false);
}

void SpeakerDiarizationVM::fail(const QString& description)
{
    // Progress stays where it was. The fields are set directly so that one signal carries the
    // error and the end of processing together.
    m_hasError = true;
    m_errorMessage = description;
    m_progressLabel = QStringLiteral("Error: ") + description;
    printLine(QString::fromUtf8("\u274C Diarization error: ") + description);
    m_isProcessing = false;
    emit changed();
}

void SpeakerDiarizationVM::applyResults(const Spans& spans)
{
    if (!m_job)
        return;
    // Parallel to spans: an id that is not a decimal number still adds an empty entry, which keeps
    // the positions aligned.
    std::vector<std::optional<std::int64_t>> spanNumbers;
    std::vector<std::int64_t> distinct; // in the order the numbers first occur
    for (const TimedSpeakerSegment& span : spans) {
        printLine(QString::fromStdString(span.speakerId + " - " + marlowave::shortestFloatDecimal(span.startTimeSeconds)
                                         + " -" + marlowave::shortestFloatDecimal(span.endTimeSeconds)));
        const auto number = marlowave::decimalIdValue(span.speakerId);
        spanNumbers.push_back(number);
        if (number && std::find(distinct.begin(), distinct.end(), *number) == distinct.end())
            distinct.push_back(*number);
    }
    // Numbers are matched to speakers by order of appearance, not by value: ids 2, 1, 2 give the
    // distinct list 2, 1, so number 2 takes the speaker with the lowest index and number 1 the
    // next.
    QList<SegmentSpeaker*> speakers = speakersByIndex(*m_job);
    if (std::size_t(speakers.size()) < distinct.size()) {
        // With one speaker and three distinct numbers, two are created. They get indexes above the
        // existing ones, so re-reading the sorted list leaves earlier pairings unchanged.
        for (std::size_t missing = distinct.size() - std::size_t(speakers.size()); missing > 0; --missing)
            createSpeaker();
        ModeContextService::saveContext(m_modelContext);
        speakers = speakersByIndex(*m_job);
    }
    std::vector<SegmentSpeaker*> spanSpeakers;
    for (const auto& number : spanNumbers) {
        // An empty number yields -1 and therefore a null speaker.
        const auto position = number ? std::find(distinct.begin(), distinct.end(), *number) - distinct.begin() : -1;
        spanSpeakers.push_back(position >= 0 && position < speakers.size() ? speakers[position] : nullptr);
    }
    for (TranscribeSegment* segment : m_job->orderedSegments()) {
        // A segment of zero length keeps its speaker, while a longer one that no usable span
        // overlaps is given null.
        if (segment->end() - segment->start() > 0)
            segment->setSpeaker(bestSpeaker(*segment, spans, spanSpeakers));
    }
}

void SpeakerDiarizationVM::createSpeaker()
{
    if (!m_job)
        return;
    // Starting at -1 makes the first speaker of an empty job index 0, "Speaker 1". With indexes 0
    // and 4 the next is index 5, "Speaker 6", so gaps are not filled.
    qint64 highest = -1;
    for (const SegmentSpeaker* speaker : m_job->speakers())
        highest = std::max(highest, speaker->index());
    m_job->appendSpeaker(new SegmentSpeaker(QStringLiteral("Speaker %1").arg(highest + 2), highest + 1,
                                            hexString(speakerColor(highest + 1))));
}
