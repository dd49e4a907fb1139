#pragma once

#include "ui/shell/ModelDownloads.h"

class SottovoxModelVM;
class WhisperCppModelVM;

// The first-run sheet's downloads: whisper.cpp and Whisper-on-CoreML rows through their catalogues; the
// Parakeet catalogue has nothing to download on this system, which is printed.
class CatalogueDownloads : public ModelDownloads {
public:
    explicit CatalogueDownloads(WhisperCppModelVM& whisperCppModelVM);
    CatalogueDownloads(WhisperCppModelVM& whisperCppModelVM, SottovoxModelVM& sottovoxModelVM);

    void download(SottovoxModel& row, ModelType engine, std::function<void()> finished) override;
    void cancel(SottovoxModel& row, ModelType engine) override;

private:
    template <typename Catalogue>
    static void downloadWith(Catalogue& catalogue, SottovoxModel& row, std::function<void()> finished);

    WhisperCppModelVM& m_whisperCppModelVM;
    SottovoxModelVM* m_sottovoxModelVM = nullptr;
};
