#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

// One entry of the file chooser portal's "filters" option, a(sa(us)): a name shown to the user and its
// patterns, each a kind (0 a glob such as "*.mp3", 1 a content type) and the pattern itself.
struct PortalFilePattern {
    uint kind = 0;
    QString pattern;
};

struct PortalFileFilter {
    QString name;
    QList<PortalFilePattern> patterns;

    // Registers the types with QtDBus; call before marshalling them.
    static void registerTypes();
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilePattern& pattern);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilePattern& pattern);
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFileFilter& filter);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFileFilter& filter);

Q_DECLARE_METATYPE(PortalFilePattern)
Q_DECLARE_METATYPE(PortalFileFilter)
