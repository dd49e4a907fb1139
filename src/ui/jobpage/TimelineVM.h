#pragma once

#include "audioio/WaveformPeaks.h"
#include "ui/jobpage/TimelineEdit.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>
#include <optional>

class MediaPlayerController;
class TranscribeJob;
class TranscribeJobVM;
class TranscribeSegment;

// The job page's waveform timeline: the job's peaks, loaded in the background from the cache beside the
// store (remade when missing, damaged, stale or another file's), the segments as blocks, the playhead
// and the stretch of the file in view. The view follows playback, zooms from the whole file down to
// two seconds across, and drags or nudges a block's times as one step of the page's history each,
// saved at once.
class TimelineVM : public QObject {
    Q_OBJECT
    // "idle" until first shown, then "loading", "ready", or "empty" with the reason in message.
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(double duration READ duration NOTIFY changed)
    Q_PROPERTY(double viewStart READ viewStart NOTIFY viewChanged)
    Q_PROPERTY(double secondsAcross READ secondsAcross NOTIFY viewChanged)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY viewChanged)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY viewChanged)
    Q_PROPERTY(double playhead READ playhead NOTIFY playheadChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    // Each segment as the accessibility bus lists it: {name: "00:01.20 to 00:03.40: Hello there"}, and the
    // rules it breaks as its description.
    Q_PROPERTY(QVariantList segmentNames READ segmentNames NOTIFY blocksChanged)

public:
    struct Block {
        QString id;
        double start = 0;
        double end = 0;
        QString label;
        QColor colour;
        // "15.2 cps", and the subtitle rules the segment breaks (empty while it keeps them).
        QString charactersPerSecond;
        QString brokenRules;
    };
    static constexpr double narrowest = 2.0;
    static constexpr double nudgeStep = 0.05;

    TimelineVM(TranscribeJobVM* jobVM, MediaPlayerController* player, QObject* parent = nullptr);

    // Starts loading the peaks the first time the timeline shows.
    Q_INVOKABLE void ensureLoaded();
    // factor < 1 zooms in; the time under the pointer stays where it is.
    Q_INVOKABLE void zoomBy(double factor, double anchor);
    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    Q_INVOKABLE void showAll();
    Q_INVOKABLE void scrollBy(double seconds);
    // Moves the playhead there and makes the segment under it current.
    Q_INVOKABLE void seek(double seconds);
    Q_INVOKABLE void selectNeighbour(int step);
    Q_INVOKABLE void seekToCurrent();
    // Moves the current segment's start or end by seconds, as one step.
    Q_INVOKABLE void nudge(bool end, double seconds);

    Q_INVOKABLE void beginDrag(int index, int grip);
    // The pointer moved by seconds since the press; reach is how far snapping pulls, 0 for none.
    Q_INVOKABLE void dragBy(double seconds, double reach);
    Q_INVOKABLE void endDrag();
    Q_INVOKABLE void cancelDrag();

    QString state() const { return m_state; }
    QString message() const { return m_message; }
    double duration() const;
    double viewStart() const { return m_viewStart; }
    double secondsAcross() const { return m_across; }
    bool canZoomIn() const { return m_across > narrowest + 1e-9; }
    bool canZoomOut() const { return m_across < widest() - 1e-9; }
    double playhead() const;
    int currentIndex();
    QVariantList segmentNames();

    const std::vector<Block>& blocks();
    const audioio::WaveformPeaks* peaks() const { return m_peaks.get(); }
    // The index of the first block that ends after t.
    std::size_t firstBlockAfter(double t);

signals:
    void changed();
    // The segments' times or texts changed.
    void blocksChanged();
    void viewChanged();
    void playheadChanged();

private:
    struct Drag {
        int index;
        TimelineEdit::Grip grip;
        TimelineEdit::Span original;
        TimelineEdit::Span now;
        TimelineEdit::Room room;
        std::vector<double> targets;
    };

    void load();
    void loaded(std::shared_ptr<const audioio::WaveformPeaks> peaks, const QString& message);
    void markBlocksStale();
    void rebuildBlocks();
    void follow();
    void setView(double start, double across);
    double widest() const;
    TimelineEdit::Room roomOf(int index);
    TranscribeSegment* segmentAt(int index) const;
    void writeTimes(int index, TimelineEdit::Span span, const QString& stepName);
    QString cachePath() const;

    QPointer<TranscribeJobVM> m_jobVM;
    QPointer<TranscribeJob> m_job;
    QPointer<MediaPlayerController> m_player;
    std::shared_ptr<const audioio::WaveformPeaks> m_peaks;
    QString m_state = QStringLiteral("idle");
    QString m_message;
    double m_viewStart = 0;
    double m_across = 0;
    std::optional<Drag> m_drag;
    std::vector<Block> m_blocks;
    QList<QPointer<TranscribeSegment>> m_segments;
    bool m_blocksStale = true;
    bool m_rebuildQueued = false;
};
