#pragma once

#include "cli/InputList.h"
#include "cli/MediaCut.h"
#include "cli/ModelChoice.h"
#include "cli/OutputPlan.h"
#include "cli/ProgressPrinter.h"
#include "cli/RunFolder.h"
#include "cli/TranscribeOptions.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/YouTubeDownloadYTDLPVM.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class AppSession;
class JobTranslation;
class TranslationVM;
class TranscribeJob;
class TranscribeJobVM;

// Works through one input at a time, the app's way: a web address is fetched with the app's yt-dlp
// download, a file becomes a job of the jobs store, the job's view model converts and transcribes it,
// and the export sheet's writers write its files whole. A lane keeps a job registry of its own, so lanes
// run side by side and the app's own jobs never hold one back.
class BatchLane : public QObject {
    Q_OBJECT

public:
    enum class Outcome { done, skipped, failed, stopped };
    struct Shared {
        AppSession& session;
        ModelContext& jobs;
        ModelChoice choice;
        const TranscribeOptions& options;
        const OutputPlan& plan;
        ProgressPrinter& printer;
        // Files written by the run so far, so a web video's title cannot take another input's name.
        QSet<QString>& written;
        // The library jobs the run has finished, named to a running window once the run has ended.
        QStringList& libraryJobs;
    };
    using Finished = std::function<void(Outcome)>;

    BatchLane(Shared shared, QObject* parent = nullptr);
    ~BatchLane() override;

    void run(const Input& input, const FileEvent& event, Finished finished);
    // Cancels the work in flight; its end is reported as stopped.
    void stop();
    // Removes what the work in flight leaves half made: the job's converted audio, the download's files and a
    // fetched video that no library job took.
    void removePartialFiles();
    bool isBusy() const { return bool(m_finished); }

private:
    void runFile(const QString& path, const QString& title);
    void fetch(const QString& address);
    void afterFetch();
    // --offset and --duration: the job hears only the part, cut out first.
    void cutPart(const QString& path, const QString& title);
    void startJob(const QString& path, const QString& title);
    // The part's times become the media's, and a library job keeps the whole media.
    void placeThePart();
    void afterTranscription();
    // Goes on once both the transcription and ffmpeg's description of the file are in.
    void afterListing();
    // The steps after the transcript, in the window's order of use: reflow, speakers, translation.
    void reflowLines();
    void labelSpeakers();
    // Fix Timing and the shift of --fix-timing and --shift-ms.
    void fitTiming();
    void translate();
    // Waits for the step's future; then `next` runs unless the lane was stopped.
    void whenTranslated(const QFuture<void>& task, TranslationVM* translationVM);
    void whenFinished(const QFuture<void>& step, std::function<void()> next);
    void exportFiles();
    std::optional<QString> exportAll();
    void tick();
    void enterStage(const QString& stage);
    void finish(Outcome outcome, const QString& reason = {}, const QStringList& outputs = {});
    void keepLibraryJob();
    void dropJob();

    Shared m_shared;
    TranscribeJobListVM m_list;
    YouTubeDownloadYTDLPVM m_downloader;
    QTimer m_ticker;
    QElapsedTimer m_fileClock;
    QElapsedTimer m_stageClock;
    FileEvent m_event;
    QString m_stage;
    QString m_fetchedPath;
    // The input's title when the command line names it; else the media file's name.
    QString m_title;
    // The media the job is of, when it hears a part of it.
    QString m_mediaPath;
    MediaCut m_cut;
    std::unique_ptr<RunFolder> m_cutFolder;
    QString m_outputFolder;
    QStringList m_outputs;
    QPointer<TranscribeJob> m_job;
    QPointer<TranscribeJobVM> m_jobVM;
    std::unique_ptr<JobTranslation> m_translation;
    QString m_stepProblem;
    // The running step's progress, 0...1, when it has one.
    std::function<double()> m_stepProgress;
    bool m_fetching = false;
    bool m_stopping = false;
    bool m_transcribed = false;
    std::optional<QString> m_listing;
    // Counts the lane's files, so a late description of an earlier file is not taken for this one's.
    quint64 m_turn = 0;
    Finished m_finished;
};
