/*
 * Registers the QML type and the Qt Quick Controls style, and maps a view name to its qrc URL.
 */
#include "ui/QmlSetup.h"

#include "ui/FlowLayout.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace QmlSetup {

void prepare()
{
    qmlRegisterType<FlowLayout>(moduleName, 1, 0, "FlowLayout");
    // Has to run before any QML that imports Qt Quick Controls is loaded; a later call has no
    // effect.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

QUrl viewUrl(const QString& viewName)
{
    return QUrl(QStringLiteral("qrc:/qml/") + viewName + QStringLiteral(".qml"));
}

} // namespace QmlSetup
