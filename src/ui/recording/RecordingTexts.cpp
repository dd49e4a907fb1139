/*
 * Turns a recorder's time and state flags into the wording shown on the recording sheets, without
 * keeping any state.
 */
#include "ui/recording/RecordingTexts.h"

#include <cmath>

QString RecordingTexts::timerText(double seconds)
{
    // A time a rounding error short of a whole second (ten tenths, say) shows that second.
    const qint64 whole = seconds > 0 ? qint64(std::floor(seconds + 1e-6)) : 0;
    // 3725.4 seconds become 3725, then 1, 2 and 5: "01:02:05". 360000 seconds give "100:00:00", as
    // the width of two is a minimum.
    return QString::asprintf("%02lld:%02lld:%02lld", whole / 3600, (whole % 3600) / 60, whole % 60);
}

QString RecordingTexts::statusText(bool isRecording, bool hasStopped, bool isFinishing)
{
    // Finishing is tested first, so it wins when the recorder has also stopped.
    if (isFinishing)
        return QStringLiteral("Saving the last words...");
    if (hasStopped)
        return QStringLiteral("Recording finished");
    return isRecording ? QStringLiteral("Recording in progress...") : QStringLiteral("Ready to record");
}

QString RecordingTexts::cancelMessage(bool isRecording, bool hasFile)
{
    if (isRecording || hasFile)
        return QStringLiteral("You have an ongoing or saved recording. Are you sure you want to cancel and lose it?");
    return QStringLiteral("Are you sure you want to close this window?");
}
