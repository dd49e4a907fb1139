#pragma once

#include <QObject>
#include <QUrl>

#include <optional>


// What a job row's menu does outside the list: reveal the media file, open the web page it came from,
// and, for a folder batch, open the folder.
class JobRowActions : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Trimmed, with "https://" put in front when it names no http or https scheme; none when it does not parse.
    static std::optional<QUrl> webLink(const QString& sourceUrl);

    Q_INVOKABLE void revealSourceFile(QObject* job) const;
    Q_INVOKABLE void openWebLink(const QString& sourceUrl) const;
    Q_INVOKABLE void openFolder(const QString& path) const;
};
