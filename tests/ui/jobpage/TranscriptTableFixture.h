#pragma once

#include "OnboardingFixture.h"

#include "model/JobStatus.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

class AppleModelVM;
class LanguageDetectVM;
class SegmentSpeaker;
class TranscribeJob;
class TranscribeJobListVM;
class TranscribeJobVM;
class TranscribeSegment;

// One segment of a test transcript; `words` numbered words 0, 1, ... are added to it.
struct SegmentRow {
    QString text;
    float start = 0;
    float end = 0;
    std::optional<QString> speaker;
    std::optional<QString> translation;
    bool favorite = false;
    int words = 0;
};

// A real store with saved jobs built from rows, and the job registry that hands out their view models.
class TranscriptTableFixture : public ::testing::Test {
protected:
    TranscriptTableFixture();
    ~TranscriptTableFixture() override;

    // Speakers get the indexes in order of first appearance; the job is saved.
    TranscribeJob* makeJob(const std::vector<SegmentRow>& rows, JobStatus status = JobStatus::completed);
    TranscribeJobVM& jobVM(TranscribeJob* job);
    static SegmentSpeaker* speaker(TranscribeJob* job, const QString& name);
    // The job's segment texts in order as a second connection reads them from the store file, the way
    // the application finds them after a restart.
    QStringList storedOrder(const QString& jobId);
    // Runs the queued calls (searches, model updates, deferred notifications).
    static void settle();
    static QStringList texts(const QList<TranscribeSegment*>& segments);

    OnboardingFixture onboarding;
    std::unique_ptr<AppleModelVM> apple;
    std::unique_ptr<LanguageDetectVM> languageDetect;
    std::unique_ptr<TranscribeJobListVM> jobList;
};
