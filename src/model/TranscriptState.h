#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

class TranscribeJob;

// The stored fields of a job's segments and speakers at one moment, by id. Words are held only for the
// segments asked for, since reading every segment's words costs a query each. Two states can be cut
// down to what differs between them, and a state can be written back onto the job with the same ids.
class TranscriptState {
public:
    struct Word {
        QString id;
        QString word;
        float start = 0;
        float end = 0;
        float probability = 0;
        qint64 position = 0;
        bool operator==(const Word&) const = default;
    };
    struct Segment {
        QString id;
        qint64 position = 0;
        QString text;
        float start = 0;
        float end = 0;
        float duration = 0;
        bool favorite = false;
        QString originalText;
        std::optional<QString> translatedText;
        QString speakerId;
        std::optional<QList<Word>> words;
        bool operator==(const Segment&) const = default;
    };
    struct Speaker {
        QString id;
        QString name;
        std::optional<QString> color;
        qint64 index = 0;
        std::optional<bool> display;
        bool operator==(const Speaker&) const = default;
    };

    // Which segments' words a state holds: those named, or every segment's.
    struct Words {
        QSet<QString> of;
        bool all = false;
        bool contains(const QString& segmentId) const { return all || of.contains(segmentId); }
    };

    // Every segment and speaker of the job, with the words asked for.
    static TranscriptState capture(TranscribeJob& job, const Words& words);
    // The part of each state that differs from the other: records changed, and records only one holds
    // (the other names them as absent).
    static std::pair<TranscriptState, TranscriptState> difference(const TranscriptState& before,
                                                                  const TranscriptState& after);

    bool isEmpty() const;
    const QHash<QString, Segment>& segments() const { return m_segments; }
    const QHash<QString, Speaker>& speakers() const { return m_speakers; }
    const QSet<QString>& absentSegments() const { return m_absentSegments; }
    const QSet<QString>& absentSpeakers() const { return m_absentSpeakers; }

private:
    QHash<QString, Segment> m_segments;
    QHash<QString, Speaker> m_speakers;
    QSet<QString> m_absentSegments;
    QSet<QString> m_absentSpeakers;
};
