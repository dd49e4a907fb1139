#pragma once

#include "EngineCatalogueFixture.h"

#include "engines/whispercpp/WhisperCppModelVM.h"

#include <QStringList>

#include <memory>

// A catalogue on a real store file, downloading from a local server; the data folder is a fresh one.
class CatalogueFixture : public EngineCatalogueFixture<WhisperCppModelVM> {
protected:
    // The servers give a generated model in place of whisper.cpp's large-v3 file, so its checksum is listed.
    CatalogueFixture();
    ~CatalogueFixture() override;

    // Runs the download of a listed row to its end, collecting every progress value the row took.
    QList<double> download(SottovoxModel* row);

    QString modelFolder() const;
    QString modelPath(const QString& filename) const;
    QStringList modelFolderEntries() const;
    // A body that starts with the ggml magic, followed by size filler bytes.
    static QByteArray ggmlBody(qsizetype size);
    // A small whole whisper.cpp model, made once.
    static QByteArray modelBody();
    static QByteArray sha1(const QByteArray& bytes);
    static void writeFile(const QString& path, const QByteArray& bytes);
    static QByteArray readFile(const QString& path);
};
