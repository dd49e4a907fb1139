#include "platform/ApertiumTranslator.h"

#include "platform/ApertiumSession.h"

#include <QProcess>
#include <QTimer>

#include <array>
#include <utility>

namespace {

// The codes of the on-device target table and the three-letter codes the tool's modes use.
constexpr std::array<std::pair<const char*, const char*>, 19> languages{{
    {"ar", "ara"}, {"zh-Hans", "zho"}, {"zh-Hant", "zho"}, {"nl", "nld"}, {"en", "eng"}, {"fr", "fra"},
    {"de", "deu"}, {"hi", "hin"}, {"it", "ita"}, {"ja", "jpn"}, {"ko", "kor"}, {"pl", "pol"},
    {"pt-BR", "por"}, {"ru", "rus"}, {"es", "spa"}, {"th", "tha"}, {"tr", "tur"}, {"uk", "ukr"}, {"vi", "vie"},
}};

QString shortCode(const QString& code)
{
    return code.section(QLatin1Char('-'), 0, 0).toLower();
}

std::optional<QString> threeLetterCode(const QString& code)
{
    for (const auto& [ours, theirs] : languages)
        if (code == QLatin1String(ours))
            return QString::fromLatin1(theirs);
    return std::nullopt;
}

QString pairKey(const QString& source, const QString& target)
{
    return source + QLatin1Char('>') + target;
}

} // namespace

ApertiumTranslator::ApertiumTranslator(QObject* parent) : ApertiumTranslator(Tools(), parent) {}

ApertiumTranslator::ApertiumTranslator(Tools tools, QObject* parent) : QObject(parent), m_tools(std::move(tools)) {}

std::optional<QString> ApertiumTranslator::language(const QString& code) const
{
    return threeLetterCode(code);
}

QStringList ApertiumTranslator::packagesFor(const QString& source, const QString& target)
{
    const QString a = shortCode(source), b = shortCode(target);
    QStringList packages{"apertium-" + a + "-" + b, "apertium-" + b + "-" + a};
    const auto a3 = threeLetterCode(source), b3 = threeLetterCode(target);
    if (a3 && b3)
        packages << "apertium-" + *a3 + "-" + *b3 << "apertium-" + *b3 + "-" + *a3;
    return packages;
}

void ApertiumTranslator::status(const QString& source, const QString& target, std::function<void(PairStatus)> done)
{
    if (!language(source) || !language(target) || source == target) {
        QTimer::singleShot(0, this, [done] { done(PairStatus::unsupported); });
        return;
    }
    queryPackages(source, target, [done](bool installed) {
        done(installed ? PairStatus::installed : PairStatus::supported);
    });
}

void ApertiumTranslator::requestSession(const TranslationConfiguration& configuration,
                                        std::function<void(std::shared_ptr<TranslationSession>)> ready)
{
    const QString source = configuration.source.value_or(QString());
    const QString target = configuration.target.value_or(QString());
    const QString missing = QStringLiteral("The language pair %1 to %2 is not installed. Install its package (%3) "
                                           "and translate again.")
                                .arg(source, target, packagesFor(source, target).join(QStringLiteral(" or ")));
    const auto a3 = language(source), b3 = language(target);
    if (!a3 || !b3) {
        QTimer::singleShot(0, this, [=, this] { ready(std::make_shared<ApertiumSession>(m_tools.apertium, std::nullopt, missing, this)); });
        return;
    }
    queryPackages(source, target, [=, this](bool installed) {
        const std::optional<QString> mode = installed ? std::optional<QString>(*a3 + "-" + *b3) : std::nullopt;
        ready(std::make_shared<ApertiumSession>(m_tools.apertium, mode, missing, this));
    });
}

// Asks the package database once per pair; the answer is kept for the translator's life.
void ApertiumTranslator::queryPackages(const QString& source, const QString& target, std::function<void(bool)> done)
{
    const QString key = pairKey(source, target);
    if (m_installed.contains(key)) {
        QTimer::singleShot(0, this, [done, installed = m_installed.value(key)] { done(installed); });
        return;
    }
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [=, this] {
        const QString statuses = QString::fromUtf8(process->readAllStandardOutput());
        const bool installed = statuses.contains(QStringLiteral(" install ok installed"));
        m_installed.insert(key, installed);
        process->deleteLater();
        done(installed);
    });
    connect(process, &QProcess::errorOccurred, this, [=, this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_installed.insert(key, false);
        process->deleteLater();
        done(false);
    });
    process->start(m_tools.packageQuery,
                   QStringList{QStringLiteral("--show"), QStringLiteral("--showformat=${Package} ${Status}\\n")}
                       + packagesFor(source, target));
}
