/*
 * Derives each link from the text shown for it, so that the two cannot drift apart.
 */
#include "ui/settings/AboutLinks.h"

QString AboutLinks::websiteText()
{
    return QString::fromLatin1(domain);
}

QUrl AboutLinks::websiteUrl()
{
    return QUrl("https://" + websiteText());
}

QString AboutLinks::forumText()
{
    return "r/Scrivora";
}

QUrl AboutLinks::forumUrl()
{
    // The shown forum text doubles as the path, so it must not begin with a slash.
    return QUrl("https://forum." + QString::fromLatin1(domain) + "/" + forumText());
}

QString AboutLinks::emailText()
{
    return "support@" + QString::fromLatin1(domain);
}

QUrl AboutLinks::emailUrl()
{
    return QUrl("mailto:" + emailText());
}

QString AboutLinks::versionLine(const QString& version, const QString& build)
{
    return version + "." + build;
}
