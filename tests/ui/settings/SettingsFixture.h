#pragma once

#include "FakeAudioInputs.h"
#include "OnboardingFixture.h"

#include "dictation/DictationHistory.h"
#include "dictation/DictationShortcut.h"
#include "engines/runners/AppleModelVM.h"
#include "model/SystemSetting.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsPresenter.h"
#include "ui/settings/TerminalLauncher.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/SheetPresenter.h"

#include <QStringList>

#include <memory>

// A terminal that is never started: it finds the terminals a test names and records each start.
class RecordingTerminal : public TerminalLauncher {
public:
    QStringList installed{"x-terminal-emulator"};
    QString variable;
    QList<QStringList> started;
    bool startSucceeds = true;

protected:
    QString findExecutable(const QString& name) const override
    {
        return installed.contains(name) ? "/usr/bin/" + name : QString();
    }
    QString terminalVariable() const override { return variable; }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        started.append(QStringList{program} + arguments);
        return startSucceeds;
    }
};

// The settings pages over the onboarding fixture's real store and catalogues, with the sheet presenter
// and both ways of opening the sheet. Downloads of the Sottovox and Parakeet pages go to the fixture.
class SettingsFixture : public OnboardingFixture {
public:
    SettingsFixture();
    ~SettingsFixture();

    // The settings record as a second connection reads it from the store file now.
    struct Stored {
        std::unique_ptr<ModelContext> context;
        SystemSetting* setting = nullptr;
    };
    Stored stored();
    // A fresh view model of the tab's page, as the sheet makes it.
    template <typename Page>
    std::unique_ptr<Page> page(SettingsTab tab)
    {
        return std::unique_ptr<Page>(qobject_cast<Page*>(pages->make(tab, nullptr)));
    }
    // A catalogue row added to the end of an engine's list.
    SottovoxModel* addRow(EngineModelCatalogue& catalogue, const QString& id, const QString& name, bool downloaded = false);

    FakeAudioInputs microphones{{}};
    RecordingTerminal terminal;
    DictationShortcut dictationShortcut{clock};
    DictationHistory dictationHistory;
    std::unique_ptr<AppleModelVM> apple;
    std::unique_ptr<SettingsPages> pages;
    SheetPresenter sheets;
    GlobalContextVM globalContext;
    std::unique_ptr<SettingsPresenter> presenter;
};
