#include "CatalogueFixture.h"

#include "engines/whispercpp/WhisperCppDownloadSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

CatalogueFixture::CatalogueFixture() : EngineCatalogueFixture(WhisperCppDownloadSource::baseUrlVariable) {}

QList<double> CatalogueFixture::download(SottovoxModel* row)
{
    QList<double> progress;
    QObject::connect(row, &SottovoxModel::changed, catalogue.get(), [row, &progress] {
        if (row->progress() && (progress.isEmpty() || progress.last() != *row->progress()))
            progress.append(*row->progress());
    });
    catalogue->downloadModel(row);
    EXPECT_TRUE(processEventsUntil([row] { return !row->isDownloading(); }));
    QObject::disconnect(row, &SottovoxModel::changed, catalogue.get(), nullptr);
    return progress;
}

QString CatalogueFixture::modelFolder() const
{
    return home.dataHome() + "/Quillmark/data/whisper-cpp-model";
}

QString CatalogueFixture::modelPath(const QString& filename) const
{
    return modelFolder() + "/" + filename + ".ggml";
}

QStringList CatalogueFixture::modelFolderEntries() const
{
    return QDir(modelFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QByteArray CatalogueFixture::ggmlBody(qsizetype size)
{
    QByteArray body("lmgg", 4);
    body.reserve(size + 4);
    for (qsizetype i = 0; i < size; ++i)
        body.append(char((i * 131 + 7) % 251));
    return body;
}

void CatalogueFixture::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray CatalogueFixture::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
