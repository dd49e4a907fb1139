#include "CatalogueFixture.h"

#include "TinyWhisperModel.h"

#include "engines/whispercpp/WhisperCppChecksums.h"
#include "engines/whispercpp/WhisperCppDownloadSource.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

CatalogueFixture::CatalogueFixture() : EngineCatalogueFixture(WhisperCppDownloadSource::baseUrlVariable)
{
    WhisperCppChecksums::override("large-v3", sha1(modelBody()));
}

CatalogueFixture::~CatalogueFixture()
{
    WhisperCppChecksums::override("large-v3", std::nullopt);
}

QByteArray CatalogueFixture::modelBody()
{
    static const QByteArray bytes = [] {
        QTemporaryDir folder;
        const QString path = folder.filePath("tiny.bin");
        if (TinyWhisperModel::write(path))
            return QByteArray();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

QByteArray CatalogueFixture::sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

QList<double> CatalogueFixture::download(SottovoxModel* row)
{
    QList<double> progress;
    QObject::connect(row, &SottovoxModel::changed, catalogue.get(), [row, &progress] {
        if (row->progress() && (progress.isEmpty() || progress.last() != *row->progress()))
            progress.append(*row->progress());
    });
    catalogue->downloadModel(row);
    // Retries wait on the clock, so it runs fifty times faster than real time meanwhile. The wait loop
    // turns faster than a millisecond, so the clock follows the total elapsed, not each turn's rounded share.
    // It moves at most a quarter second a turn: after a loaded machine held the test back, the answers that
    // came meanwhile are handled before the clock reaches the transfer's idle timeout, which would otherwise
    // drop a connection that was never idle and send its request again beside it.
    QElapsedTimer real;
    real.start();
    qint64 ran = 0;
    EXPECT_TRUE(processEventsUntil([this, row, &real, &ran] {
        const qint64 step = std::min<qint64>(real.elapsed() * 50 - ran, 250);
        clock.advance(std::chrono::milliseconds(step));
        ran += step;
        return !row->isDownloading();
    }));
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
