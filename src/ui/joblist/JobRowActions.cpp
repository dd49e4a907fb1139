/*
 * Carries out a row menu's actions outside the list, doing nothing when the job, link or path
 * gives it nothing to open.
 */
#include "ui/joblist/JobRowActions.h"

#include "model/TranscribeJob.h"
#include "platform/FileManager.h"

#include <QDesktopServices>

std::optional<QUrl> JobRowActions::webLink(const QString& sourceUrl)
{
    QString text = sourceUrl.trimmed();
    const QString lower = text.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void JobRowActions::revealSourceFile(QObject* job) const
{
    const auto* record = qobject_cast<TranscribeJob*>(job);
    if (record && record->url())
        FileManager::revealFile(record->url()->toLocalFile());
}

void JobRowActions::openWebLink(const QString& sourceUrl) const
{
    if (const std::optional<QUrl> url = webLink(sourceUrl))
        QDesktopServices::openUrl(*url);
}

void JobRowActions::openFolder(const QString& path) const
{
    if (!path.isEmpty())
        FileManager::openFolder(path);
}
