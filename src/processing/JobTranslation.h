#pragma once

#include "processing/OnDeviceTranslationRun.h"

#include <QString>

#include <functional>
#include <memory>

// "Translate" for a job with the engine the job names: on device, segment by segment with the installed
// translator, or with DeepL through the job's TranslationVM. Both report through that TranslationVM,
// whose task ends when the run has.
class JobTranslation {
public:
    // notice shows the on-device translator's answer when the language pair is not installed.
    JobTranslation(OnDeviceTranslationRun::Target target, std::shared_ptr<OnDeviceTranslator> translator,
                   std::function<void(const QString&)> notice);

    // Ignored while a translation of the job runs.
    void start();

private:
    OnDeviceTranslationRun::Target m_target;
    OnDeviceTranslationRun m_onDevice;
};
