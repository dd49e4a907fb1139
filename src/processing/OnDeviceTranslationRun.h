#pragma once

#include "platform/OnDeviceTranslator.h"
#include "platform/TranslationConfiguration.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class LanguageDetectVM;
class TranscribeJob;
class TranslationVM;

// Translates a job's segments one by one with the on-device translator, reporting through the job's
// TranslationVM like a DeepL run, so its progress row, "Cancel" and the panel's question serve both.
// A pair that is not installed gets one probe request, whose answer tells the user how to install it;
// no segment changes then. What a run writes, and when, follows TranslationWriter.
class OnDeviceTranslationRun {
public:
    // The job a run translates, the view model that reports it, and how its edits are saved.
    struct Target {
        TranscribeJob* job = nullptr;
        TranslationVM* translationVM = nullptr;
        LanguageDetectVM* languageDetect = nullptr; // for a job whose language is "auto"
        std::function<void()> save;
    };

    static inline const QString probeText = QStringLiteral("This is a test ");
    static inline const QString failureMarker = QStringLiteral("[Translation failed]");

    // notice shows a message to the user (the translator's answer to the probe).
    OnDeviceTranslationRun(Target target, std::shared_ptr<OnDeviceTranslator> translator,
                           std::function<void(const QString&)> notice);

    // "Translate": renews the configuration and asks the translator for a session, which starts a run.
    void start();
    // How many runs were prepared; none before the first press.
    qint64 translationTrigger() const { return m_translationTrigger; }
    const std::optional<TranslationConfiguration>& configuration() const { return m_configuration; }

private:
    struct Run;

    void handleTranslationSession(std::shared_ptr<TranslationSession> session);
    static void runAppleTranslation(std::shared_ptr<Run> run);
    static void translateSegment(std::shared_ptr<Run> run, qsizetype index);
    static void finish(Run& run);

    Target m_target;
    std::shared_ptr<OnDeviceTranslator> m_translator;
    std::function<void(const QString&)> m_notice;
    std::optional<TranslationConfiguration> m_configuration;
    qint64 m_translationTrigger = 0;
    // Sessions served after the tab has gone start no run.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
