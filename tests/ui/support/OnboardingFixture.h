#pragma once

#include "FakeScheduler.h"
#include "TempHome.h"

#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "ui/shell/ModelDownloads.h"
#include "ui/shell/OnboardingGate.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

// A fresh store with the Whisper, Parakeet and whisper.cpp catalogues (the last one loaded, with its
// built-in rows), the settings and the onboarding gate. Downloads wait until the test finishes them with
// finishDownload(); cancels are recorded.
class OnboardingFixture : public ModelDownloads {
public:
    OnboardingFixture();
    ~OnboardingFixture();

    // A catalogue row; the fixture keeps it.
    SottovoxModel* row(const QString& id, ModelType type, bool recommended = false, bool downloaded = false);

    struct PendingDownload {
        SottovoxModel* row;
        ModelType engine;
        std::function<void()> finished;
    };
    // Ends the oldest pending download, leaving its row on disk or not.
    void finishDownload(bool succeeded);

    void download(SottovoxModel& row, ModelType engine, std::function<void()> finished) override;
    void cancel(SottovoxModel& row, ModelType engine) override;

    TempHome home;
    FakeScheduler clock;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    std::unique_ptr<SottovoxModelVM> sottovox;
    std::unique_ptr<MarlowaveModelVM> marlowave;
    std::unique_ptr<WhisperCppModelVM> whisperCpp;
    std::unique_ptr<OnboardingGate> gate;
    std::vector<PendingDownload> pending;
    std::vector<std::pair<SottovoxModel*, ModelType>> cancelled;

private:
    std::vector<std::unique_ptr<SottovoxModel>> m_rows;
};
