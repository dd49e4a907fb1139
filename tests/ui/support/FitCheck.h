#pragma once

// What a person would find wrong with a window's layout, measured on the items as drawn: a text cut short or
// wider than its box, a text or control reaching past the window or hidden past the edge of a part that clips
// it and cannot scroll that way, and two texts or controls of one row or column drawn over each other. With
// --fit in place of a picture's path, the picture programs print each fault and end with 1 when there is one.
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace FitCheck {

// Half a pixel for the rounding of fractional layout positions; a text's measured size may pass its box by
// that much without a glyph being cut.
constexpr qreal slack = 0.5;

inline bool isText(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
}

// The controls a person reads or presses; their backgrounds and frames are drawn by the controls themselves.
inline bool isControl(const QQuickItem* item)
{
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") || item->inherits("QQuickSlider")
        || item->inherits("QQuickSpinBox");
}

inline QString describe(const QQuickItem* item)
{
    QString text = QQmlProperty::read(const_cast<QQuickItem*>(item), "text").toString().left(60);
    text.replace('\n', ' ');
    return QStringLiteral("%1 \"%2\" \"%3\"").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(), text);
}

inline QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The edges past which an item is not seen: the window's, narrowed by each clipping part around it, except
// along the directions in which that part scrolls (what lies past it there is reached by scrolling).
struct Bounds {
    QRectF area;
    QString by;
};

class Walk {
public:
    explicit Walk(QQuickWindow& shown) : window(shown) {}

    QStringList faults;

    void run()
    {
        const Bounds whole{QRectF(0, 0, window.width(), window.height()), QStringLiteral("the window")};
        for (QQuickItem* child : window.contentItem()->childItems())
            visit(child, whole, whole);
    }

private:
    QQuickWindow& window;

    static bool shown(const QQuickItem* item)
    {
        return item->isVisible() && item->opacity() > 0 && item->width() > 0 && item->height() > 0;
    }

    void fault(const QQuickItem* item, const QString& what)
    {
        faults.append(describe(item) + ": " + what);
    }

    void checkText(QQuickItem* item)
    {
        if (item->property("truncated").toBool())
            fault(item, QStringLiteral("cut short"));
        if (item->inherits("QQuickTextInput"))
            return; // A field's text scrolls within it.
        const qreal contentWidth = item->property("contentWidth").toReal();
        if (contentWidth > item->width() + slack)
            fault(item, QStringLiteral("%1 px wide in a box of %2").arg(contentWidth).arg(item->width()));
    }

    void checkInside(QQuickItem* item, const Bounds& horizontal, const Bounds& vertical)
    {
        const QRectF area = sceneRect(item);
        if (area.left() < horizontal.area.left() - slack || area.right() > horizontal.area.right() + slack)
            fault(item, QStringLiteral("reaches past the side of %1 (x %2 to %3, seen %4 to %5)")
                            .arg(horizontal.by).arg(area.left()).arg(area.right()).arg(horizontal.area.left()).arg(horizontal.area.right()));
        if (area.top() < vertical.area.top() - slack || area.bottom() > vertical.area.bottom() + slack)
            fault(item, QStringLiteral("reaches past the top or bottom of %1 (y %2 to %3, seen %4 to %5)")
                            .arg(vertical.by).arg(area.top()).arg(area.bottom()).arg(vertical.area.top()).arg(vertical.area.bottom()));
    }

    // The texts and controls a row or column lays out side by side never share a pixel.
    void checkApart(QQuickItem* layout)
    {
        QList<QQuickItem*> placed;
        for (QQuickItem* child : layout->childItems())
            if (shown(child) && (isText(child) || isControl(child)))
                placed.append(child);
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j) {
                const QRectF shared = sceneRect(placed[i]).intersected(sceneRect(placed[j]));
                if (shared.width() > 1 && shared.height() > 1)
                    fault(placed[j], QStringLiteral("drawn over %1").arg(describe(placed[i])));
            }
    }

    static bool isLayout(const QQuickItem* item)
    {
        return item->inherits("QQuickLinearLayout") || item->inherits("QQuickGridLayout") || item->inherits("QQuickRow")
            || item->inherits("QQuickColumn") || item->inherits("QQuickGrid") || item->inherits("QQuickFlow");
    }

    void visit(QQuickItem* item, Bounds horizontal, Bounds vertical)
    {
        if (!shown(item))
            return;
        if (isText(item) || isControl(item))
            checkInside(item, horizontal, vertical);
        if (isText(item))
            checkText(item);
        if (isLayout(item))
            checkApart(item);
        narrow(item, horizontal, vertical);
        for (QQuickItem* child : item->childItems())
            visit(child, horizontal, vertical);
    }

    // Past a part that scrolls, what lies beyond its edge is reached by scrolling; past a part that clips and
    // does not scroll that way, it is not seen at all.
    static void narrow(QQuickItem* item, Bounds& horizontal, Bounds& vertical)
    {
        const bool flickable = item->inherits("QQuickFlickable");
        // A sheet or menu draws its surface behind its content only: what passes its edge stands out over
        // the window beside it.
        const bool clips = item->clip() || item->inherits("QQuickPopupItem");
        if (!flickable && !clips)
            return;
        const QRectF area = sceneRect(item);
        const QString by = describe(item);
        // A list scrolls along its content even while that content fits, as it can grow while shown.
        const bool list = flickable && item->inherits("QQuickItemView");
        const QVariant orientation = QQmlProperty::read(item, "orientation");
        const bool listVertical = list && (!orientation.isValid() || orientation.toInt() == Qt::Vertical);
        const auto scrolls = [&](const char* content, const char* size) {
            return flickable && QQmlProperty::read(item, content).toReal() > QQmlProperty::read(item, size).toReal() + slack;
        };
        constexpr qreal far = 1e9;
        if ((list && !listVertical) || scrolls("contentWidth", "width"))
            horizontal = {QRectF(QPointF(-far, 0), QPointF(far, 1)), by};
        else if (clips)
            horizontal = {QRectF(QPointF(std::max(area.left(), horizontal.area.left()), 0),
                                 QPointF(std::min(area.right(), horizontal.area.right()), 1)),
                          by};
        if (listVertical || scrolls("contentHeight", "height"))
            vertical = {QRectF(QPointF(0, -far), QPointF(1, far)), by};
        else if (clips)
            vertical = {QRectF(QPointF(0, std::max(area.top(), vertical.area.top())),
                               QPointF(1, std::min(area.bottom(), vertical.area.bottom()))),
                        by};
    }
};

// Prints each fault found in the window; true when there is none.
inline bool fits(QQuickWindow& window)
{
    // A frame drawn first lays out every text that changed since the last one (a count, a list that came late).
    window.grabWindow();
    Walk walk(window);
    walk.run();
    for (const QString& found : walk.faults)
        std::fprintf(stderr, "does not fit: %s\n", qPrintable(found));
    return walk.faults.isEmpty();
}

} // namespace FitCheck
