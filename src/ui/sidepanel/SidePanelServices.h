#pragma once

#include "processing/OnDeviceTranslationRun.h"

#include <functional>
#include <memory>

class LanguageDetectVM;
class ModelContext;
class OnDeviceTranslator;
class PopupTextVM;
class SpeakerDiarizationVM;
class SubtitleReflowVM;
class TranscribeJob;
class TranscribeJobVM;
class TranslationVM;

// What the side panel's tabs work on: the job, its view models, the shared ones and the store.
struct SidePanelServices {
    TranscribeJob* job = nullptr;
    TranscribeJobVM* jobVM = nullptr;
    TranslationVM* translationVM = nullptr;
    SpeakerDiarizationVM* diarizationVM = nullptr;
    SubtitleReflowVM* reflowVM = nullptr;
    PopupTextVM* popupText = nullptr; // may be absent; then no toast is shown
    LanguageDetectVM* languageDetect = nullptr;
    ModelContext* context = nullptr;
    // Saves the store, printing a failure; every edit of the panel saves through it.
    std::function<void()> save;
    // A fresh on-device translator for each Translate tab; unset means the apertium tool.
    std::function<std::shared_ptr<OnDeviceTranslator>()> makeTranslator;

    OnDeviceTranslationRun::Target translationTarget() const { return {job, translationVM, languageDetect, save}; }
};
