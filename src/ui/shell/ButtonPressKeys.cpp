#include "ui/shell/ButtonPressKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

bool isPressKey(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
        && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Only the button holding the focus itself: a Return a text field inside a button left unaccepted climbs to
// that button, which must not be pressed by it.
bool isFocusedButton(QObject* receiver)
{
    auto* item = qobject_cast<QQuickItem*>(receiver);
    return item && item->window() && item->window()->activeFocusItem() == item
        && receiver->inherits("QQuickAbstractButton");
}

class ReturnAsSpace : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (!isPressKey(key) || !isFocusedButton(receiver))
            return false;
        QKeyEvent space(key.type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key.isAutoRepeat(),
                        static_cast<quint16>(key.count()));
        QCoreApplication::sendEvent(receiver, &space);
        event->setAccepted(space.isAccepted());
        return true;
    }
};

} // namespace

namespace ButtonPressKeys {

void install()
{
    // Tests prepare the views more than once in a process; one filter serves them all.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto* application = QCoreApplication::instance();
    application->installEventFilter(new ReturnAsSpace(application));
}

} // namespace ButtonPressKeys
