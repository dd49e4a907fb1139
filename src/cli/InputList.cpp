/*
 * Turns command-line arguments into a sorted list of inputs and cuts that list into shards.
 * Arguments starting with "@" go through addList, which passes its lines to add; add settles
 * whether a text is an address, standard input, a folder or a file, and hands folders to
 * addFolder. All of them append to the list that expand owns, and the first error ends the
 * expansion. Sharding relies on that sorted order.
 */
#include "cli/InputList.h"

#include "pipeline/MediaFileTypes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

AppError inputError(const QString& message)
{
    return AppError{"Input", 1, message, {}};
}

bool looksLikeAddress(const QString& text)
{
    return text.contains(QLatin1String("://"));
}

} // namespace

Result<QList<Input>> InputList::expand(const QStringList& given, bool recursive)
{
    QList<Input> inputs;
    for (const QString& text : given) {
        const Status failed = text.startsWith('@') ? addList(text.mid(1), recursive, inputs) : add(text, recursive, inputs);
        // A Status carries an error, so a set one means failure and the inputs gathered so far are
        // dropped.
        if (failed)
            return *failed;
    }
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.text < b.text; });
    return inputs;
}

Status InputList::add(const QString& text, bool recursive, QList<Input>& into)
{
    if (looksLikeAddress(text)) {
        const QUrl address(text, QUrl::StrictMode);
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || address.host().isEmpty())
            return inputError(text + ": only http and https web addresses are taken");
        into.append({text, true});
        return std::nullopt;
    }
    if (text == QLatin1String("-")) {
        into.append({text, false, {}, QStringLiteral("stdin")});
        return std::nullopt;
    }
    const QFileInfo info(text);
    // A path that is no folder is taken as a file without checking that it exists or holds media;
    // the media filter applies to folder contents alone.
    if (info.isDir())
        addFolder(info.absoluteFilePath(), recursive, into);
    else
        into.append({QDir::cleanPath(info.absoluteFilePath()), false});
    return std::nullopt;
}

// A list's lines are inputs as if given on the command line, except that "@" starts no further list.
Status InputList::addList(const QString& listPath, bool recursive, QList<Input>& into)
{
    QFile list(listPath);
    if (!QFileInfo(listPath).isFile() || !list.open(QIODevice::ReadOnly))
        return inputError("@" + listPath + ": the list cannot be read" + (list.errorString().isEmpty() ? QString()
                                                                                    : ": " + list.errorString()));
    while (!list.atEnd()) {
        QString line = QString::fromUtf8(list.readLine());
        // Just the line ends are cut, so both "\n" and "\r\n" lists work and spaces that belong to
        // a file name survive.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (const Status failed = add(line, recursive, into))
            return failed;
    }
    return std::nullopt;
}

void InputList::addFolder(const QString& folder, bool recursive, QList<Input>& into)
{
    const QDir top(folder);
    QDirIterator files(folder, QDir::Files, recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (files.hasNext()) {
        const QString path = QDir::cleanPath(files.next());
        if (!MediaFileTypes::isMedia(path))
            continue;
        // For folder /a, the file /a/b/c.wav gets "b", while /a/c.wav gives "." and is stored as
        // an empty subfolder.
        const QString subfolder = top.relativeFilePath(QFileInfo(path).path());
        into.append({path, false, subfolder == QLatin1String(".") ? QString() : subfolder});
    }
}

QList<Input> InputList::shard(const QList<Input>& sorted, const Shard& shard)
{
    const qsizetype count = sorted.size();
    // Multiplying before dividing makes one part's end the next part's start, so nothing is lost
    // or taken twice. Ten items in 3 parts give [0,3), [3,6) and [6,10).
    const qsizetype first = count * shard.part / shard.parts;
    const qsizetype end = count * (shard.part + 1) / shard.parts;
    return sorted.mid(first, end - first);
}
