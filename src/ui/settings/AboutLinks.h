#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// The About page's contact links. They are placeholders under a reserved example domain, all derived
// from the one constant below, so real addresses go in at one place.
class AboutLinks : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString websiteText READ websiteText CONSTANT)
    Q_PROPERTY(QUrl websiteUrl READ websiteUrl CONSTANT)
    Q_PROPERTY(QString forumText READ forumText CONSTANT)
    Q_PROPERTY(QUrl forumUrl READ forumUrl CONSTANT)
    Q_PROPERTY(QString emailText READ emailText CONSTANT)
    Q_PROPERTY(QUrl emailUrl READ emailUrl CONSTANT)

public:
    static constexpr const char* domain = "scrivora.example.com";

    using QObject::QObject;

    static QString websiteText();
    static QUrl websiteUrl();
    static QString forumText();
    static QUrl forumUrl();
    static QString emailText();
    static QUrl emailUrl();
    // "2.1" and "57" read "2.1.57".
    Q_INVOKABLE static QString versionLine(const QString& version, const QString& build);
};
