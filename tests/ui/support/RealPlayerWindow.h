#pragma once

#include "HangCeiling.h"
#include "MainWindowFixture.h"
#include "OnboardingFixture.h"
#include "PulseServer.h"

#include "model/QtScheduler.h"
#include "ui/jobpage/QtMediaBackend.h"
#include "ui/shell/GlobalContextVM.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The main window's view models over a real store, whose job pages play through the real media player
// into a private sound server. Tests that use it skip only where pulseaudio is not installed.
struct RealPlayerWindow {
    // Whether the sound server plays, with a tone of the given length written to path by ffmpeg; the
    // failure is reported.
    ::testing::AssertionResult toneReady(const QString& path, int seconds)
    {
        if (!server.ready())
            return ::testing::AssertionFailure() << "the private sound server did not start";
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", QString("sine=frequency=440:duration=%1").arg(seconds),
                                path});
        if (!ffmpeg.waitForFinished(hangCeilingMs) || ffmpeg.exitCode() != 0)
            return ::testing::AssertionFailure() << ffmpeg.readAllStandardError().toStdString();
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir soundFolder;
    PulseServer server{soundFolder.path()};
    OnboardingFixture onboarding;
    GlobalContextVM globalContext;
    QtScheduler clock;
    MainWindowFixture window{onboarding, globalContext, clock, [] { return std::make_unique<QtMediaBackend>(); }};
};
