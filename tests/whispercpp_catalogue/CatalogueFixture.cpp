#include "CatalogueFixture.h"

#include "engines/whispercpp/WhisperCppDownloadSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

CatalogueFixture::CatalogueFixture() : m_savedBaseUrl(qgetenv(WhisperCppDownloadSource::baseUrlVariable))
{
    qputenv(WhisperCppDownloadSource::baseUrlVariable, server.baseUrl().toString().toUtf8());
    context = openStore();
}

CatalogueFixture::~CatalogueFixture()
{
    catalogue.reset();
    qputenv(WhisperCppDownloadSource::baseUrlVariable, m_savedBaseUrl);
}

void CatalogueFixture::createCatalogue()
{
    catalogue = std::make_unique<WhisperCppModelVM>(*context, clock);
    ASSERT_TRUE(waitUntil([this] { return !catalogue->models().isEmpty(); }));
}

SottovoxModel* CatalogueFixture::listed(const QString& id) const
{
    for (SottovoxModel* row : catalogue->models())
        if (row->id() == id)
            return row;
    ADD_FAILURE() << "not listed: " << id.toStdString();
    return nullptr;
}

SottovoxModel* CatalogueFixture::storedRow(const QString& id)
{
    checkContext = openStore();
    if (!checkContext)
        return nullptr;
    Result<QList<SottovoxModel*>> rows = checkContext->fetchAll<SottovoxModel>();
    EXPECT_TRUE(rows.ok());
    if (rows)
        for (SottovoxModel* row : rows.value())
            if (row->id() == id)
                return row;
    return nullptr;
}

QList<double> CatalogueFixture::download(SottovoxModel* row)
{
    QList<double> progress;
    QObject::connect(row, &SottovoxModel::changed, catalogue.get(), [row, &progress] {
        if (row->progress() && (progress.isEmpty() || progress.last() != *row->progress()))
            progress.append(*row->progress());
    });
    catalogue->downloadModel(row);
    EXPECT_TRUE(waitUntil([row] { return !row->isDownloading(); }));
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

bool CatalogueFixture::waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
