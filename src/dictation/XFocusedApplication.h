#pragma once

#include <QString>

struct xcb_connection_t;

// The application whose window has the keyboard focus: its WM_CLASS class, else the program named by its
// _NET_WM_PID; empty when the window (or an ancestor of it) says neither.
QString focusedApplicationName(xcb_connection_t* connection);
// The same through the connection Qt has to the X server; empty on any other platform.
QString focusedApplicationName();
