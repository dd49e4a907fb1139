#pragma once

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/AudioInputProvider.h"
#include "model/ModelContext.h"
#include "model/QtScheduler.h"
#include "model/Result.h"
#include "model/SystemSettingVM.h"
#include "processing/LanguageDetectVM.h"

#include <QList>

#include <memory>

// The app's own objects a command works with: its store and settings, and the four model catalogues
// over the same folders, made as the app makes them. No microphone is asked for.
class AppSession {
public:
    static Result<std::unique_ptr<AppSession>> open();
    ~AppSession();

    ModelContext& store() { return *m_store; }
    QtScheduler& scheduler() { return m_scheduler; }
    SystemSettingVM& settings() { return *m_settings; }
    SottovoxModelVM& sottovox() { return *m_sottovox; }
    MarlowaveModelVM& marlowave() { return *m_marlowave; }
    WhisperCppModelVM& whisperCpp() { return *m_whisperCpp; }
    AppleModelVM& apple() { return *m_apple; }
    LanguageDetectVM& languageDetect() { return m_languageDetect; }
    // Every catalogue's rows, in the order the job start searches them.
    QList<SottovoxModel*> rowsInSearchOrder() const;

private:
    explicit AppSession(std::unique_ptr<ModelContext> store);

    class NoMicrophones : public AudioInputProvider {
    public:
        QList<AudioDevice> audioInputs() const override { return {}; }
    };

    QtScheduler m_scheduler;
    NoMicrophones m_microphones;
    std::unique_ptr<ModelContext> m_store;
    std::unique_ptr<SystemSettingVM> m_settings;
    std::unique_ptr<SottovoxModelVM> m_sottovox;
    std::unique_ptr<MarlowaveModelVM> m_marlowave;
    std::unique_ptr<WhisperCppModelVM> m_whisperCpp;
    std::unique_ptr<AppleModelVM> m_apple;
    LanguageDetectVM m_languageDetect;
};
