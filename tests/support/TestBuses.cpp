/*
 * Saves both D-Bus address variables in the initialisers, before the constructor body overwrites
 * them, for the destructor to write back.
 */
#include "TestBuses.h"

#include <QtGlobal>

TestBuses::TestBuses()
    : m_savedSession(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
      m_savedSystem(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"))
{
    // Checked before either variable is changed.
    if (m_sessionBus.address().isEmpty())
        qFatal("no session bus of the test's own: %s", qPrintable(m_sessionBus.failure()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_sessionBus.address().toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", BusDaemon::nowhere);
}

TestBuses::~TestBuses()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedSession);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_savedSystem);
}
