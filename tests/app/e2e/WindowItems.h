#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickItem;
class QQuickWindow;

// Finding and clicking the items of a real window by objectName, through the window's own event path.
namespace WindowItems {

// The first visible item that matches, breadth first; null when none shows.
QQuickItem* findVisible(QQuickWindow& window, const std::function<bool(QQuickItem*)>& matches);
// The first visible item with this objectName, breadth first; null when none shows.
QQuickItem* findVisible(QQuickWindow& window, const QString& objectName);
// Waits up to 5 s for a matching item to show; null when none did.
QQuickItem* waitForVisible(QQuickWindow& window, const std::function<bool(QQuickItem*)>& matches);
QQuickItem* waitForVisible(QQuickWindow& window, const QString& objectName);
// The first visible item with this objectName whose "text" property equals text; null when none shows.
QQuickItem* findVisibleWithText(QQuickWindow& window, const QString& objectName, const QString& text);
// The "text" properties of the visible items with this objectName.
QStringList visibleTexts(QQuickWindow& window, const QString& objectName);
// Clicks the item's centre with the left button.
void click(QQuickWindow& window, const QQuickItem& item);
// Waits for the item to show, then clicks its centre; false when it never showed.
bool clickWhenShown(QQuickWindow& window, const QString& objectName);
// Selects all of the focused field's text and types text over it, key by key.
void typeOver(QQuickWindow& window, const QString& text);
// Drags a local file onto the window's centre and drops it there.
void dropFile(QQuickWindow& window, const QString& file);

} // namespace WindowItems
