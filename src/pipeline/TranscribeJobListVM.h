#pragma once

#include "pipeline/JobListAccess.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class AIChatVM;
class AppleModelVM;
class AppleTranscribeVM;
class LanguageDetectVM;
class MarlowaveModelVM;
class MarlowaveTranscribeVM;
class ModelContext;
class SottovoxModelVM;
class SottovoxTranscribeVM;
class SpeakerDiarizationVM;
class SubtitleReflowVM;
class SystemSettingVM;
class TranscribeJob;
class TranscribeJobVM;
class TranslationVM;
class WhisperCppModelVM;
class WhisperCppTranscribeVM;

// The one list of jobs and the owner of every per-job view model. Each kind of view model is made on
// first request and kept per job id until removeJobVMs drops it, so every view and queue asking for a
// job's view model gets the same object.
class TranscribeJobListVM : public QObject, public JobListAccess {
    Q_OBJECT
    Q_MOC_INCLUDE("model/TranscribeJob.h")
    Q_PROPERTY(QList<TranscribeJob*> jobs READ jobs WRITE setJobs NOTIFY jobsChanged)

public:
    // Loads every job of the store, newest first. Notifications of the job view models go to
    // notificationBus.
    TranscribeJobListVM(SystemSettingVM& systemSettingVM, ModelContext& modelContext, SottovoxModelVM& sottovoxModelVM,
                        MarlowaveModelVM& marlowaveModelVM, WhisperCppModelVM* whisperCppModelVM,
                        AppleModelVM& appleModelVM, LanguageDetectVM& languageDetectVM,
                        QDBusConnection notificationBus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    QList<TranscribeJob*> jobs() const override { return m_jobs; }
    void setJobs(const QList<TranscribeJob*>& jobs);
    void prependJob(TranscribeJob* job) override;
    ModelContext& modelContext() const override { return m_modelContext; }

    void loadJobs();
    // Saves the store; a failure is printed and the changes stay in memory.
    void saveContext() override;

    // Take the job (and the batch's record when it was the batch's last member) out of the list at once,
    // and out of the store on a later turn of the event loop.
    void deleteJob(const QString& id, bool deleteFiles);
    void deleteBatch(const QString& id, bool deleteFiles);

    SottovoxTranscribeVM* getSottovoxTranscribeVM(TranscribeJob* job);
    MarlowaveTranscribeVM* getMarlowaveTranscribeVM(TranscribeJob* job);
    WhisperCppTranscribeVM* getWhisperCppTranscribeVM(TranscribeJob* job);
    AppleTranscribeVM* getAppleTranscribeVM(TranscribeJob* job);
    TranslationVM* getTranslationVM(TranscribeJob* job);
    SpeakerDiarizationVM* getSpeakerDiarizationVM(TranscribeJob* job);
    AIChatVM* getAIChatVM(TranscribeJob* job);
    TranscribeJobVM* getTranscribeJobVM(TranscribeJob* job);
    SubtitleReflowVM* getSubtitleReflowVM(TranscribeJob* job);
    LanguageDetectVM& languageDetectVM() const { return m_languageDetectVM; }

    // Stops the job's engine runners and drops all of its view models.
    void removeJobVMs(const QString& id);

signals:
    void jobsChanged();

private:
    template <typename T, typename Make>
    T* getOrCreate(QHash<QString, T*>& registry, TranscribeJob* job, Make make);
    template <typename T>
    void drop(QHash<QString, T*>& registry, const QString& id);
    void removeFromJobs(const QString& id);
    void scheduleDeletion(TranscribeJob* job, bool deleteFiles);

    SystemSettingVM& m_systemSettingVM;
    SottovoxModelVM& m_sottovoxModelVM;
    MarlowaveModelVM& m_marlowaveModelVM;
    WhisperCppModelVM* m_whisperCppModelVM;
    AppleModelVM& m_appleModelVM;
    LanguageDetectVM& m_languageDetectVM;
    ModelContext& m_modelContext;
    QDBusConnection m_notificationBus;
    QList<TranscribeJob*> m_jobs;

    QHash<QString, SottovoxTranscribeVM*> m_sottovoxTranscribeVMs;
    QHash<QString, MarlowaveTranscribeVM*> m_marlowaveTranscribeVM;
    QHash<QString, WhisperCppTranscribeVM*> m_whisperCppTranscribeVMs;
    QHash<QString, AppleTranscribeVM*> m_appleTranscribeVMs;
    QHash<QString, TranslationVM*> m_translationVMs;
    QHash<QString, AIChatVM*> m_aiChatVMs;
    QHash<QString, TranscribeJobVM*> m_transcribeJobVMs;
    QHash<QString, SpeakerDiarizationVM*> m_speakerDiarizationVMs;
    QHash<QString, SubtitleReflowVM*> m_subtitleReflowVMs;
};
