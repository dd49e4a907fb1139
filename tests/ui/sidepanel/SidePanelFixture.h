#pragma once

#include "MainWindowFixture.h"
#include "OnboardingFixture.h"

#include "model/TranscribeJob.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/PopupTextVM.h"
#include "ui/sidepanel/SidePanelServices.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TranscribeSegment;

// A job with four segments in a fresh store, the job registry over it (so the job's view models are the
// registry's own), the toast and the services of the side panel, whose saves are counted.
class SidePanelFixture : public ::testing::Test {
protected:
    SidePanelFixture();
    ~SidePanelFixture() override;

    // The panel's services for the job; every save goes to the store and adds one to saves.
    SidePanelServices services();
    std::function<void()> countingSave();
    QList<TranscribeSegment*> segments() const;
    // Runs the event loop until the condition holds or 20 s have passed.
    bool waitUntil(const std::function<bool()>& condition);

    OnboardingFixture onboarding;
    GlobalContextVM globalContext;
    MainWindowFixture registry{onboarding, globalContext, onboarding.clock};
    PopupTextVM popup{onboarding.clock};
    TranscribeJob* job = nullptr;
    int saves = 0;
};
