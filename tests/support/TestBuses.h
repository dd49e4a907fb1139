#pragma once

#include "BusDaemon.h"

#include <QByteArray>

// Points the process, and every process it starts, at a session bus of its own that starts none of the
// machine's services, and at no system bus, for as long as it lives: the user's session bus would start
// the desktop's own services (a keyring waiting for a password nobody types, a portal, notifications).
// Made before the application object, as Qt's accessibility and theme reach the bus while starting; a test
// program that cannot have its own session bus stops at once rather than run on another.
class TestBuses {
public:
    TestBuses();
    ~TestBuses();
    TestBuses(const TestBuses&) = delete;
    TestBuses& operator=(const TestBuses&) = delete;

private:
    BusDaemon m_sessionBus;
    QByteArray m_savedSession;
    QByteArray m_savedSystem;
};
