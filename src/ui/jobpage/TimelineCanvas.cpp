/*
 * Paints the timeline and turns pointer input into calls on a TimelineVM, which holds the view,
 * the blocks and the drag. Two conversions, timeAt() and xOf(), tie pixels to seconds, and both
 * painting and hit testing go through them. A press records its x and may open a drag on the
 * timeline; moves past a small threshold feed that drag, and the release either ends it or cancels
 * it and seeks. The canvas stores no times itself: it repaints whenever the timeline signals a
 * change to its content or view.
 */
#include "ui/jobpage/TimelineCanvas.h"

#include "ui/jobpage/TimelineVM.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Pixels the pointer must travel before a press counts as a drag; less than this is a click.
constexpr double movedAfter = 3;
constexpr double labelPadding = 4;

} // namespace

TimelineCanvas::TimelineCanvas(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setOpaquePainting(false);
    setActiveFocusOnTab(true);
    // The font shares this signal with the colours, so one connection repaints for all of them.
    connect(this, &TimelineCanvas::coloursChanged, this, [this] { update(); });
}

QObject* TimelineCanvas::timeline() const
{
    return m_timeline;
}

void TimelineCanvas::setTimeline(QObject* timeline)
{
    // Without this the former timeline would go on repainting the canvas.
    if (m_timeline)
        disconnect(m_timeline, nullptr, this, nullptr);
    // An object of another type becomes null here, and the canvas then paints nothing and ignores
    // the pointer.
    m_timeline = qobject_cast<TimelineVM*>(timeline);
    if (m_timeline)
        for (auto signal : {&TimelineVM::changed, &TimelineVM::viewChanged})
            connect(m_timeline, signal, this, [this] { update(); });
    emit timelineChanged();
    update();
}

double TimelineCanvas::timeAt(double x) const
{
    if (!m_timeline || width() <= 0)
        return 0;
    return m_timeline->viewStart() + x / width() * m_timeline->secondsAcross();
}

double TimelineCanvas::xOf(double seconds) const
{
    if (!m_timeline || m_timeline->secondsAcross() <= 0)
        return 0;
    return (seconds - m_timeline->viewStart()) / m_timeline->secondsAcross() * width();
}

void TimelineCanvas::paint(QPainter* painter)
{
    if (!m_timeline || width() <= 0)
        return;
    // The blocks go first so that the wave is drawn over their fill.
    paintBlocks(*painter);
    paintWave(*painter);
}

// One vertical line a pixel: the lowest and highest peak of the buckets under it.
void TimelineCanvas::paintWave(QPainter& painter) const
{
    const audioio::WaveformPeaks* peaks = m_timeline->peaks();
    if (!peaks || peaks->count() == 0)
        return;
    const double rate = peaks->peaksPerSecond;
    const double mid = height() / 2;
    // Leaves two pixels free above and below: at a height of 104, a peak of 127 rises 50 pixels
    // from the middle.
    const double scale = (height() / 2 - 2) / 127.0;
    const auto columns = int(std::ceil(width()));
    QList<QLineF> lines;
    lines.reserve(columns);
    for (int x = 0; x < columns; ++x) {
        // A column covers at least one whole bucket, so neighbouring columns share a bucket when
        // zoomed in. With 100 peaks a second and 2 seconds over 1000 pixels, column 7 spans
        // buckets 1.4 to 1.6 and draws bucket 1.
        const double from = std::floor(timeAt(x) * rate);
        const double to = std::max(from + 1, std::floor(timeAt(x + 1) * rate));
        // The test is made on doubles, before the casts: a negative value must not become an
        // unsigned index, and the view can reach past the last peak.
        if (to <= 0 || from >= double(peaks->count()))
            continue;
        const auto first = std::size_t(std::max(0.0, from));
        const auto last = std::min(peaks->count(), std::size_t(to));
        int low = 127;
        int high = -127;
        for (std::size_t b = first; b < last; ++b) {
            low = std::min<int>(low, peaks->low(b));
            high = std::max<int>(high, peaks->high(b));
        }
        // The half pixel at each end keeps silence visible: with low and high both 0 the line is
        // still one pixel tall.
        lines.append(QLineF(x + 0.5, mid - high * scale - 0.5, x + 0.5, mid - low * scale + 0.5));
    }
    painter.setPen(QPen(m_waveColor, 1));
    painter.drawLines(lines);
}

