/*
 * Writes a tiny Parakeet checkpoint and offers it in two ways: as raw bytes for a local hub, or
 * already converted in the v3 cache folder. Both start from publishedFile(), so they share one set
 * of file settings. publishedBytes() also changes the process-wide pin, so it has to run before a
 * download is checked against that pin.
 */
#include "TinyParakeetModel.h"

#include "ParakeetTestFile.h"

#include "marlowave/AsrModels.h"
#include "marlowave/PublishedModels.h"
#include "mlrt/parakeet/ParakeetConverter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

namespace {

ParakeetTestFile publishedFile()
{
    ParakeetTestFile file;
    file.weightType = GGML_TYPE_F16;
    return file;
}

} // namespace

QString TinyParakeetModel::hubPath()
{
    return QStringLiteral("/ggml-org/parakeet-GGUF/resolve/main/ggml-parakeet-tdt-0.6b-v3-f16.bin");
}

// The tests' hubs serve this file in place of the published one, so the download pins it instead.
QByteArray TinyParakeetModel::publishedBytes()
{
    // The static runs this once, so later calls return the bytes whose hash and size were pinned.
    // A failed write gives an empty array and leaves the pin alone.
    static const QByteArray bytes = [] {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tiny.bin"));
        if (!publishedFile().write(path.toStdString()))
            return QByteArray();
        QFile file(path);
        QByteArray read = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        marlowave::PublishedModels::repin(marlowave::Repo::parakeet, "main",
                                          QCryptographicHash::hash(read, QCryptographicHash::Sha256).toHex().toStdString(),
                                          read.size());
        return read;
    }();
    return bytes;
}

QString TinyParakeetModel::install()
{
    const QString folder = QString::fromStdString(marlowave::AsrModels::defaultCacheDirectory(marlowave::AsrModelVersion::v3));
    QTemporaryDir scratch;
    const QString source = scratch.filePath(QStringLiteral("tiny.bin"));
    QDir().mkpath(QFileInfo(folder).path());
    // Conversion is tried only after the source file was written.
    if (!publishedFile().write(source.toStdString()) || !mlrt::ParakeetConverter::convert(source.toStdString(), folder.toStdString()))
        return {};
    return folder;
}

bool TinyParakeetModel::setVocabulary(const QString& folder, const QStringList& pieces)
{
    QJsonObject vocabulary;
    // Keys are token ids in decimal: pieces "a" and "b" become {"0": "a", "1": "b"}.
    for (qsizetype id = 0; id < pieces.size(); ++id)
        vocabulary.insert(QString::number(id), pieces[id]);
    QFile file(QDir(folder).filePath(QStringLiteral("parakeet_vocab.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(QJsonDocument(vocabulary).toJson()) > 0;
}

std::vector<int16_t> TinyParakeetModel::tones(std::size_t count)
{
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each cycle is 0.75 s at a tenth of the level, then 1.5 s at full level. The pitch
        // changes every half second, from about 127 Hz up to 331 Hz in five steps.
        const double level = (i / 12000) % 3 ? 1.0 : 0.1;
        samples[i] = int16_t(9000.0 * level * std::sin(double(i) * (0.05 + 0.02 * double((i / 8000) % 5))));
    }
    return samples;
}
