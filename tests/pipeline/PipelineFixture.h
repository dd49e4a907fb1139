#pragma once

#include "HangCeiling.h"
#include "TempHome.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "model/AudioInputProvider.h"
#include "model/JobStatus.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/LanguageDetectVM.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

class FakeScheduler;
class WhisperCppModelVM;

// A fresh data home with a real store file, the settings view model, the four catalogues and, once asked
// for, the job registry over the jobs stored so far. Notifications go to the bus the test chooses.
class PipelineFixture : public ::testing::Test {
protected:
    PipelineFixture();
    ~PipelineFixture() override;

    // A saved job of type audio whose bookmark names mediaPath (when the file exists).
    TranscribeJob* addJob(const QString& title, const QString& mediaPath, JobStatus status,
                          const QDateTime& created = QDateTime(QDate(2026, 1, 15), QTime(9, 0)));
    // The registry, made on first use over the store's jobs.
    TranscribeJobListVM& jobList();
    TranscribeJobVM& jobVM(TranscribeJob* job) { return *jobList().getTranscribeJobVM(job); }

    // The tiny generated model installed as the downloaded whisper.cpp row "whisper_cpp_large_v3";
    // call before jobList(). Fails the test when the model cannot be made.
    void installTinyModel();
    // A catalogue row that is not stored, owned by the fixture.
    SottovoxModel* makeRow(const QString& id, const QString& name, ModelType type, bool downloaded);

    // Spoken audio of a few seconds in the given container ("wav", "mp3", "ogg"), a new file each call.
    QString speechFile(const QString& name, const QString& extension);
    // The spoken audio re-encoded by ffmpeg with the given output options into "<name>.wav".
    QString encodedSpeechWav(const QString& name, const QStringList& ffmpegOptions);
    QString cachedWavPath(const TranscribeJob& job) const;

    // Runs the job through its view model and the event loop until the run has ended.
    void runToEnd(TranscribeJobVM& viewModel);
    // Segments of the job as a second connection reads them from the store file.
    int storedSegmentCount(const TranscribeJob& job);

    TempHome home;
    std::shared_ptr<SecretFileStore> secrets;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<FakeScheduler> scheduler;
    std::unique_ptr<AudioInputProvider> microphones;
    std::unique_ptr<SystemSettingVM> settings;
    std::unique_ptr<SottovoxModelVM> sottovox;
    std::unique_ptr<MarlowaveModelVM> marlowave;
    std::unique_ptr<WhisperCppModelVM> whisperCpp;
    std::unique_ptr<AppleModelVM> apple;
    std::unique_ptr<LanguageDetectVM> languageDetect;
    QDBusConnection notificationBus;
    std::unique_ptr<TranscribeJobListVM> list;
    QList<SottovoxModel*> rows;
};

// Lines printed to standard output while work runs.
QStringList printedBy(const std::function<void()>& work);

// Delivers queued calls and finished processes until done holds; false when it never did within a minute.
bool waitUntil(const std::function<bool()>& done, int limitMs = hangCeilingMs);

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
