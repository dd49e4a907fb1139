#pragma once

class PrivateBus;

// The keyring tests' session bus, made before the first test and gone after the last: one for the
// whole program, since GLib and Qt keep the first session bus they reach. It activates none of the
// machine's services.
PrivateBus& keyringBus();
