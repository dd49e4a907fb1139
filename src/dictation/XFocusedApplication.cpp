/*
 * Finds a name for the application that has the keyboard focus by asking the X server. It starts
 * at the focused window and climbs through its parents, since focus often sits on an inner window
 * that carries no identifying property. At each window the class is tried first and then the
 * process name, and the first non-empty answer ends the search. A failed request counts as an
 * empty answer.
 */
#include "dictation/XFocusedApplication.h"

#include "dictation/QtXcbConnection.h"

#include <QFile>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// xcb allocates replies with malloc, so they are released with free; a failed request leaves the
// pointer null.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

QString windowClass(xcb_connection_t* connection, xcb_window_t window)
{
    auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply || reply->value_len == 0)
        return {};
    // Two strings, instance then class, each ending in a zero byte.
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply.get())), reply->value_len);
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part, so index 1 is the class. A
    // value without a zero byte gives a single part, which is used as it is.
    const QList<QByteArray> parts = value.split('\0');
    return parts.size() >= 2 ? QString::fromUtf8(parts[1]) : QString::fromUtf8(parts[0]);
}

QString processName(xcb_connection_t* connection, xcb_window_t window)
{
    static const char name[] = "_NET_WM_PID";
    // The 1 asks only for an existing atom: if no client has ever created it, no window can carry
    // the property.
    auto atom = owned(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // One 32-bit value is requested, so any length but 4 bytes means the property is absent or of
    // another type.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4)
        return {};
    const uint32_t pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

// Stops below the root window. The root itself has parent None, so a search that starts there ends
// as well.
xcb_window_t parentOf(xcb_connection_t* connection, xcb_window_t window)
{
    auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree && tree->parent != tree->root ? tree->parent : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

QString focusedApplicationName(xcb_connection_t* connection)
{
    auto focus = owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // None and PointerRoot name no window.
    xcb_window_t window = focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    for (; window != XCB_WINDOW_NONE; window = parentOf(connection, window)) {
        if (QString name = windowClass(connection, window); !name.isEmpty())
            return name;
        if (QString name = processName(connection, window); !name.isEmpty())
            return name;
    }
    return {};
}

QString focusedApplicationName()
{
    xcb_connection_t* connection = qtXcbConnection();
    return connection ? focusedApplicationName(connection) : QString();
}
