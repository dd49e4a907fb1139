/*
 * Turns an icon name into the path of an existing file by probing folders in order of preference.
 * findIcon walks themes, then data folders within each theme, and findInTheme picks the best size
 * folder there. No theme index is read: folder names alone decide the size.
 */
#include "platform/IconTheme.h"

#include "platform/XdgDataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>

#include <climits>

namespace {

const QStringList extensions{QStringLiteral(".svg"), QStringLiteral(".png"), QStringLiteral(".xpm")};

std::optional<QString> existing(const QString& folder, const QString& name)
{
    // The order of the extensions is the preference, so an SVG wins over a PNG of the same name
    // beside it.
    for (const QString& extension : extensions) {
        const QString path = folder + QLatin1Char('/') + name + extension;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

// "scalable" beats every size; "48x48" and "48x48@2" rank by their first number.
int sizeRank(const QString& sizeFolder)
{
    if (sizeFolder == QLatin1String("scalable"))
        return INT_MAX;
    // A name that does not start with a number, such as "symbolic", ranks 0 and so wins only when
    // no sized folder has the icon.
    return sizeFolder.section(QLatin1Char('x'), 0, 0).toInt();
}

} // namespace

std::optional<QString> IconTheme::findIcon(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isFile() ? std::optional(name) : std::nullopt;
    QStringList themes{QStringLiteral("hicolor")};
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != themes.first())
        themes.prepend(QIcon::themeName());
    const QStringList folders = XdgDataFolders::all();
    // Themes form the outer loop, so the current theme in the last data folder still beats
    // "hicolor" in the first.
    for (const QString& theme : themes)
        for (const QString& folder : folders)
            if (std::optional<QString> found = findInTheme(folder + QStringLiteral("/icons/") + theme, name))
                return found;
    for (const QString& folder : folders)
        if (std::optional<QString> found = existing(folder + QStringLiteral("/pixmaps"), name))
            return found;
    return std::nullopt;
}

std::optional<QString> IconTheme::findInTheme(const QString& themeFolder, const QString& name)
{
    std::optional<QString> best;
    // Starting below 0 lets a folder of rank 0 count. With equal ranks the first one listed stays.
    int bestRank = -1;
    for (const QString& sizeFolder : QDir(themeFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const int rank = sizeRank(sizeFolder);
        if (rank <= bestRank)
            continue;
        if (std::optional<QString> found = existing(themeFolder + QLatin1Char('/') + sizeFolder + QStringLiteral("/apps"), name)) {
            best = found;
            bestRank = rank;
        }
    }
    return best;
}
