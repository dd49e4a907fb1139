#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>

#include <optional>

class TimelineVM;

// Draws the timeline's visible stretch (the waveform at one line a pixel, the segment blocks with their
// first words, the current one marked; the playhead is an item of its own, so playing repaints nothing
// until the view turns its page) and turns the pointer into the timeline's actions:
// a click seeks, a drag moves a block's edge or the block (Shift: no snapping), the wheel scrolls and
// Ctrl+wheel zooms about the pointer. Only the stretch in view is ever read, so a three-hour job draws
// as fast as a short one.
class TimelineCanvas : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QObject* timeline READ timeline WRITE setTimeline NOTIFY timelineChanged)
    Q_PROPERTY(QColor waveColor MEMBER m_waveColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor blockColor MEMBER m_blockColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor currentColor MEMBER m_currentColor NOTIFY coloursChanged)
    Q_PROPERTY(QColor textColor MEMBER m_textColor NOTIFY coloursChanged)
    // A block breaking a subtitle rule shows its characters a second in this colour.
    Q_PROPERTY(QColor warningColor MEMBER m_warningColor NOTIFY coloursChanged)
    Q_PROPERTY(QFont font MEMBER m_font NOTIFY coloursChanged)

public:
    // How near an edge (in pixels) the pointer takes the edge rather than the block, and how far snapping pulls.
    static constexpr double edgeReach = 6;
    static constexpr double snapReach = 8;

    explicit TimelineCanvas(QQuickItem* parent = nullptr);

    QObject* timeline() const;
    void setTimeline(QObject* timeline);
    void paint(QPainter* painter) override;

    // The time at x, and the x of a time, in the view as it is.
    Q_INVOKABLE double timeAt(double x) const;
    Q_INVOKABLE double xOf(double seconds) const;

signals:
    void timelineChanged();
    void coloursChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Hit {
        int index;
        int grip;
    };
    std::optional<Hit> hitAt(double x) const;
    void paintWave(QPainter& painter) const;
    void paintBlocks(QPainter& painter) const;

    QPointer<TimelineVM> m_timeline;
    QColor m_waveColor;
    QColor m_blockColor;
    QColor m_currentColor;
    QColor m_textColor;
    QColor m_warningColor;
    QFont m_font;
    std::optional<double> m_pressX;
    bool m_dragging = false;
};
