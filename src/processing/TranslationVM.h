#pragma once

#include "model/Result.h"
#include "model/Scheduler.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class DeepLClient;
class LanguageDetectVM;
class ModelContext;
class SystemSettingVM;
class TranscribeJob;
template <typename T>
class QPromise;

// Translates every segment of one job through DeepL, 50 texts per request, one request at a time with a
// 0.2 s pause after each, saving after every batch. A source language of "auto" is detected first; an
// unknown one is left to the service. The job's translation view is switched on once a batch has landed;
// what lands, and when, follows TranslationWriter.
class TranslationVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTranslating READ isTranslating WRITE setIsTranslating NOTIFY isTranslatingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    static constexpr int batchSize = 50;

    TranslationVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM& systemSettingVM,
                  LanguageDetectVM& languageDetectVM, Scheduler& scheduler = Scheduler::system(),
                  QObject* parent = nullptr);
    ~TranslationVM() override;

    bool isTranslating() const { return m_isTranslating; }
    // Also set by the platform translation of the side panel while it runs.
    void setIsTranslating(bool value);
    double progress() const { return m_progress; }
    // Also set by the platform translation of the side panel while it runs.
    void setProgress(double value);
    QString errorMessage() const { return m_errorMessage; }
    TranscribeJob* transcribeJob() const;

    // The free-plan and paid-plan endpoints; tests point both at a local server.
    QUrl baseFreeDeepLURL() const { return m_baseFreeDeepLURL; }
    QUrl basePaidDeepLURL() const { return m_basePaidDeepLURL; }
    void setDeepLEndpoints(const QUrl& free, const QUrl& paid);

    // A handle a caller may keep for the translation it started, so that anyone can cancel it.
    std::optional<QFuture<void>> translationTask() const { return m_translationTask; }
    void setTranslationTask(const std::optional<QFuture<void>>& task);

    // Starts a run; the future finishes when it has ended. Cancelling the future aborts the request in
    // flight (or the next one), which ends the run as a failure. Callers start it only while idle.
    QFuture<void> translate();
    // One request with the settings' plan and key; done gets the translations in reply order.
    void deepLTranslate(const QStringList& texts, const std::optional<QString>& source, const QString& target,
                        const SystemSettingVM& settings, std::function<void(Result<QStringList>)> done);

signals:
    void isTranslatingChanged();
    void progressChanged();
    void errorMessageChanged();
    void translationTaskChanged();

private:
    struct Run;

    void translateBatch(std::shared_ptr<Run> run, qsizetype batch);
    void storeBatch(Run& run, qsizetype batch, const QStringList& translations);
    void showWritten(Run& run);
    void complete(Run& run);
    void fail(Run& run, const QString& description);
    void finish(Run& run);
    void setErrorMessage(const QString& value);

    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_job;
    QString m_jobId;
    SystemSettingVM& m_systemSettingVM;
    LanguageDetectVM& m_languageDetectVM;
    Scheduler& m_scheduler;
    DeepLClient* m_deepL;
    QUrl m_baseFreeDeepLURL{QStringLiteral("https://api-free.deepl.com/v2/translate")};
    QUrl m_basePaidDeepLURL{QStringLiteral("https://api.deepl.com/v2/translate")};
    bool m_isTranslating = false;
    double m_progress = 0;
    QString m_errorMessage;
    std::optional<QFuture<void>> m_translationTask;
};
