#pragma once

#include "ui/shell/ModelDownloads.h"

class WhisperCppModelVM;

// The first-run sheet's downloads: whisper.cpp rows through their catalogue; the Whisper-on-CoreML and
// Parakeet catalogues have nothing to download on this system, which is printed.
class CatalogueDownloads : public ModelDownloads {
public:
    explicit CatalogueDownloads(WhisperCppModelVM& whisperCppModelVM);

    void download(SottovoxModel& row, ModelType engine, std::function<void()> finished) override;
    void cancel(SottovoxModel& row, ModelType engine) override;

private:
    WhisperCppModelVM& m_whisperCppModelVM;
};
