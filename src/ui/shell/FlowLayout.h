#pragma once

#include <QQuickItem>

// Arranges its visible children as equally wide tiles that wrap into rows (see FlowArrangement).
// Without a width of its own it lays all children out in one row of 150-point tiles.
// Children report their height for the tile width through implicitHeight.
class FlowLayout : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal rowSpacing READ rowSpacing WRITE setRowSpacing NOTIFY rowSpacingChanged)

public:
    explicit FlowLayout(QQuickItem* parent = nullptr);

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    qreal rowSpacing() const { return m_rowSpacing; }
    void setRowSpacing(qreal rowSpacing);

signals:
    void spacingChanged();
    void rowSpacingChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QList<QQuickItem*> tiles() const;
    void relayout();

    qreal m_spacing = 0;
    qreal m_rowSpacing = 0;
    bool m_arranging = false;
};
