#pragma once

#include "HangCeiling.h"
#include "RecorderFixture.h"

#include "capture/AppAudioRecordingState.h"
#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"
#include "model/TranscribeJob.h"
#include "pipeline/JobListAccess.h"
#include "ui/recording/RecordingSheetVM.h"
#include "ui/recording/RecordingSheets.h"
#include "ui/shell/SheetPresenter.h"

#include <QCoreApplication>
#include <QTest>

// The job list the sheets hand their recordings to, over the fixture's real store.
class StoreJobList : public JobListAccess {
public:
    explicit StoreJobList(ModelContext& context) : m_context(context) {}
    QList<TranscribeJob*> jobs() const override { return m_jobs; }
    ModelContext& modelContext() const override { return m_context; }
    void saveContext() override { EXPECT_FALSE(m_context.save().has_value()); }
    void prependJob(TranscribeJob* job) override { m_jobs.prepend(job); }

private:
    ModelContext& m_context;
    QList<TranscribeJob*> m_jobs;
};

// Both recorders on the test's own sound server, and the main window's recording sheets over them.
class SheetsFixture : public RecorderFixture {
protected:
    void SetUp() override
    {
        RecorderFixture::SetUp();
        m_jobList = std::make_unique<StoreJobList>(*m_context);
        m_microphone = std::make_unique<AudioRecordingVM>(*m_settings, m_clock, m_inputs);
        m_application = std::make_unique<AppAudioRecordingVM>(*m_settings, m_state, m_clock, m_inputs);
        m_sheets = std::make_unique<RecordingSheets>(m_presenter, *m_jobList, *m_settings,
                                                     RecordingSheets::Recorders{*m_microphone, *m_application},
                                                     m_clock, m_inputs);
        m_sheets->openJob = [this](TranscribeJob* job) { m_opened.append(job); };
    }

    // Runs queued calls: the microphone answer, closes asked for by a sheet, deferred deletions.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    bool waitForLevels(const std::function<qsizetype()>& count, qsizetype atLeast)
    {
        return QTest::qWaitFor([&] { return count() >= atLeast; }, hangCeilingMs);
    }

    // Opens the microphone sheet and records the given source until the sheet has seen some levels.
    RecordingSheetVM* recordMicrophone(const QString& mic, qsizetype levels)
    {
        m_sheets->showRecordingSheet();
        auto* sheet = qobject_cast<RecordingSheetVM*>(m_sheets->recordingSheet());
        sheet->setSelectedMicID(mic);
        sheet->record();
        settle();
        EXPECT_TRUE(sheet->isRecording()) << mic.toStdString();
        EXPECT_TRUE(waitForLevels([&] { return sheet->soundLevels().size(); }, levels)) << "the sheet saw no levels";
        return sheet;
    }

    AppAudioRecordingState m_state;
    std::unique_ptr<StoreJobList> m_jobList;
    std::unique_ptr<AudioRecordingVM> m_microphone;
    std::unique_ptr<AppAudioRecordingVM> m_application;
    SheetPresenter m_presenter;
    std::unique_ptr<RecordingSheets> m_sheets;
    QList<TranscribeJob*> m_opened;
};
