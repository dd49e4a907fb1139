/*
 * Applies FlowArrangement to the item's visible children during Qt Quick's polish step. Changes to
 * spacing, width or children request a polish through relayout, so several changes before a frame
 * cost one arrangement. updatePolish then measures and places the tiles and reports the needed
 * size as the implicit size.
 */
#include "ui/shell/FlowLayout.h"

#include "ui/shell/FlowArrangement.h"

FlowLayout::FlowLayout(QQuickItem* parent) : QQuickItem(parent) {}

void FlowLayout::setSpacing(qreal spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    emit spacingChanged();
    relayout();
}

void FlowLayout::setRowSpacing(qreal rowSpacing)
{
    if (rowSpacing == m_rowSpacing)
        return;
    m_rowSpacing = rowSpacing;
    emit rowSpacingChanged();
    relayout();
}

void FlowLayout::relayout()
{
    // Arranging resizes children and sets the implicit size, which can signal back here; without
    // the guard each pass could request the next.
    if (!m_arranging)
        polish();
}

QList<QQuickItem*> FlowLayout::tiles() const
{
    QList<QQuickItem*> result;
    // A Repeater is itself a child item beside the ones it creates, and would take up an empty
    // tile.
    for (QQuickItem* child : childItems())
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            result.append(child);
    return result;
}

void FlowLayout::updatePolish()
{
    m_arranging = true;
    const QList<QQuickItem*> items = tiles();
    const std::optional<double> proposed = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const FlowArrangement arrangement = FlowArrangement::arrange(proposed, int(items.size()), m_spacing, m_rowSpacing,
        [&items](int index, double tileWidth) {
            // The width is set before the height is read, because wrapped content changes its
            // implicitHeight with it.
            items[index]->setWidth(tileWidth);
            return items[index]->implicitHeight();
        });
    for (int i = 0; i < items.size(); ++i) {
        const QRectF frame = arrangement.frames[i];
        items[i]->setPosition(frame.topLeft());
        // Stretches the tile to its row's height, known only after the whole row is measured.
        items[i]->setSize(frame.size());
    }
    setImplicitSize(arrangement.neededWidth, arrangement.neededHeight);
    m_arranging = false;
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        connect(data.item, &QQuickItem::implicitHeightChanged, this, &FlowLayout::relayout);
        connect(data.item, &QQuickItem::visibleChanged, this, &FlowLayout::relayout);
        relayout();
    } else if (change == ItemChildRemovedChange) {
        // A child moved to another parent would otherwise keep triggering this layout.
        disconnect(data.item, nullptr, this, nullptr);
        relayout();
    }
    QQuickItem::itemChange(change, data);
}

void FlowLayout::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        relayout();
}
