/*
 * Builds the view model for a settings tab from one bundle of application services. The sheet
 * receives factory() and calls it with a tab and a parent, and make() picks the class and passes
 * it just the services it needs. The graphics device list is created once here and lent to the
 * pages that use it, so it is not tied to the life of a single page.
 */
#include "ui/settings/SettingsPages.h"

#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/DictationSettingsVM.h"
#include "ui/settings/GeneralSettingsVM.h"
#include "ui/settings/GraphicsDeviceList.h"
#include "ui/settings/MarlowaveModelSettingVM.h"
#include "ui/settings/MeetingSettingsVM.h"
#include "ui/settings/SpeakerPresetSettingVM.h"
#include "ui/settings/SubtitleSettingsVM.h"
#include "ui/settings/TranscribeCommonSettingVM.h"
#include "ui/settings/TranscriptionSettingVM.h"
#include "ui/settings/TranslateSettingsVM.h"
#include "ui/settings/WhisperCppModelSettingVM.h"
#include "ui/settings/YouTubeSettingsVM.h"

// Services holds mostly references, so moving it copies no service: the objects behind them must
// outlive this one and the pages it makes.
SettingsPages::SettingsPages(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_devices(new GraphicsDeviceList(this))
{
}

SettingsSheetVM::PageFactory SettingsPages::factory() const
{
    // The returned function captures this object by bare pointer and must not be called after it
    // is destroyed.
    return [this](SettingsTab tab, QObject* parent) { return make(tab, parent); };
}

QObject* SettingsPages::make(SettingsTab tab, QObject* parent) const
{
    const Services& s = m_services;
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added tab. The return after the switch covers values outside the enum.
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettingsVM(s.settings, s.bus, parent);
    case SettingsTab::transcribe:
        return new TranscribeCommonSettingVM(s.settings, {s.sottovox, s.parakeet, s.whisperCpp, s.platformSpeech}, parent);
    case SettingsTab::transcription:
        return new TranscriptionSettingVM(s.settings, s.sottovox, s.context, s.downloads, parent);
    case SettingsTab::marlowaveModel:
        // The device list is a child of this object and not of the page, so it remains when the
        // sheet replaces the page.
        return new MarlowaveModelSettingVM(s.settings, s.parakeet, s.context, s.downloads, *m_devices, parent);
    case SettingsTab::whisperCppModel:
        return new WhisperCppModelSettingVM(s.settings, s.whisperCpp, *m_devices, parent);
    case SettingsTab::speakerPreset:
        return new SpeakerPresetSettingVM(s.context, s.settings.scheduler(), parent);
    case SettingsTab::translation:
        return new TranslateSettingsVM(s.settings, s.context, parent);
    case SettingsTab::meetings: {
        auto* page = new MeetingSettingsVM(s.settings, s.microphones, parent);
        // Relays the microphone signal to this page only. Qt drops the connection when the page is
        // destroyed, so switching tabs needs no cleanup, and several open pages would each be
        // refreshed.
        connect(this, &SettingsPages::microphonesChanged, page, &MeetingSettingsVM::refreshMicrophones);
        return page;
    }
    case SettingsTab::youtube:
        return new YouTubeSettingsVM(s.settings, s.terminal, parent);
    case SettingsTab::subtitles:
        return new SubtitleSettingsVM(parent);
    case SettingsTab::dictation:
        return new DictationSettingsVM(s.dictationShortcut, s.dictationHistory,
                                       {&s.sottovox, &s.parakeet, &s.whisperCpp, &s.platformSpeech}, parent);
    // A null result is a normal answer: the sheet then carries no view model for the page.
    case SettingsTab::aiService:
    case SettingsTab::aiPrompt:
    case SettingsTab::about:
        return nullptr;
    }
    return nullptr;
}
