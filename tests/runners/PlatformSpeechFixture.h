#pragma once

#include <QString>

// Spoken test audio for the platform speech runner, made once per test program in a temporary folder:
// flite sentences with silence around and between them, as 16 kHz mono 16-bit WAV.
class PlatformSpeechFixture {
public:
    static constexpr double leadingSilence = 3.0;
    static constexpr double pauseBetween = 2.0;

    static const PlatformSpeechFixture& shared();

    // Empty when the audio was made; otherwise why not.
    QString problem() const { return m_problem; }
    // Two sentences: the first after leadingSilence seconds, the second pauseBetween seconds after it.
    QString twoSentences() const { return m_twoSentences; }
    // Where the first sentence's speech ends in twoSentences(), in seconds.
    double firstSentenceEnd() const { return m_firstSentenceEnd; }
    // Six sentences with pauses, long enough to cancel a run in the middle.
    QString longTalk() const { return m_longTalk; }
    // Five sentences spoken in one go after a second of silence, with only flite's own pauses between them.
    QString paragraph() const { return m_paragraph; }

private:
    PlatformSpeechFixture();

    QString m_folder;
    QString m_problem;
    QString m_twoSentences;
    double m_firstSentenceEnd = 0;
    QString m_longTalk;
    QString m_paragraph;
};
