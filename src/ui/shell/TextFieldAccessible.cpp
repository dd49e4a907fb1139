#include "ui/shell/TextFieldAccessible.h"

#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/QQuickItem>

namespace {

// Qt Quick's own interface for an item, except that a disabled item says it is disabled and cannot take the
// focus: Qt marks any text role focusable whatever the item allows.
class FieldInterface : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!item()->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }
};

QAccessibleInterface* fieldInterface(const QString& className, QObject* object)
{
    if (className != QLatin1String("QQuickTextField"))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    return item ? new FieldInterface(item) : nullptr;
}

} // namespace

namespace TextFieldAccessible {

void install()
{
    QAccessible::installFactory(fieldInterface);
}

} // namespace TextFieldAccessible
