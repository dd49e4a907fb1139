#include "WindowItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

template <typename Visit>
void visitVisible(QQuickWindow& window, const QString& objectName, Visit visit)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->objectName() == objectName && item->isVisible() && !visit(item))
            return;
        pending.append(item->childItems());
    }
}

} // namespace

namespace WindowItems {

QQuickItem* findVisible(QQuickWindow& window, const QString& objectName)
{
    QQuickItem* found = nullptr;
    visitVisible(window, objectName, [&](QQuickItem* item) {
        found = item;
        return false;
    });
    return found;
}

QQuickItem* findVisibleWithText(QQuickWindow& window, const QString& objectName, const QString& text)
{
    QQuickItem* found = nullptr;
    visitVisible(window, objectName, [&](QQuickItem* item) {
        if (item->property("text").toString() == text)
            found = item;
        return found == nullptr;
    });
    return found;
}

QStringList visibleTexts(QQuickWindow& window, const QString& objectName)
{
    QStringList texts;
    visitVisible(window, objectName, [&](QQuickItem* item) {
        texts.append(item->property("text").toString());
        return true;
    });
    return texts;
}

void click(QQuickWindow& window, const QQuickItem& item)
{
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                      item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint());
}

bool clickWhenShown(QQuickWindow& window, const QString& objectName)
{
    QQuickItem* item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = findVisible(window, objectName)) != nullptr; }, 5000))
        return false;
    click(window, *item);
    return true;
}

} // namespace WindowItems