void TimelineCanvas::paintBlocks(QPainter& painter) const
{
    const std::vector<TimelineVM::Block>& blocks = m_timeline->blocks();
    const int current = m_timeline->currentIndex();
    const double viewEnd = m_timeline->viewStart() + m_timeline->secondsAcross();
    painter.setFont(m_font);
    const QFontMetricsF metrics(m_font);
    // Skips straight to the first block that ends after the view's left edge; the break below
    // counts on the blocks being in order of start.
    for (std::size_t i = m_timeline->firstBlockAfter(m_timeline->viewStart()); i < blocks.size(); ++i) {
        const TimelineVM::Block& block = blocks[i];
        if (block.start > viewEnd)
            break;
        // A block without a valid speaker colour takes the canvas's own block colour.
        const QColor colour = block.colour.isValid() ? block.colour : m_blockColor;
        const QRectF box(QPointF(xOf(block.start), 0), QPointF(xOf(block.end), height()));
        QColor fill = int(i) == current ? m_currentColor : colour;
        fill.setAlphaF(int(i) == current ? 0.28f : 0.16f);
        painter.fillRect(box, fill);
        painter.setPen(QPen(int(i) == current ? m_currentColor : colour, int(i) == current ? 2 : 1));
        painter.drawLine(box.topLeft(), box.bottomLeft());
        painter.drawLine(box.topRight(), box.bottomRight());
        // Narrow blocks go without a label: with an average character of 7 pixels, the box must be
        // wider than 19.
        if (box.width() > 3 * labelPadding + metrics.averageCharWidth()) {
            painter.setPen(m_textColor);
            const QString text = metrics.elidedText(block.label, Qt::ElideRight, box.width() - 2 * labelPadding);
            painter.drawText(QPointF(box.left() + labelPadding, labelPadding + metrics.ascent()), text);
        }
        // The reading speed at the foot, where it fits; over a limit it takes the warning colour.
        if (box.width() > metrics.horizontalAdvance(block.charactersPerSecond) + 2 * labelPadding) {
            painter.setPen(block.brokenRules.isEmpty() ? m_textColor : m_warningColor);
            painter.drawText(QPointF(box.left() + labelPadding, box.bottom() - labelPadding - metrics.descent()),
                             block.charactersPerSecond);
        }
    }
}

std::optional<TimelineCanvas::Hit> TimelineCanvas::hitAt(double x) const
{
    if (!m_timeline)
        return std::nullopt;
    const std::vector<TimelineVM::Block>& blocks = m_timeline->blocks();
    // The edge reach in seconds at this zoom: 6 pixels of 1000 showing 10 seconds are 0.06
    // seconds. The search is widened by it so that a pointer just outside a block can still take
    // its edge.
    const double reach = edgeReach / width() * m_timeline->secondsAcross();
    const std::size_t first = m_timeline->firstBlockAfter(timeAt(x) - reach);
    for (std::size_t i = first; i < blocks.size() && blocks[i].start <= timeAt(x) + reach; ++i) {
        const double start = xOf(blocks[i].start);
        const double end = xOf(blocks[i].end);
        // A block narrower than both reaches is taken by its body, so it can still be moved.
        const bool roomy = end - start > 3 * edgeReach;
        // Blocks are tried in order, so where two roomy ones touch, the earlier one's end is taken
        // before the later one's start.
        if (roomy && std::abs(x - start) <= edgeReach)
            return Hit{int(i), int(TimelineEdit::Grip::start)};
        if (roomy && std::abs(x - end) <= edgeReach)
            return Hit{int(i), int(TimelineEdit::Grip::end)};
        if (x >= start && x <= end)
            return Hit{int(i), int(TimelineEdit::Grip::body)};
    }
    return std::nullopt;
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event)
{
    forceActiveFocus(Qt::MouseFocusReason);
    m_pressX = event->position().x();
    m_dragging = false;
    // Without a timeline hitAt() finds nothing, so the pointer is not followed when null. The drag
    // is opened even for what turns out to be a click; the release decides.
    if (const std::optional<Hit> hit = hitAt(*m_pressX))
        m_timeline->beginDrag(hit->index, hit->grip);
    event->accept();
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressX || !m_timeline)
        return;
    const double moved = event->position().x() - *m_pressX;
    // Once a drag, it stays one, so bringing the pointer back to the press point is a move of
    // nothing and not a click.
    m_dragging = m_dragging || std::abs(moved) >= movedAfter;
    if (!m_dragging)
        return;
    const double perPixel = m_timeline->secondsAcross() / width();
    const bool snap = !(event->modifiers() & Qt::ShiftModifier);
    // The distance is the whole way from the press, not the step since the last move, as dragBy()
    // expects.
    m_timeline->dragBy(moved * perPixel, snap ? snapReach * perPixel : 0);
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressX || !m_timeline)
        return;
    m_pressX.reset();
    // A drag that began on empty ground opened nothing on the timeline, and endDrag() then does
    // nothing.
    if (m_dragging)
        return m_timeline->endDrag();
    // The drag opened by the press is dropped first; left open, it would keep the view from
    // following playback.
    m_timeline->cancelDrag();
    m_timeline->seek(timeAt(event->position().x()));
}

void TimelineCanvas::hoverMoveEvent(QHoverEvent* event)
{
    const std::optional<Hit> hit = hitAt(event->position().x());
    const bool onEdge = hit && hit->grip != int(TimelineEdit::Grip::body);
    setCursor(onEdge ? Qt::SizeHorCursor : hit ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void TimelineCanvas::wheelEvent(QWheelEvent* event)
{
    if (!m_timeline)
        return;
    const QPoint delta = event->angleDelta();
    // A usual wheel notch is 120 units; sideways motion counts only when there is none up or down.
    // One notch up with Ctrl turns 10 seconds across into 8, and without it scrolls back a tenth
    // of the view.
    const double steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
    if (event->modifiers() & Qt::ControlModifier)
        m_timeline->zoomBy(std::pow(0.8, steps), timeAt(event->position().x()));
    else
        m_timeline->scrollBy(-steps * 0.1 * m_timeline->secondsAcross());
    event->accept();
}
