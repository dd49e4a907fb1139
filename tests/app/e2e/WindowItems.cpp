/*
 * Finds items in a window's visual tree and sends synthetic mouse, key and drag events to the
 * window. The lookups all rest on visitVisible, which hands matching items to a callback that
 * decides whether to go on, while named turns an objectName into a predicate. The waiting forms
 * repeat a lookup until hangCeilingMs runs out, and clickWhenShown joins such a wait to a click.
 */
#include "WindowItems.h"

#include "HangCeiling.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

namespace {

// Visits the visible items that match, breadth first, until visit returns false.
template <typename Matches, typename Visit>
void visitVisible(QQuickWindow& window, Matches matches, Visit visit)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (item->isVisible() && matches(item) && !visit(item))
            return;
        // Children of a hidden item are queued as well, but Qt Quick reports them as not visible,
        // so they never match.
        pending.append(item->childItems());
    }
}

auto named(const QString& objectName)
{
    // Captures the name by value, so the predicate does not depend on the caller's string.
    return [objectName](QQuickItem* item) { return item->objectName() == objectName; };
}

} // namespace

namespace WindowItems {

QQuickItem* findVisible(QQuickWindow& window, const std::function<bool(QQuickItem*)>& matches)
{
    QQuickItem* found = nullptr;
    visitVisible(window, matches, [&](QQuickItem* item) {
        found = item;
        return false;
    });
    return found;
}

QQuickItem* findVisible(QQuickWindow& window, const QString& objectName)
{
    return findVisible(window, named(objectName));
}

QQuickItem* waitForVisible(QQuickWindow& window, const std::function<bool(QQuickItem*)>& matches)
{
    QQuickItem* item = nullptr;
    // The predicate stores its latest result in item, so a successful wait returns the very item
    // that ended it.
    return QTest::qWaitFor([&] { return (item = findVisible(window, matches)) != nullptr; }, hangCeilingMs) ? item : nullptr;
}

QQuickItem* waitForVisible(QQuickWindow& window, const QString& objectName)
{
    return waitForVisible(window, named(objectName));
}

QQuickItem* findVisibleWithText(QQuickWindow& window, const QString& objectName, const QString& text)
{
    QQuickItem* found = nullptr;
    visitVisible(window, named(objectName), [&](QQuickItem* item) {
        if (item->property("text").toString() == text)
            found = item;
        // Goes on past items of the same name with other text. An item without a "text" property
        // reads as empty and so matches an empty text.
        return found == nullptr;
    });
    return found;
}

QStringList visibleTexts(QQuickWindow& window, const QString& objectName)
{
    QStringList texts;
    visitVisible(window, named(objectName), [&](QQuickItem* item) {
        texts.append(item->property("text").toString());
        return true;
    });
    return texts;
}

void click(QQuickWindow& window, const QQuickItem& item)
{
    // An unscaled 100 by 40 item at (200, 300) is clicked at (250, 320). The window receives the
    // click, so an item lying on top may take it.
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier,
                      item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint());
}

bool clickWhenShown(QQuickWindow& window, const QString& objectName)
{
    QQuickItem* item = waitForVisible(window, objectName);
    if (!item)
        return false;
    click(window, *item);
    return true;
}

void typeOver(QQuickWindow& window, const QString& text)
{
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    // The first key replaces the selection, so an empty text leaves the field as it was.
    // Characters must be within Latin-1.
    for (const QChar character : text)
        QTest::keyClick(&window, character.toLatin1());
}

void dropFile(QQuickWindow& window, const QString& file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint centre(window.width() / 2, window.height() / 2);
    // The enter event comes first because Qt Quick passes a drop to the items that accepted the
    // drag. sendEvent is synchronous, so data outlives both events.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &dropped);
}

} // namespace WindowItems
