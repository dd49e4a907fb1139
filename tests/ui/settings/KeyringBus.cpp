// GLib's headers use "signals" as a name, so they come before any Qt header defines it.
#include <gio/gio.h>

#include "KeyringBus.h"

#include "PrivateBus.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

PrivateBus* bus = nullptr;

class KeyringBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        bus = new PrivateBus;
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
        // The bus goes before the process does, which must not end the process.
        g_dbus_connection_set_exit_on_close(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), FALSE);
    }
    void TearDown() override { delete std::exchange(bus, nullptr); }
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new KeyringBusEnvironment);

} // namespace

PrivateBus& keyringBus()
{
    return *bus;
}
