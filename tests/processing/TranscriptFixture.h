#pragma once

#include "StoreFixture.h"

#include <QString>

#include <optional>
#include <vector>

class TranscribeJob;

// One segment of a test transcript.
struct TestSegment {
    QString text;
    float start = 0;
    float end = 0;
    std::optional<QString> speaker;
    std::optional<QString> translation;
    bool favorite = false;
};

// A store with jobs built from test segments; speakers with the same name are shared within a job.
class TranscriptFixture : public StoreFixture {
protected:
    void SetUp() override;

    TranscribeJob* makeJob(const QString& title, const std::vector<TestSegment>& segments);
    // The worked example: "Hello there." by Anna (translated "Hallo.") and "See you." without speaker.
    TranscribeJob* interviewJob();
    // A file of the test's own temporary home.
    QString tempPath(const QString& name) const;

    std::unique_ptr<ModelContext> context;
};
