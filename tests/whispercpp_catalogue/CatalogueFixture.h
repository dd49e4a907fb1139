#pragma once

#include "FakeScheduler.h"
#include "ModelFileServer.h"
#include "StoreFixture.h"

#include "engines/whispercpp/WhisperCppModelVM.h"

#include <QStringList>

#include <functional>
#include <memory>

// A catalogue on a real store file, downloading from a local server; the data folder is a fresh one.
class CatalogueFixture : public StoreFixture {
protected:
    CatalogueFixture();
    ~CatalogueFixture() override;

    // Creates the catalogue and lets its first load run.
    void createCatalogue();
    SottovoxModel* listed(const QString& id) const;
    // The listed row read from another context on the same file; null when the store lacks it.
    SottovoxModel* storedRow(const QString& id);
    // Runs the download of a listed row to its end, collecting every progress value the row took.
    QList<double> download(SottovoxModel* row);

    QString modelFolder() const;
    QString modelPath(const QString& filename) const;
    QStringList modelFolderEntries() const;
    // A body that starts with the ggml magic, followed by size filler bytes.
    static QByteArray ggmlBody(qsizetype size);
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);
    // Delivers queued calls until done holds; false when it never did.
    static bool waitUntil(const std::function<bool()>& done);

    ModelFileServer server;
    // Times idle downloads; it moves only when a test advances it.
    FakeScheduler clock;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<ModelContext> checkContext;
    std::unique_ptr<WhisperCppModelVM> catalogue;

private:
    QByteArray m_savedBaseUrl;
};
