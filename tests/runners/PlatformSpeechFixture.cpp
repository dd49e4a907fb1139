/*
 * Makes the spoken WAV files once, by having SpeechFixture speak the sentences and then padding
 * and joining the results with sox. The constructor is a chain in which each step uses files from
 * earlier ones and runs only while nothing has failed. The first failure is kept as the problem
 * text, so users check problem() before they rely on the paths or times.
 */
#include "PlatformSpeechFixture.h"

#include "SpeechFixture.h"

#include "model/WavHeader.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

const QString firstSentence = QStringLiteral("Please call me tomorrow morning.");
const QString secondSentence = QStringLiteral("The weather will be sunny this afternoon.");
const QString paragraphText = QStringLiteral(
    "Good morning everyone. Today we will talk about the weather in the north. It has been raining for three "
    "days and the rivers are high. Please call me tomorrow morning if the roads are closed. The weather will be "
    "sunny this afternoon, so we can walk to the park.");

QString seconds(double value)
{
    // Gives sox a plain decimal such as "3" for 3.0, whatever the locale.
    return QString::number(value);
}

} // namespace

const PlatformSpeechFixture& PlatformSpeechFixture::shared()
{
    // Built on the first call and kept until the program ends, so the slow speech synthesis runs
    // once for all tests.
    static const PlatformSpeechFixture fixture;
    return fixture;
}

PlatformSpeechFixture::PlatformSpeechFixture()
{
    // Static so that the files outlive this constructor. It is finished before the shared fixture
    // is, so it is destroyed after it, and the stored paths stay valid for the fixture's whole
    // life.
    static QTemporaryDir folder;
    m_folder = folder.path();
    const QDir dir(m_folder);
    const QString first = dir.filePath(QStringLiteral("first.wav"));
    const QString second = dir.filePath(QStringLiteral("second.wav"));
    const QString padded = dir.filePath(QStringLiteral("padded.wav"));
    m_twoSentences = dir.filePath(QStringLiteral("two.wav"));
    m_longTalk = dir.filePath(QStringLiteral("long.wav"));
    m_paragraph = dir.filePath(QStringLiteral("paragraph.wav"));
    const QString spokenParagraph = dir.filePath(QStringLiteral("spoken-paragraph.wav"));
    Status failed = SpeechFixture::speak(first, firstSentence);
    if (!failed)
        failed = SpeechFixture::speak(second, secondSentence);
    // sox's pad takes the silence before and after: 3 seconds in front of the first sentence and 2
    // behind it.
    if (!failed)
        failed = SpeechFixture::run(QStringLiteral("sox"), {first, padded, QStringLiteral("pad"), seconds(leadingSilence),
                                                            seconds(pauseBetween)});
    // With two inputs sox joins them in order, and the pad adds one second at the very end.
    if (!failed)
        failed = SpeechFixture::run(QStringLiteral("sox"), {padded, second, m_twoSentences, QStringLiteral("pad"),
                                                            QStringLiteral("0"), QStringLiteral("1")});
    // Three copies of the pair make six sentences, with 1 + 3 = 4 seconds of silence where two
    // copies meet.
    if (!failed)
        failed = SpeechFixture::run(QStringLiteral("sox"), {m_twoSentences, m_twoSentences, m_twoSentences, m_longTalk});
    if (!failed)
        failed = SpeechFixture::speak(spokenParagraph, paragraphText);
    if (!failed)
        failed = SpeechFixture::run(QStringLiteral("sox"), {spokenParagraph, m_paragraph, QStringLiteral("pad"),
                                                            QStringLiteral("1"), QStringLiteral("1")});
    if (failed) {
        m_problem = failed->description;
        return;
    }
    const Result<WavHeader> spoken = WavHeader::read(first);
    if (!spoken) {
        m_problem = spoken.error().description;
        return;
    }
    // The length comes from the unpadded recording, then moves by the silence put before it: 32000
    // frames at 16000 per second would give 3 + 2 = 5 seconds.
    m_firstSentenceEnd = leadingSilence + double(spoken.value().frameCount()) / 16000;
}
