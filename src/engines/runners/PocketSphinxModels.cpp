/*
 * Finds speech model files on disk by listing the folders directly under one root. Nothing is
 * cached: each query reads the directories again, so a model added or removed while the program
 * runs shows in the next answer. The locale lists and the file lookup convert folder names with
 * the same function, which is what lets an identifier from a list be handed back to files().
 */
#include "engines/runners/PocketSphinxModels.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// An acoustic model folder is recognised by its model definition file.
QString acousticModelIn(const QDir& folder)
{
    // For "en-us/" the subfolder "en-us/en-us" is tried first, so a model named like its locale
    // wins over others beside it. Failing that, the first subfolder by name that qualifies is
    // taken.
    const QString named = folder.filePath(folder.dirName());
    if (QFileInfo::exists(named + QStringLiteral("/mdef")))
        return named;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo::exists(entry.filePath() + QStringLiteral("/mdef")))
            return entry.filePath();
    return {};
}

QString firstFile(const QDir& folder, const QStringList& patterns)
{
    for (const QString& pattern : patterns) {
        const QFileInfoList found = folder.entryInfoList({pattern}, QDir::Files, QDir::Name);
        if (!found.isEmpty())
            return found.first().filePath();
    }
    return {};
}

// The word language model; a phone model ("en-us-phone.lm.bin") beside it is not one.
QString languageModelIn(const QDir& folder)
{
    const QString named = folder.filePath(folder.dirName() + QStringLiteral(".lm.bin"));
    if (QFileInfo::exists(named))
        return named;
    // Patterns are tried in this order, so a "*.lm.bin" file wins over a "*.lm" file whatever
    // their names.
    for (const QString& pattern : {QStringLiteral("*.lm.bin"), QStringLiteral("*.lm"), QStringLiteral("*.lm.DMP")})
        for (const QFileInfo& entry : folder.entryInfoList({pattern}, QDir::Files, QDir::Name))
            if (!entry.fileName().contains(QStringLiteral("-phone")))
                return entry.filePath();
    return {};
}

} // namespace

PocketSphinxModels::PocketSphinxModels(QString root) : m_root(std::move(root)) {}

PocketSphinxModels PocketSphinxModels::system()
{
    const QString root = qEnvironmentVariable(rootVariable);
    return PocketSphinxModels(root.isEmpty() ? QString::fromLatin1(defaultRoot) : root);
}

QString PocketSphinxModels::localeIdForFolder(const QString& folderName)
{
    // split() yields at least one part even for an empty name, so parts[0] exists. Later parts are
    // raised only when two characters long: "zh-hans-cn" becomes "zh-hans-CN".
    QStringList parts = folderName.split(QLatin1Char('-'));
    parts[0] = parts[0].toLower();
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts[i].size() == 2)
            parts[i] = parts[i].toUpper();
    return parts.join(QLatin1Char('-'));
}

QStringList PocketSphinxModels::localeFolders() const
{
    return QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList PocketSphinxModels::supportedLocales() const
{
    QStringList locales;
    for (const QString& folder : localeFolders())
        locales << localeIdForFolder(folder);
    return locales;
}

QStringList PocketSphinxModels::installedLocales() const
{
    QStringList locales;
    for (const QString& folder : localeFolders())
        if (files(localeIdForFolder(folder)))
            locales << localeIdForFolder(folder);
    return locales;
}

std::optional<PocketSphinxModelFiles> PocketSphinxModels::files(const QString& localeId) const
{
    // Only a folder listed under the root is looked into, so no identifier can name a path elsewhere.
    const QStringList folders = localeFolders();
    // Names are compared after conversion; if two folders convert to the same identifier, the
    // first by name is used.
    const auto listed = std::find_if(folders.cbegin(), folders.cend(), [&](const QString& name) {
        return localeIdForFolder(name) == localeId;
    });
    if (listed == folders.cend())
        return std::nullopt;
    const QDir folder(QDir(m_root).filePath(*listed));
    PocketSphinxModelFiles found{localeId, acousticModelIn(folder), firstFile(folder, {QStringLiteral("*.dict")}),
                                 languageModelIn(folder)};
    // A missing language model does not fail the lookup, so callers must expect languageModel to
    // be empty.
    if (found.acousticModel.isEmpty() || found.dictionary.isEmpty())
        return std::nullopt;
    return found;
}
