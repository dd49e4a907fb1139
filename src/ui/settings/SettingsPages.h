#pragma once

#include "ui/settings/SettingsSheetVM.h"

#include <QDBusConnection>
#include <QObject>

class AudioInputProvider;
class DictationHistory;
class DictationShortcut;
class EngineModelCatalogue;
class GraphicsDeviceList;
class ModelContext;
class ModelDownloads;
class SystemSettingVM;
class TerminalLauncher;
class WhisperCppModelVM;

// What the settings pages work on, and the view model of each page made from it. The microphone list of
// an open Recordings page follows microphonesChanged().
class SettingsPages : public QObject {
    Q_OBJECT

public:
    struct Services {
        SystemSettingVM& settings;
        ModelContext& context;
        EngineModelCatalogue& sottovox;
        EngineModelCatalogue& parakeet;
        WhisperCppModelVM& whisperCpp;
        EngineModelCatalogue& platformSpeech;
        ModelDownloads& downloads;
        const AudioInputProvider& microphones;
        TerminalLauncher& terminal;
        QDBusConnection bus;
        DictationShortcut& dictationShortcut;
        DictationHistory& dictationHistory;
    };

    explicit SettingsPages(Services services, QObject* parent = nullptr);

    // The page's view model, owned by parent; none for pages that bring their own.
    QObject* make(SettingsTab tab, QObject* parent) const;
    SettingsSheetVM::PageFactory factory() const;

signals:
    void microphonesChanged();

private:
    Services m_services;
    // One search for graphics devices serves every page that shows them.
    GraphicsDeviceList* m_devices;
};
