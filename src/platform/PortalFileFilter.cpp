/*
 * Teaches QtDBus to write and read the file filter structures, each field in the order the
 * portal's signature demands.
 */
#include "platform/PortalFileFilter.h"

#include <QDBusMetaType>

void PortalFileFilter::registerTypes()
{
    qDBusRegisterMetaType<PortalFilePattern>();
    // The lists need registering as well: the "filters" option carries a list of filters inside a
    // variant.
    qDBusRegisterMetaType<QList<PortalFilePattern>>();
    qDBusRegisterMetaType<PortalFileFilter>();
    qDBusRegisterMetaType<QList<PortalFileFilter>>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilePattern& pattern)
{
    argument.beginStructure();
    // The order and types are the wire format (us), a number and then a string.
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilePattern& pattern)
{
    argument.beginStructure();
    // Must read in the order the writing operator uses.
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFileFilter& filter)
{
    argument.beginStructure();
    // The patterns go out as an array, each element through the pattern operator above.
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFileFilter& filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}
