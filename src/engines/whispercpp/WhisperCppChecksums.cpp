/*
 * Answers which SHA-1 a whisper.cpp model file should have, from a fixed table and a process-wide
 * map of replacements that is consulted first. A lookup by URL takes the model name out of the
 * path and then goes through the lookup by name, so replacements apply to both. An empty answer
 * means no checksum is known here, and the downloader then asks the hub's listing for a digest
 * instead.
 */
#include "engines/whispercpp/WhisperCppChecksums.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

struct Listed {
    const char* model;
    const char* sha1;
};

// Copied from models/README.md of the pinned whisper.cpp source; a test compares the two.
const Listed kListed[] = {
    {"tiny", "bd577a113a864445d4c299885e0cb97d4ba92b5f"},
    {"tiny.en", "c78c86eb1a8faa21b369bcd33207cc90d64ae9df"},
    {"base", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
    {"base.en", "137c40403d78fd54d454da0f9bd998f78703390c"},
    {"small", "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},
    {"small.en", "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"},
    {"small.en-tdrz", "b6c6e7e89af1a35c08e6de56b66ca6a02a2fdfa1"},
    {"medium", "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
    {"medium.en", "8c30f0e44ce9560643ebd10bbe50cd20eafd3723"},
    {"large-v1", "b1caaf735c4cc1429223d5a74f0f4d0b9b59a299"},
    {"large-v2", "0f4c8e34f21cf1a914c59d8b3ce882345ad349d6"},
    {"large-v2-q5_0", "00e39f2196344e901b3a2bd5814807a769bd1630"},
    {"large-v3", "ad82bf6a9043ceed055076d0fd39f5f186ff8062"},
    {"large-v3-q5_0", "e6e2ed78495d403bef4b7cff42ef4aaadcfea8de"},
    {"large-v3-turbo", "4af2b29d7ec73d781377bfd1758ca957a807e941"},
    {"large-v3-turbo-q5_0", "e050f7970618a659205450ad97eb95a18d69c9ee"},
};

QHash<QString, QByteArray>& overrides()
{
    // Built on the first call, so it does not depend on the order in which static objects of
    // different source files are initialised.
    static QHash<QString, QByteArray> table;
    return table;
}

} // namespace

void WhisperCppChecksums::override(const QString& name, std::optional<QByteArray> sha1)
{
    if (sha1)
        overrides().insert(name, *sha1);
    else
        overrides().remove(name);
}

std::optional<QByteArray> WhisperCppChecksums::forModel(const QString& name)
{
    // Must come before the listed entries, or replacing a listed model's checksum would have no
    // effect.
    if (overrides().contains(name))
        return overrides().value(name);
    for (const Listed& listed : kListed)
        if (name == QLatin1String(listed.model))
            return QByteArray(listed.sha1);
    return std::nullopt;
}

std::optional<QByteArray> WhisperCppChecksums::forSource(const QUrl& source)
{
    // The revision may be any single path component, and the anchors make the whole path count:
    // "/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin" gives "base.en".
    static const QRegularExpression file(QStringLiteral("^/ggerganov/whisper\\.cpp/resolve/[^/]+/ggml-(.+)\\.bin$"));
    const QRegularExpressionMatch match = file.match(source.path());
    return match.hasMatch() ? forModel(match.captured(1)) : std::nullopt;
}

QStringList WhisperCppChecksums::models()
{
    // Names come from the fixed table alone; a replacement added for an unlisted name does not
    // show up.
    QStringList names;
    for (const Listed& listed : kListed)
        names << QString::fromLatin1(listed.model);
    return names;
}
