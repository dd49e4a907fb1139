/*
 * Checks the keyboard focus before each type() and erase() and passes the call to the wrapped
 * channel only if nothing refuses. The check is repeated because focus can move between two edits.
 */
#include "dictation/OwnWindowGuard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>

Status OwnWindowGuard::focusRefuses()
{
    // No focus window means that none of this application's windows has the focus, so there is
    // nothing to check.
    if (!QGuiApplication::focusWindow())
        return std::nullopt;
    QObject* focused = QGuiApplication::focusObject();
    // The focused object fills in the query itself, as it would for an input method; without an
    // answer, ImEnabled reads as false and typing is refused.
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
    if (focused)
        QCoreApplication::sendEvent(focused, &query);
    if (!focused || !query.value(Qt::ImEnabled).toBool())
        return AppError{"Dictation", 4,
            QStringLiteral("Scrivora has the keyboard focus, and the focused control is not a text field."), {}};
    if (Qt::InputMethodHints(query.value(Qt::ImHints).toInt()).testFlag(Qt::ImhHiddenText))
        return AppError{"Dictation", 5, QStringLiteral("Dictation does not type into a password field."), {}};
    return std::nullopt;
}

Status OwnWindowGuard::type(const QString& text)
{
    if (Status refused = focusRefuses())
        return refused;
    return m_channel->type(text);
}

Status OwnWindowGuard::erase(int characters)
{
    if (Status refused = focusRefuses())
        return refused;
    return m_channel->erase(characters);
}
