#pragma once

#include "platform/OnDeviceTranslator.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// On-device translation with the apertium tool. A pair is installed when one of its Debian packages is
// ("apertium-en-es" or "apertium-eng-spa", either order); each pair's package status is asked once per
// translator. Every text is one run of the tool with an argument list, the text on its standard input.
class ApertiumTranslator : public QObject, public OnDeviceTranslator {
public:
    // The programs it runs; tests put wrappers in their place.
    struct Tools {
        QString apertium = QStringLiteral("apertium");
        QString packageQuery = QStringLiteral("dpkg-query");
    };

    explicit ApertiumTranslator(QObject* parent = nullptr);
    explicit ApertiumTranslator(Tools tools, QObject* parent = nullptr);

    std::optional<QString> language(const QString& code) const override;
    void requestSession(const TranslationConfiguration& configuration,
                        std::function<void(std::shared_ptr<TranslationSession>)> ready) override;
    void status(const QString& source, const QString& target, std::function<void(PairStatus)> done) override;

    // The Debian packages that would provide the pair, most likely first.
    static QStringList packagesFor(const QString& source, const QString& target);

private:
    void queryPackages(const QString& source, const QString& target, std::function<void(bool)> done);

    Tools m_tools;
    QHash<QString, bool> m_installed;
};
