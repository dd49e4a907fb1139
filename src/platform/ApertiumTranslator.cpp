/*
 * Tells whether apertium can translate a language pair and supplies the session that does it. A
 * code outside the table is turned away without running a program; otherwise the package database
 * is asked, and its answer is cached by pair. When nothing is installed, a session request goes on
 * to the package lists to find a name for the error message. Results arrive through callbacks
 * bound to this object, which also owns the sessions' processes, so it must outlive the requests.
 */
#include "platform/ApertiumTranslator.h"

#include "model/TranslateLanguageUtils.h"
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

// Keeps the part before the first hyphen: "pt-BR" gives "pt", and "zh-Hans" and "zh-Hant" both
// give "zh".
QString shortCode(const QString& code)
{
    return code.section(QLatin1Char('-'), 0, 0).toLower();
}

// The match is exact, region and case included: "pt-BR" gives "por", but "pt" gives nothing.
std::optional<QString> threeLetterCode(const QString& code)
{
    for (const auto& [ours, theirs] : languages)
        if (code == QLatin1String(ours))
            return QString::fromLatin1(theirs);
    return std::nullopt;
}

// The key keeps the direction, so "en>es" and "es>en" are cached apart although both ask about the
// same packages.
QString pairKey(const QString& source, const QString& target)
{
    return source + QLatin1Char('>') + target;
}

QString languageName(const QString& code)
{
    for (const LanguageOption& option : TranslateLanguageUtils::appleTranslationLanguages())
        if (option.id == code)
            return option.label;
    return code;
}

} // namespace

ApertiumTranslator::ApertiumTranslator(QObject* parent) : ApertiumTranslator(Tools(), parent) {}

ApertiumTranslator::ApertiumTranslator(Tools tools, QObject* parent) : QObject(parent), m_tools(std::move(tools)) {}

std::optional<QString> ApertiumTranslator::language(const QString& code) const
{
    return threeLetterCode(code);
}

// Debian names newer pairs with three-letter codes; a two-letter name may be a transitional package.
QStringList ApertiumTranslator::packagesFor(const QString& source, const QString& target)
{
    QStringList packages;
    // "en" and "es" give apertium-eng-spa, apertium-spa-eng, apertium-en-es and apertium-es-en, in
    // that order. findPackage takes the first one offered, so the order here decides which package
    // the user is told to install.
    const auto a3 = threeLetterCode(source), b3 = threeLetterCode(target);
    if (a3 && b3)
        packages << "apertium-" + *a3 + "-" + *b3 << "apertium-" + *b3 + "-" + *a3;
    const QString a = shortCode(source), b = shortCode(target);
    packages << "apertium-" + a + "-" + b << "apertium-" + b + "-" + a;
    return packages;
}

QString ApertiumTranslator::missingMessage(const QString& source, const QString& target,
                                           const std::optional<QString>& package)
{
    const QString pair = languageName(source) + " to " + languageName(target);
    // The two-argument arg fills both places of %2 and does not scan inserted text for further
    // placeholders.
    if (package)
        return QStringLiteral("%1 is not installed for on-device translation. Install the package %2 "
                              "(sudo apt install %2) and translate again.")
            .arg(pair, *package);
    return QStringLiteral("%1 cannot be translated on this device: no package of this system provides the pair. "
                          "DeepL can translate it.")
        .arg(pair);
}

void ApertiumTranslator::status(const QString& source, const QString& target, std::function<void(PairStatus)> done)
{
    // The answer is posted to the event loop, so done does not run before status has returned.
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
    // An absent language becomes an empty string, which the table does not hold, so the request
    // ends in a session that fails with a message.
    const QString source = configuration.source.value_or(QString());
    const QString target = configuration.target.value_or(QString());
    const auto a3 = language(source), b3 = language(target);
    if (!a3 || !b3) {
        QTimer::singleShot(0, this, [=, this] { ready(missingSession(source, target, std::nullopt)); });
        return;
    }
    queryPackages(source, target, [=, this](bool installed) {
        if (installed) {
            // The mode puts the source first, "eng-spa" for "en" to "es". The message stays empty
            // because a session with a mode does not use it.
            ready(std::make_shared<ApertiumSession>(m_tools.apertium, *a3 + "-" + *b3, QString(), this));
            return;
        }
        // Unlike the installed state, this result is not cached: each request for a missing pair
        // searches again.
        findPackage(source, target, [=, this](const std::optional<QString>& package) {
            ready(missingSession(source, target, package));
        });
    });
}

// The empty mode is what makes the session answer each request with the message. The requester
// thus receives a session object here too, not a null pointer.
std::shared_ptr<TranslationSession> ApertiumTranslator::missingSession(const QString& source, const QString& target,
                                                                       const std::optional<QString>& package)
{
    return std::make_shared<ApertiumSession>(m_tools.apertium, std::nullopt, missingMessage(source, target, package),
                                             this);
}

// Asks the package database once per pair; the answer is kept for the translator's life.
void ApertiumTranslator::queryPackages(const QString& source, const QString& target, std::function<void(bool)> done)
{
    const QString key = pairKey(source, target);
    if (m_installed.contains(key)) {
        // A cached answer is deferred as well, so callers can rely on done running after this call
        // has returned.
        QTimer::singleShot(0, this, [done, installed = m_installed.value(key)] { done(installed); });
        return;
    }
    // Some of the names are usually unknown to dpkg-query, which then exits with an error but
    // still prints the packages it knows. runQuery passes the output on whatever the exit code, so
    // one installed name is enough.
    runQuery(m_tools.packageQuery,
             QStringList{QStringLiteral("--show"), QStringLiteral("--showformat=${Package} ${Status}\\n")}
                 + packagesFor(source, target),
             [=, this](const QString& statuses) {
                 // The leading space matters: it follows the package name and keeps "deinstall"
                 // from matching. A removed package whose settings remain reads "deinstall ok
                 // config-files" and does not count.
                 const bool installed = statuses.contains(QStringLiteral(" install ok installed"));
                 m_installed.insert(key, installed);
                 done(installed);
             });
}

// The records' "Package:" field names each package the lists offer; an unknown name prints nothing.
void ApertiumTranslator::findPackage(const QString& source, const QString& target,
                                     std::function<void(std::optional<QString>)> done)
{
    const QStringList candidates = packagesFor(source, target);
    runQuery(m_tools.packageSearch, QStringList{QStringLiteral("show"), QStringLiteral("--no-all-versions")} + candidates,
             [candidates, done](const QString& records) {
                 const QStringList lines = records.split(QLatin1Char('\n'));
                 // The outer loop follows the candidates, so their preference decides, not the
                 // order of the printed records. Comparing whole lines keeps a longer package name
                 // from passing for a shorter one.
                 for (const QString& candidate : candidates)
                     if (lines.contains(QStringLiteral("Package: ") + candidate))
                         return done(candidate);
                 done(std::nullopt);
             });
}

// The exit code is not examined, so callers judge by the text alone, and empty text also stands
// for a program that could not start.
void ApertiumTranslator::runQuery(const QString& program, const QStringList& arguments, std::function<void(QString)> done)
{
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [=] {
        process->deleteLater();
        done(QString::fromUtf8(process->readAllStandardOutput()));
    });
    connect(process, &QProcess::errorOccurred, this, [=](QProcess::ProcessError error) {
        // Other errors are left to the finished handler; answering a crash here too would call
        // done twice.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        done(QString());
    });
    process->start(program, arguments);
}
