/*
 * Starts and cancels model downloads by passing a row to the catalogue of its engine. download()
 * picks the catalogue, and downloadWith() waits for that catalogue's downloadEnded signal with the
 * row's id before it calls finished. For an engine without a catalogue a failure is printed and
 * finished is called at once.
 */
#include "app/CatalogueDownloads.h"

#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/Console.h"
#include "model/SottovoxModel.h"

#include <memory>

CatalogueDownloads::CatalogueDownloads(WhisperCppModelVM& whisperCppModelVM) : m_whisperCppModelVM(whisperCppModelVM) {}

CatalogueDownloads::CatalogueDownloads(WhisperCppModelVM& whisperCppModelVM, SottovoxModelVM& sottovoxModelVM,
                                       MarlowaveModelVM& marlowaveModelVM)
    : m_whisperCppModelVM(whisperCppModelVM), m_sottovoxModelVM(&sottovoxModelVM), m_marlowaveModelVM(&marlowaveModelVM)
{
}

void CatalogueDownloads::download(SottovoxModel& row, ModelType engine, std::function<void()> finished)
{
    if (engine == ModelType::whisperCpp) {
        downloadWith(m_whisperCppModelVM, row, std::move(finished));
        return;
    }
    // The pointer is null after the one-argument constructor; a whisper row then falls through to
    // the message at the end.
    if (engine == ModelType::whisper && m_sottovoxModelVM) {
        downloadWith(*m_sottovoxModelVM, row, std::move(finished));
        return;
    }
    if (engine == ModelType::marlowave && m_marlowaveModelVM) {
        downloadWith(*m_marlowaveModelVM, row, std::move(finished));
        return;
    }
    printLine(QStringLiteral("Download failed for model ") + row.name()
        + QStringLiteral(": this engine's models cannot be downloaded on this system yet"));
    // Called here too, so a caller waiting for the end is not left hanging.
    finished();
}

template <typename Catalogue>
void CatalogueDownloads::downloadWith(Catalogue& catalogue, SottovoxModel& row, std::function<void()> finished)
{
    // Connected before the download starts, since a download can end before downloadModel returns.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&catalogue, &Catalogue::downloadEnded, &catalogue,
        [id = row.id(), connection, finished = std::move(finished)](const QString& ended) {
            // The signal belongs to the catalogue, not to a row, so the id picks out this
            // download.
            if (ended != id)
                return;
            // Dropped before finished runs, so a later download of the same row does not call this
            // callback again. The handle is shared because the lambda is made before connect
            // returns it.
            QObject::disconnect(*connection);
            finished();
        });
    catalogue.downloadModel(&row);
}

void CatalogueDownloads::cancel(SottovoxModel& row, ModelType engine)
{
    if (engine == ModelType::whisperCpp)
        m_whisperCppModelVM.cancelDownload(&row);
    else if (engine == ModelType::whisper && m_sottovoxModelVM)
        m_sottovoxModelVM->cancelDownload(&row);
}
