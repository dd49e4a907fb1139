#include "processing/TranslationVM.h"

#include "model/Console.h"
#include "model/ModeContextService.h"
#include "model/SystemSetting.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/DeepLClient.h"
#include "processing/LanguageDetectVM.h"
#include "processing/TranslationWriter.h"

#include <QFutureWatcher>
#include <QPromise>

struct TranslationVM::Run {
    QPromise<void> promise;
    QFutureWatcher<void> watcher;
    QStringList texts;
    std::optional<QString> source;
    QString target;
    qsizetype batches = 0;
    std::optional<TranslationWriter> writer;
};

namespace {

constexpr std::chrono::milliseconds pauseAfterBatch{200};

// "auto" is detected; a language nobody could name is left to the service.
std::optional<QString> knownLanguage(const QString& code)
{
    if (code == QLatin1String("und") || code == QLatin1String("auto"))
        return std::nullopt;
    return code;
}

} // namespace

TranslationVM::TranslationVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM& systemSettingVM,
                             LanguageDetectVM& languageDetectVM, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_modelContext(modelContext), m_job(job), m_jobId(job ? job->id() : QString()),
      m_systemSettingVM(systemSettingVM), m_languageDetectVM(languageDetectVM), m_scheduler(scheduler),
      m_deepL(new DeepLClient(this))
{
    printLine("TranslationVM init for job " + m_jobId);
}

TranslationVM::~TranslationVM()
{
    printLine("TranslationVM for job " + m_jobId + " deinitialized");
}

TranscribeJob* TranslationVM::transcribeJob() const
{
    return m_job;
}

void TranslationVM::setDeepLEndpoints(const QUrl& free, const QUrl& paid)
{
    m_baseFreeDeepLURL = free;
    m_basePaidDeepLURL = paid;
}

void TranslationVM::setIsTranslating(bool value)
{
    if (m_isTranslating == value)
        return;
    m_isTranslating = value;
    emit isTranslatingChanged();
}

void TranslationVM::setProgress(double value)
{
    if (m_progress == value)
        return;
    m_progress = value;
    emit progressChanged();
}

void TranslationVM::setErrorMessage(const QString& value)
{
    if (m_errorMessage == value)
        return;
    m_errorMessage = value;
    emit errorMessageChanged();
}

void TranslationVM::setTranslationTask(const std::optional<QFuture<void>>& task)
{
    m_translationTask = task;
    emit translationTaskChanged();
}

QFuture<void> TranslationVM::translate()
{
    auto run = std::make_shared<Run>();
    QFuture<void> finished = run->promise.future();
    run->promise.start();
    const std::optional<QString> language = m_job ? m_job->language() : std::nullopt;
    const std::optional<QString> target = m_job ? m_job->translateLanguge() : std::nullopt;
    const QList<TranscribeSegment*> segments =
        language && target ? m_job->orderedSegments() : QList<TranscribeSegment*>();
    if (segments.isEmpty()) {
        run->promise.finish();
        return finished;
    }
    const QString source = *language == QLatin1String("auto") ? m_languageDetectVM.detectLanguage(*m_job) : *language;
    run->source = knownLanguage(source);
    run->target = *target;
    for (const TranscribeSegment* segment : segments)
        run->texts.append(segment->text());
    run->batches = (run->texts.size() + batchSize - 1) / batchSize;
    run->writer.emplace(m_job, segments, run->target);

    setIsTranslating(true);
    setErrorMessage(QString());
    setProgress(0);
    connect(&run->watcher, &QFutureWatcher<void>::canceled, m_deepL, &DeepLClient::abort);
    run->watcher.setFuture(finished);
    translateBatch(run, 0);
    return finished;
}

void TranslationVM::translateBatch(std::shared_ptr<Run> run, qsizetype batch)
{
    if (run->promise.isCanceled())
        return fail(*run, QStringLiteral("Operation canceled"));
    const QStringList texts = run->texts.mid(batch * batchSize, batchSize);
    QPointer<TranslationVM> self(this);
    deepLTranslate(texts, run->source, run->target, m_systemSettingVM, [self, run, batch](Result<QStringList> reply) {
        if (!self)
            return run->promise.finish();
        if (!reply)
            return self->fail(*run, reply.error().localizedDescription());
        self->storeBatch(*run, batch, reply.value());
        self->m_scheduler.schedule(pauseAfterBatch, [self, run, batch] {
            if (!self)
                return run->promise.finish();
            if (batch + 1 < run->batches)
                self->translateBatch(run, batch + 1);
            else
                self->complete(*run);
        });
    });
}

void TranslationVM::deepLTranslate(const QStringList& texts, const std::optional<QString>& source,
                                   const QString& target, const SystemSettingVM& settings,
                                   std::function<void(Result<QStringList>)> done)
{
    const QUrl endpoint = settings.deepLPlan() == DeepLPlan::free ? m_baseFreeDeepLURL : m_basePaidDeepLURL;
    // The key is read from the secret store the first time a request needs it.
    m_systemSettingVM.loadSecrets([self = QPointer(this), endpoint, texts, source, target, done = std::move(done)] {
        if (!self)
            return done(AppError{"TranslationVM", 1, QStringLiteral("Operation canceled"), {}});
        const Result<QString> key = self->m_systemSettingVM.deepLAPIKeyForRequest();
        if (!key)
            return done(key.error());
        self->m_deepL->translate(endpoint, key.value(), texts, source, target, done);
    });
}

void TranslationVM::storeBatch(Run& run, qsizetype batch, const QStringList& translations)
{
    for (qsizetype j = 0; j < translations.size(); ++j)
        run.writer->take(batch * batchSize + j, translations[j]);
    showWritten(run);
    setProgress(double(batch + 1) / double(run.batches));
}

// The translation view is switched on once a translation has landed, and what landed is saved.
void TranslationVM::showWritten(Run& run)
{
    if (!m_job || !run.writer->hasWritten())
        return;
    m_job->setShowTranslate(true);
    ModeContextService::saveContext(m_modelContext);
}

void TranslationVM::complete(Run& run)
{
    run.writer->complete();
    showWritten(run);
    finish(run);
}

void TranslationVM::fail(Run& run, const QString& description)
{
    setErrorMessage("Translation failed: " + description);
    printLine("Translation failed for job " + m_jobId + ": " + description);
    finish(run);
}

void TranslationVM::finish(Run& run)
{
    setIsTranslating(false);
    run.promise.finish();
}
