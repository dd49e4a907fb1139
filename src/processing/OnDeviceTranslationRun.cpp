/*
 * Runs an on-device translation as a chain of callbacks: start asks for a session, its arrival
 * creates a Run, and the pair's status leads either to the segments or to a single probe. Segments
 * go strictly in sequence, each answer triggering the next request. The Run is shared by the
 * callbacks and carries everything they need, and its promise is the task the TranslationVM holds,
 * so each way out has to finish it.
 */
#include "processing/OnDeviceTranslationRun.h"

#include "model/Console.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/LanguageDetectVM.h"
#include "processing/TranslationVM.h"
#include "processing/TranslationWriter.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>

// Callbacks hold this by shared_ptr and the functions using it are static, so a started run does
// not depend on the OnDeviceTranslationRun that created it. Job, view model and segments are
// QPointers because they can be deleted between two callbacks. The writer stays empty until the
// pair is known to be installed.
struct OnDeviceTranslationRun::Run {
    QPointer<TranscribeJob> job;
    QPointer<TranslationVM> translationVM;
    std::function<void()> save;
    std::function<void(const QString&)> notice;
    std::shared_ptr<OnDeviceTranslator> translator;
    std::shared_ptr<TranslationSession> session;
    TranslationConfiguration configuration;
    QList<QPointer<TranscribeSegment>> segments;
    std::optional<TranslationWriter> writer;
    QPromise<void> task;
};

OnDeviceTranslationRun::OnDeviceTranslationRun(Target target, std::shared_ptr<OnDeviceTranslator> translator,
                                               std::function<void(const QString&)> notice)
    : m_target(std::move(target)), m_translator(std::move(translator)), m_notice(std::move(notice))
{
}

void OnDeviceTranslationRun::start()
{
    TranscribeJob* job = m_target.job;
    if (!job || !job->language() || !job->translateLanguge())
        return;
    QString source = *job->language();
    // Detection replaces only "auto"; when nothing is recognised the source becomes "und".
    if (source == QLatin1String("auto") && m_target.languageDetect)
        source = m_target.languageDetect->detectLanguage(*job);
    if (!m_configuration)
        m_configuration = TranslationConfiguration{};
    m_configuration->source = source;
    m_configuration->target = job->translateLanguge();
    m_configuration->invalidate();
    ++m_translationTrigger;
    job->setShowTranslate(true);
    if (m_target.translationVM)
        m_target.translationVM->setProgress(0);
    // The callback captures a raw this, so it first checks that m_alive still exists; the weak
    // pointer expires with this object.
    std::weak_ptr<bool> alive = m_alive;
    m_translator->requestSession(*m_configuration, [this, alive](std::shared_ptr<TranslationSession> session) {
        if (alive.lock())
            handleTranslationSession(std::move(session));
    });
}

void OnDeviceTranslationRun::handleTranslationSession(std::shared_ptr<TranslationSession> session)
{
    auto run = std::make_shared<Run>();
    run->job = m_target.job;
    run->translationVM = m_target.translationVM;
    run->save = m_target.save;
    run->notice = m_notice;
    run->translator = m_translator;
    run->session = std::move(session);
    run->configuration = *m_configuration;
    run->task.start();
    // The view model gets the future before any work begins, so a cancel through it reaches the
    // promise that translateSegment checks.
    if (run->translationVM)
        run->translationVM->setTranslationTask(run->task.future());
    runAppleTranslation(run);
}

void OnDeviceTranslationRun::runAppleTranslation(std::shared_ptr<Run> run)
{
    if (!run->translationVM || !run->job) {
        run->task.finish();
        return;
    }
    run->translationVM->setIsTranslating(true);
    run->translationVM->setProgress(0);
    const QString source = run->configuration.source.value_or(QString());
    const QString target = run->configuration.target.value_or(QString());
    run->translator->status(source, target, [run](OnDeviceTranslator::PairStatus status) {
        if (status == OnDeviceTranslator::PairStatus::installed) {
            // The job may have gone while the status was being looked up; the list is then empty
            // and translateSegment ends the run.
            const QList<TranscribeSegment*> ordered = run->job ? run->job->orderedSegments() : QList<TranscribeSegment*>();
            for (TranscribeSegment* segment : ordered)
                run->segments.append(segment);
            run->writer.emplace(run->job, ordered, run->configuration.target.value_or(QString()));
            translateSegment(run, 0);
            return;
        }
        // The run stops counting as translating before the probe is sent, but its task finishes
        // only once the probe is answered. Only an error is shown as a notice.
        if (run->translationVM)
            run->translationVM->setIsTranslating(false);
        run->session->translate(probeText, [run](Result<QString> answer) {
            if (!answer && run->notice)
                run->notice(answer.error().description);
            run->task.finish();
        });
    });
}

// Cancellation is looked for before each request; a request under way completes and is kept.
void OnDeviceTranslationRun::translateSegment(std::shared_ptr<Run> run, qsizetype index)
{
    // Tested before cancellation, so a cancel that arrives during the last request still lets the
    // writer complete. An empty job also lands here at index 0, which keeps the progress division
    // below from seeing a size of zero.
    if (index >= run->segments.size() && run->job)
        run->writer->complete();
    if (index >= run->segments.size() || run->task.isCanceled() || !run->job) {
        finish(*run);
        return;
    }
    // A segment deleted meanwhile is sent as empty text instead of being skipped, so each index
    // still matches the list given to the writer.
    const TranscribeSegment* current = run->segments[index];
    const QString text = current ? current->text() : QString();
    run->session->translate(text, [run, index](Result<QString> translated) {
        if (translated) {
            run->writer->take(index, translated.value());
        } else {
            // A failed segment gets the marker and the run moves on to the next one.
            run->writer->take(index, failureMarker);
            printLine(QStringLiteral("Translation error for segment %1: %2").arg(index).arg(translated.error().description));
        }
        // Counts answered segments, failed ones included: after index 0 of 4 the progress is 0.25.
        if (run->translationVM)
            run->translationVM->setProgress(double(index + 1) / double(run->segments.size()));
        translateSegment(run, index + 1);
    });
}

void OnDeviceTranslationRun::finish(Run& run)
{
    if (run.translationVM) {
        run.translationVM->setIsTranslating(false);
        run.translationVM->setProgress(0);
    }
    // Completion, cancellation and a deleted job all pass here. Saving comes before the task
    // finishes, so whoever waits for the task finds save already called.
    if (run.save)
        run.save();
    run.task.finish();
}
