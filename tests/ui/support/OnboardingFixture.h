#pragma once

#include "FakeScheduler.h"
#include "TempHome.h"

#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "ui/OnboardingGate.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

// A fresh store with the Whisper and Parakeet catalogues, the settings and the onboarding gate. Downloads
// wait until the test finishes them with finishDownload().
class OnboardingFixture {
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

    TempHome home;
    FakeScheduler clock;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    std::unique_ptr<SottovoxModelVM> sottovox;
    std::unique_ptr<MarlowaveModelVM> marlowave;
    std::unique_ptr<OnboardingGate> gate;
    std::vector<PendingDownload> pending;

private:
    std::vector<std::unique_ptr<SottovoxModel>> m_rows;
};
