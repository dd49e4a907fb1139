#include "ui/recording/RecordedLiveTexts.h"

#include <QHash>

namespace {

QHash<QString, QString>& texts()
{
    static QHash<QString, QString> byPath;
    return byPath;
}

} // namespace

namespace RecordedLiveTexts {

void keep(const QString& path, const QString& text)
{
    if (!path.isEmpty() && !text.isEmpty())
        texts().insert(path, text);
}

QString textFor(const QString& path)
{
    return texts().value(path);
}

}
