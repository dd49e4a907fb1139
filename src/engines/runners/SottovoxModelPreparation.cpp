/*
 * Runs a download and then a conversion as one job, reporting through signals. start() launches
 * the download, its success leads to convert() on a pool thread, and the result returns through
 * the event loop to finishConversion(), which moves the folder into place. The errors along the
 * way end in fail(), which clears the hidden files before it emits.
 */
#include "engines/runners/SottovoxModelPreparation.h"

#include "engines/whispercpp/WhisperCppDownload.h"
#include "mlrt/whisper/WhisperConverter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace {

constexpr std::chrono::seconds idleTimeout{60};

// The name becomes part of paths that are removed recursively, so separators and dot names, which
// could lead out of the model root, are refused.
bool isPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\')
        && !name.contains(QChar(0));
}

} // namespace

SottovoxModelPreparation::SottovoxModelPreparation(QNetworkAccessManager& network, Scheduler& scheduler, Paths paths,
                                                   QObject* parent)
    : QObject(parent), m_network(network), m_scheduler(scheduler), m_paths(std::move(paths))
{
}

SottovoxModelPreparation::~SottovoxModelPreparation()
{
    // The download is a child and would otherwise be deleted only after this body, when its file
    // had already been removed.
    delete m_download.data();
    // A running conversion cleans up after itself when it finds this object gone.
    if (!m_converting)
        discardLeftovers();
}

QString SottovoxModelPreparation::modelFilePath() const
{
    return QDir(m_paths.modelRoot).filePath("." + m_paths.folder + ".ggml");
}

QString SottovoxModelPreparation::stagingPath() const
{
    return QDir(m_paths.modelRoot).filePath("." + m_paths.folder + ".staging");
}

QString SottovoxModelPreparation::folderPath() const
{
    return QDir(m_paths.modelRoot).filePath(m_paths.folder);
}

void SottovoxModelPreparation::start()
{
    if (!isPlainFolderName(m_paths.folder)) {
        fail(QStringLiteral("\"%1\" is not a plain folder name").arg(m_paths.folder));
        return;
    }
    emit progressed(0.0);
    m_download = new WhisperCppDownload(m_network, m_scheduler, {m_paths.source, modelFilePath(), idleTimeout}, this);
    // The download's own fraction is scaled to its share: half a download shows as 0.45.
    connect(m_download, &WhisperCppDownload::progressed, this,
            [this](double fraction) { emit progressed(fraction * downloadShare); });
    connect(m_download, &WhisperCppDownload::succeeded, this, [this] {
        m_download->deleteLater();
        convert();
    });
    connect(m_download, &WhisperCppDownload::failed, this, [this](const AppError& error) { fail(error.description); });
    connect(m_download, &WhisperCppDownload::saveFailed, this, [this](const AppError& error) {
        fail(QStringLiteral("the downloaded model could not be saved: ") + error.description);
    });
    // Kept last, because a failure may be signalled during this call.
    m_download->start();
}

void SottovoxModelPreparation::convert()
{
    emit progressed(downloadShare);
    m_converting = true;
    const QString modelFile = modelFilePath();
    const QString staging = stagingPath();
    // The task works on copies of the paths and a weak pointer, since this object may be deleted
    // while the conversion runs.
    QPointer<SottovoxModelPreparation> self(this);
    QThreadPool::globalInstance()->start([self, modelFile, staging] {
        QDir(staging).removeRecursively();
        const mlrt::Status status = mlrt::WhisperConverter::convert(modelFile.toStdString(), staging.toStdString());
        const QString error = status ? QString() : QString::fromStdString(status.error().message);
        // The pool thread only carries self along; it is tested in the application object's
        // thread, so that this object cannot be deleted there between the test and the call.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, modelFile, staging, error] {
            if (self) {
                self->finishConversion(error);
                return;
            }
            QFile::remove(modelFile);
            QDir(staging).removeRecursively();
        }, Qt::QueuedConnection);
    });
}

void SottovoxModelPreparation::finishConversion(const QString& error)
{
    m_converting = false;
    if (!error.isEmpty()) {
        fail(QStringLiteral("the model could not be converted: ") + error);
        return;
    }
    const QString folder = folderPath();
    // The rename needs a free target, so an earlier model folder goes first. This waits until the
    // conversion has succeeded, so a failed download or conversion leaves the earlier model
    // usable.
    if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively()) {
        fail(QStringLiteral("the old model folder %1 could not be replaced").arg(folder));
        return;
    }
    if (!QDir().rename(stagingPath(), folder)) {
        fail(QStringLiteral("the converted model could not be moved to %1").arg(folder));
        return;
    }
    QFile::remove(modelFilePath());
    emit progressed(1.0);
    emit succeeded(folder);
}

void SottovoxModelPreparation::fail(const QString& message)
{
    // Leftovers go before the signal, so a listener that starts again at once does not have its
    // new files removed.
    discardLeftovers();
    emit failed(message);
}

void SottovoxModelPreparation::discardLeftovers() const
{
    // Checked again here because fail() also runs for the very name that start() refused.
    if (!isPlainFolderName(m_paths.folder))
        return;
    QFile::remove(modelFilePath());
    QDir(stagingPath()).removeRecursively();
}
