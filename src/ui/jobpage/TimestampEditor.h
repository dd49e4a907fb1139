#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

// The inline editor of a segment's start and end: both times as hours, minutes, seconds and hundredths,
// the selected part of each (which sets its stepper's step), and steps kept inside the neighbours'
// bounds. The row owns the times; the editor reports every new value through startEdited/endEdited.
class TimestampEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(float startTime READ startTime WRITE setStartTime NOTIFY changed)
    Q_PROPERTY(float endTime READ endTime WRITE setEndTime NOTIFY changed)
    Q_PROPERTY(float minStart READ minStart WRITE setMinStart NOTIFY changed)
    Q_PROPERTY(float maxEnd READ maxEnd WRITE setMaxEnd NOTIFY changed)
    Q_PROPERTY(QString focusedFieldStart READ focusedFieldStart WRITE setFocusedFieldStart NOTIFY changed)
    Q_PROPERTY(QString focusedFieldEnd READ focusedFieldEnd WRITE setFocusedFieldEnd NOTIFY changed)
    Q_PROPERTY(QStringList startParts READ startParts NOTIFY changed)
    Q_PROPERTY(QStringList endParts READ endParts NOTIFY changed)

public:
    static constexpr float fineStep = 0.01f;
    static constexpr float coarseStep = 1.0f;

    struct TimeComponents {
        qint64 hours = 0;
        qint64 minutes = 0;
        qint64 seconds = 0;
        float millis = 0;
    };

    using QObject::QObject;

    // None for a time that is not finite or too large for whole seconds.
    static std::optional<TimeComponents> components(float seconds);
    // "HH", "MM", "SS" and "CC"; the hundredths stop at "99", as in the segment rows.
    static QStringList partTexts(float seconds);

    // One click of a row's stepper, up (+1) or down (-1).
    Q_INVOKABLE void stepStart(int direction);
    Q_INVOKABLE void stepEnd(int direction);

    float startTime() const { return m_startTime; }
    void setStartTime(float value);
    float endTime() const { return m_endTime; }
    void setEndTime(float value);
    float minStart() const { return m_minStart; }
    void setMinStart(float value);
    float maxEnd() const { return m_maxEnd; }
    void setMaxEnd(float value);
    QString focusedFieldStart() const { return m_focusedFieldStart; }
    void setFocusedFieldStart(const QString& field);
    QString focusedFieldEnd() const { return m_focusedFieldEnd; }
    void setFocusedFieldEnd(const QString& field);
    QStringList startParts() const { return partTexts(m_startTime); }
    QStringList endParts() const { return partTexts(m_endTime); }

signals:
    void changed();
    void startEdited(float value);
    void endEdited(float value);

private:
    static float stepped(float value, float low, float high, const QString& field, int direction);

    float m_startTime = 0;
    float m_endTime = 0;
    float m_minStart = 0;
    float m_maxEnd = std::numeric_limits<float>::max();
    QString m_focusedFieldStart = QStringLiteral("millisecond");
    QString m_focusedFieldEnd = QStringLiteral("millisecond");
};
