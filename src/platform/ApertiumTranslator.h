#pragma once

#include "platform/OnDeviceTranslator.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// On-device translation with the apertium tool. A pair is installed when one of its Debian packages is
// ("apertium-eng-spa" or "apertium-en-es", either order); each pair's package status is asked once per
// translator. A pair that is not installed gets a session whose every request fails with a message naming
// the package that the system's package lists offer for it, or saying that none does. Every text is one
// run of the tool with an argument list, the text on its standard input.
class ApertiumTranslator : public QObject, public OnDeviceTranslator {
public:
    // The programs it runs; tests put wrappers in their place.
    struct Tools {
        QString apertium = QStringLiteral("apertium");
        QString packageQuery = QStringLiteral("dpkg-query");
        QString packageSearch = QStringLiteral("apt-cache");
    };

    explicit ApertiumTranslator(QObject* parent = nullptr);
    explicit ApertiumTranslator(Tools tools, QObject* parent = nullptr);

    std::optional<QString> language(const QString& code) const override;
    void requestSession(const TranslationConfiguration& configuration,
                        std::function<void(std::shared_ptr<TranslationSession>)> ready) override;
    void status(const QString& source, const QString& target, std::function<void(PairStatus)> done) override;

    // The Debian packages that would provide the pair, most likely first.
    static QStringList packagesFor(const QString& source, const QString& target);
    // Why the pair cannot be used, and the package to install when there is one.
    static QString missingMessage(const QString& source, const QString& target, const std::optional<QString>& package);

private:
    void queryPackages(const QString& source, const QString& target, std::function<void(bool)> done);
    // The first of packagesFor that the package lists offer; none when they offer none.
    void findPackage(const QString& source, const QString& target, std::function<void(std::optional<QString>)> done);
    // Runs a package tool and hands on what it printed; nothing when it could not start.
    void runQuery(const QString& program, const QStringList& arguments, std::function<void(QString)> done);
    std::shared_ptr<TranslationSession> missingSession(const QString& source, const QString& target,
                                                       const std::optional<QString>& package);

    Tools m_tools;
    QHash<QString, bool> m_installed;
};
