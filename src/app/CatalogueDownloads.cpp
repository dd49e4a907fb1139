#include "app/CatalogueDownloads.h"

#include "engines/whispercpp/WhisperCppModelVM.h"
#include "model/Console.h"
#include "model/SottovoxModel.h"

#include <memory>

CatalogueDownloads::CatalogueDownloads(WhisperCppModelVM& whisperCppModelVM) : m_whisperCppModelVM(whisperCppModelVM) {}

void CatalogueDownloads::download(SottovoxModel& row, ModelType engine, std::function<void()> finished)
{
    if (engine != ModelType::whisperCpp) {
        printLine(QStringLiteral("Download failed for model ") + row.name()
            + QStringLiteral(": this engine's models cannot be downloaded on this system yet"));
        finished();
        return;
    }
    // Connected before the download starts, since a download can end before downloadModel returns.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&m_whisperCppModelVM, &WhisperCppModelVM::downloadEnded, &m_whisperCppModelVM,
        [id = row.id(), connection, finished = std::move(finished)](const QString& ended) {
            if (ended != id)
                return;
            QObject::disconnect(*connection);
            finished();
        });
    m_whisperCppModelVM.downloadModel(&row);
}

void CatalogueDownloads::cancel(SottovoxModel& row, ModelType engine)
{
    if (engine == ModelType::whisperCpp)
        m_whisperCppModelVM.cancelDownload(&row);
}
