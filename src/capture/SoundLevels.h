#pragma once

#include <QList>

// The level history the recording views draw: newest last, at most 100 values.
class SoundLevels {
public:
    static constexpr int maxCount = 100;

    static double rms(const float* samples, qsizetype count);
    // Appends and drops the oldest value once the history is full.
    void append(double level);
    void clear() { m_levels.clear(); }
    const QList<double>& values() const { return m_levels; }
    double last() const { return m_levels.isEmpty() ? 0.0 : m_levels.last(); }

private:
    QList<double> m_levels;
};
