/*
 * Opens the desktop portal's chooser first and falls back to a Qt dialog when the portal reports
 * that it is unavailable. Either way the chosen files leave through the same picked signal, so a
 * caller need not know which chooser was shown. Both use the same filter and take the title as it
 * stands when they open.
 */
#include "ui/intake/MediaFilePicker.h"

#include "model/Console.h"
#include "platform/PortalFileChooser.h"

#include <QFileDialog>

const QString MediaFilePicker::filterName = QStringLiteral("Audio and video files");
const QStringList MediaFilePicker::filterGlobs{
    QStringLiteral("*.mp3"), QStringLiteral("*.wav"), QStringLiteral("*.m4a"), QStringLiteral("*.aac"),
    QStringLiteral("*.flac"), QStringLiteral("*.ogg"), QStringLiteral("*.opus"), QStringLiteral("*.wma"),
    QStringLiteral("*.aiff"), QStringLiteral("*.mp4"), QStringLiteral("*.mov"), QStringLiteral("*.mkv"),
    QStringLiteral("*.webm"), QStringLiteral("*.avi"), QStringLiteral("*.flv"), QStringLiteral("*.wmv"),
    QStringLiteral("*.m4v")};

MediaFilePicker::MediaFilePicker(QObject* parent) : MediaFilePicker(QDBusConnection::sessionBus(), parent) {}

MediaFilePicker::MediaFilePicker(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_portal(new PortalFileChooser(std::move(bus), this))
{
    connect(m_portal, &PortalFileChooser::picked, this, &MediaFilePicker::picked);
    connect(m_portal, &PortalFileChooser::unavailable, this, [this](const QString& reason) {
        printLine(QStringLiteral("The desktop's file chooser is not available, using our own: ") + reason);
        openOwnDialog();
    });
}

MediaFilePicker::~MediaFilePicker()
{
    // The dialog has no parent, so nothing else would delete it if the picker goes away while it
    // is open. Once a closed dialog has deleted itself the QPointer is null, and deleting null
    // does nothing.
    delete m_dialog;
}

void MediaFilePicker::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged();
}

void MediaFilePicker::open()
{
    QList<PortalFilePattern> patterns;
    for (const QString& glob : filterGlobs)
        patterns.append({0, glob});
    m_portal->openFiles(QString(), m_title, {{filterName, patterns}});
}

// Not the platform's dialog: that is the portal already tried, or none.
void MediaFilePicker::openOwnDialog()
{
    // A dialog still on screen is kept rather than doubled. The pointer clears itself when a
    // closed dialog is deleted, so a later call builds a fresh one with the current title.
    if (m_dialog)
        return;
    m_dialog = new QFileDialog(nullptr, m_title);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    m_dialog->setFileMode(QFileDialog::ExistingFiles);
    // Qt expects the name, then the patterns separated by spaces in parentheses: "Audio and video
    // files (*.mp3 *.wav ...)".
    m_dialog->setNameFilter(filterName + QStringLiteral(" (") + filterGlobs.join(QLatin1Char(' ')) + QLatin1Char(')'));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    connect(m_dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(QUrl::fromLocalFile(file));
        emit picked(urls);
    });
    // Returns at once; the result arrives later through filesSelected.
    m_dialog->open();
}
