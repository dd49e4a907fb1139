#pragma once

#include "FakeMediaBackend.h"
#include "MainWindowFixture.h"
#include "OnboardingFixture.h"

#include "model/JobType.h"
#include "ui/shell/GlobalContextVM.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

class MediaPlayerController;
class TranscribeJob;
class TranscribeJobVM;
class TranscribeJobViewVM;

// One segment of a fixture transcript.
struct PageSegment {
    QString text;
    float start = 0;
    float end = 0;
    std::optional<QString> translation;
};

// The job registry and pages of the main window over a fresh store, with jobs made by the test and
// players that run on a scripted clock.
class JobPageFixture : public ::testing::Test {
protected:
    JobPageFixture();
    ~JobPageFixture() override;

    // A stored job; withMedia writes a small file for it and points the job at it.
    TranscribeJob* makeJob(const std::vector<PageSegment>& segments, JobType type = JobType::audio,
                           bool withMedia = true);
    // Opens the job's page; its player (if any) is set up on a FakeMediaBackend.
    TranscribeJobViewVM* openPage(TranscribeJob* job);
    MediaPlayerController* player(TranscribeJobViewVM* page) const;
    FakeMediaBackend* backend(TranscribeJobViewVM* page) const;
    TranscribeJobVM* jobVM(TranscribeJob* job) const;
    // Moves the scripted clock forward by whole ticks of the player.
    void tick(int count = 1);

    OnboardingFixture onboarding;
    GlobalContextVM globalContext;
    MainWindowFixture window{onboarding, globalContext, onboarding.clock};
};
