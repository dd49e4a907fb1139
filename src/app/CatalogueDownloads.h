#pragma once

#include "ui/shell/ModelDownloads.h"

class MarlowaveModelVM;
class SottovoxModelVM;
class WhisperCppModelVM;

// The first-run sheet's downloads: whisper.cpp, Whisper-on-CoreML and Parakeet rows through their
// catalogues; an engine without a catalogue here has nothing to download, which is printed.
class CatalogueDownloads : public ModelDownloads {
public:
    explicit CatalogueDownloads(WhisperCppModelVM& whisperCppModelVM);
    CatalogueDownloads(WhisperCppModelVM& whisperCppModelVM, SottovoxModelVM& sottovoxModelVM,
                       MarlowaveModelVM& marlowaveModelVM);

    void download(SottovoxModel& row, ModelType engine, std::function<void()> finished) override;
    void cancel(SottovoxModel& row, ModelType engine) override;

private:
    template <typename Catalogue>
    static void downloadWith(Catalogue& catalogue, SottovoxModel& row, std::function<void()> finished);

    WhisperCppModelVM& m_whisperCppModelVM;
    SottovoxModelVM* m_sottovoxModelVM = nullptr;
    MarlowaveModelVM* m_marlowaveModelVM = nullptr;
};
