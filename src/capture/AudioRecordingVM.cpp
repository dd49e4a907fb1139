/*
 * Turns start, pause, resume and stop requests into a capture stream that feeds an encoder, with a
 * timeline giving each chunk its place in the file. A chunk first meets the tail, which says how
 * many of its frames belong to the recording; those go to the encoder, then to the listener and
 * the level history. Stopping has two stages: the timeline is held while the source hands over
 * what it still has, then the stream and the file are closed. The writer therefore has to outlive
 * m_isRecording.
 */
#include "AudioRecordingVM.h"

#include "capture/RecordingFileName.h"
#include "capture/RecordingFolder.h"
#include "capture/UnfinishedRecordings.h"
#include "model/AudioDeviceService.h"
#include "model/Console.h"
#include "model/SystemSettingVM.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

// The stream and the encoder are both set up with this rate, because samples are written as they
// come, without conversion.
constexpr int sampleRate = 48000;
constexpr int bitRate = 192000;

} // namespace

AudioRecordingVM::AudioRecordingVM(SystemSettingVM& settings, Scheduler& scheduler,
                                   const AudioInputProvider& microphones, QObject* parent)
    : QObject(parent), m_settings(settings), m_scheduler(scheduler), m_microphones(microphones),
      m_clock(scheduler, m_timeline, [this](double seconds) {
          if (onTimeUpdate)
              onTimeUpdate(seconds);
      }),
      m_tail(scheduler)
{
    selectDefaultMic();
}

void AudioRecordingVM::selectDefaultMic()
{
    m_availableMics = AudioDeviceService::listMicrophones(m_microphones);
    m_selectedMicID = AudioDeviceService::defaultMicrophoneID(m_availableMics, m_settings.defaultMicID(),
                                                              m_microphones.defaultInputID());
    emit selectedMicChanged();
}

void AudioRecordingVM::refreshMics()
{
    m_availableMics = AudioDeviceService::listMicrophones(m_microphones);
    const bool listed = std::any_of(m_availableMics.begin(), m_availableMics.end(),
                                    [this](const AudioDevice& mic) { return mic.id == m_selectedMicID; });
    if (!listed && !m_isRecording)
        selectDefaultMic();
}

// An ID that is not in the list last read leaves the current choice as it was and emits nothing.
void AudioRecordingVM::selectMic(const QString& id)
{
    for (const AudioDevice& mic : m_availableMics) {
        if (mic.id == id) {
            m_selectedMicID = id;
            emit selectedMicChanged();
            return;
        }
    }
    printLine("Mic with ID " + id + " not found.");
}

void AudioRecordingVM::startMicRecording()
{
    // The stop comes first because it may begin a tail, which the cut below then has to end.
    stopMicRecording();
    // A new recording does not wait for the last one's tail.
    m_tail.cut();
    m_levels.clear();
    m_clock.reset();
    m_duration = 0;
    m_errorMessage.clear();
    if (Status failed = startCapture()) {
        m_stream.reset();
        // The start may fail after the file was created, for instance when the stream is refused;
        // an earlier failure leaves no writer and nothing to discard.
        if (m_writer) {
            m_writer->discard();
            UnfinishedRecordings::end(m_writer->path());
            m_writer.reset();
        }
        m_audioPath.clear();
        printLine("Failed to start recording: " + failed->localizedDescription());
        m_errorMessage = failed->localizedDescription();
        emit stateChanged();
        return;
    }
    m_isRecording = true;
    m_isPaused = false;
    m_clock.start();
    emit stateChanged();
}

Status AudioRecordingVM::startCapture()
{
    Result<QString> path =
        RecordingFolder::filePath(m_settings.audioSavePath(), RecordingFileName::forMicrophone(m_scheduler.now()), false);
    if (!path)
        return path.error();
    // The session is kept for later recordings; after a failed connect it stays empty, so the next
    // start tries again.
    if (!m_session) {
        Result<std::shared_ptr<PulseSession>> session = PulseSession::connect();
        if (!session)
            return session.error();
        m_session = session.value();
    }
    // An unknown channel count is taken as mono, and a source with six channels is recorded with
    // two.
    m_channels = std::clamp(m_session->sourceChannels(m_selectedMicID).value_or(1), 1, 2);
    Result<std::unique_ptr<RecordingEncoder>> writer =
        RecordingEncoder::create(path.value(), {{sampleRate, m_channels, bitRate}});
    if (!writer)
        return writer.error();
    m_writer = std::move(writer).value();
    UnfinishedRecordings::begin({path.value(), std::nullopt});
    m_audioPath = path.value();
    m_stream = std::make_unique<CaptureStream>(m_session, CaptureStream::Format{sampleRate, m_channels});
    // Connected before the stream starts, so that neither its first chunk nor an early end is
    // missed.
    connect(m_stream.get(), &CaptureStream::samples, this, &AudioRecordingVM::handleSamples);
    connect(m_stream.get(), &CaptureStream::ended, this, &AudioRecordingVM::sourceEnded);
    m_timeline.start(RecordingTimeline::steadyNowUs());
    return m_stream->start(m_selectedMicID);
}

void AudioRecordingVM::handleSamples(const QVector<float>& samples, qint64 captureTimeUs)
{
    // Chunks are queued, so some can arrive after a pause or a stop. During the tail m_isRecording
    // is already false, yet they must still pass.
    if (!m_writer || m_isPaused || !(m_isRecording || m_tail.isWaiting()))
        return;
    const qint64 atUs = m_timeline.at(captureTimeUs);
    const qint64 frames = samples.size() / m_channels;
    const int kept = int(m_tail.framesBefore(atUs, frames, sampleRate));
    // The write comes before the m_isRecording test, so the tail's sound reaches the file while
    // the levels stand still.
    if (kept > 0 && record(samples, kept, atUs, captureTimeUs) && m_isRecording)
        for (double level : chunkLevels(samples.constData(), kept, m_channels))
            appendSoundLevel(level);
    // Reported even when no frame was kept or the write failed, since it tells how far the source
    // has come: 960 frames end 20000 µs after atUs.
    m_tail.arrived(0, atUs + frames * 1000000 / sampleRate);
}

bool AudioRecordingVM::record(const QVector<float>& samples, int frames, qint64 atUs, qint64 captureTimeUs)
{
    if (Status failed = m_writer->write(0, samples.constData(), frames, atUs)) {
        printLine("Failed to write buffer to file: " + failed->localizedDescription());
        return false;
    }
    // The listener gets the capture time on the steady clock, not the place in the file, and a
    // shortened copy when only part of the chunk was kept.
    if (onRecorded)
        onRecorded(frames * m_channels == samples.size() ? samples : samples.first(frames * m_channels), m_channels,
                   sampleRate, captureTimeUs);
    return true;
}

QList<double> AudioRecordingVM::chunkLevels(const float* firstChannel, int frames, int stride)
{
    QList<double> levels;
    // The step is at least 1, or the loop would not advance. 960 frames make six slices of 160;
    // 1000 make six of 166 and a seventh with the last 4.
    const int step = frames < 6 ? 1 : frames / 6;
    std::vector<float> slice;
    for (int start = 0; start < frames; start += step) {
        slice.clear();
        for (int i = start; i < std::min(frames, start + step); ++i)
            slice.push_back(firstChannel[qsizetype(i) * stride]);
        // The power lifts quiet sound: an rms of 0.01 becomes about 0.25.
        levels.append(std::min(1.0, std::pow(SoundLevels::rms(slice.data(), qsizetype(slice.size())), 0.3)));
    }
    return levels;
}

void AudioRecordingVM::appendSoundLevel(double level)
{
    // A new level counts for a fifth: after 0.5, a level of 1.0 gives 0.6.
    m_levels.append(0.2 * level + 0.8 * m_levels.last());
    if (onLevelsUpdate)
        onLevelsUpdate(m_levels.values());
}

// Has no effect when nothing is recording or the pause is already on.
void AudioRecordingVM::pauseRecording()
{
    if (!m_isRecording || m_isPaused)
        return;
    m_isPaused = true;
    m_timeline.pause(RecordingTimeline::steadyNowUs());
    m_clock.stop();
    emit stateChanged();
}

void AudioRecordingVM::resumeRecording()
{
    if (!m_isRecording || !m_isPaused)
        return;
    m_isPaused = false;
    m_timeline.resume(RecordingTimeline::steadyNowUs());
    m_clock.start();
    emit stateChanged();
}

// The microphone was unplugged or its source removed: what was recorded is kept, and the sheet says why.
void AudioRecordingVM::sourceEnded(const QString& reason)
{
    if (!m_isRecording) {
        // After Stop, nothing more of the tail comes.
        m_tail.ended(0);
        return;
    }
    printLine("Recording stopped: " + reason);
    // Set before the stop, so the signals that follow already find it. The stop must also precede
    // refreshMics(), which keeps the chosen microphone while m_isRecording is set.
    m_errorMessage = CaptureStream::microphoneGoneText();
    stopMicRecording();
    m_tail.cut();
    // The next recording takes a microphone that is there.
    refreshMics();
}

void AudioRecordingVM::stopMicRecording()
{
    if (!m_isRecording)
        return;
    // The recording's clock stands still from here, so the time shown at the end is where the file ends.
    m_timeline.pause(RecordingTimeline::steadyNowUs());
    const qint64 endUs = m_timeline.now();
    m_isRecording = false;
    m_isPaused = false;
    m_clock.stop();
    const qint64 waitUs = m_stream ? m_stream->fragmentUs() : 0;
    // The 0 is the source number that handleSamples() and sourceEnded() also report to the tail.
    m_tail.begin(endUs, m_stream ? QSet<int>{0} : QSet<int>{}, waitUs, [this, endUs] { completeStop(endUs); });
    // completeStop() emits stateChanged itself; this one announces isFinishing while the tail
    // waits.
    if (m_tail.isWaiting())
        emit stateChanged();
}

void AudioRecordingVM::completeStop(qint64 endUs)
{
    m_stream.reset();
    m_hasStopped = true;
    if (m_writer) {
        if (Status failed = finishWriter(endUs)) {
            printLine("Failed to finish the recording: " + failed->localizedDescription());
            m_errorMessage = failed->localizedDescription();
        } else {
            // Set only when the file was finished, so an endUs of 2500000 gives 2.5; after a
            // failure it keeps the 0 from the start.
            m_duration = double(endUs) / 1e6;
        }
    }
    emit stateChanged();
    emit stopped();
}

// A file still open is finished, not discarded, and stays on disk. Its path is forgotten, so
// deleteRecording() has to come before this.
void AudioRecordingVM::resetMicRecording()
{
    m_tail.cut();
    m_isRecording = false;
    m_hasStopped = false;
    m_stream.reset();
    if (m_writer) {
        if (Status failed = finishWriter(m_timeline.now()))
            printLine("Failed to finish the recording: " + failed->localizedDescription());
    }
    m_audioPath.clear();
    m_errorMessage.clear();
    m_clock.stop();
    m_clock.reset();
    m_levels.clear();
    if (onTimeUpdate)
        onTimeUpdate(0);
    if (onLevelsUpdate)
        onLevelsUpdate({});
    emit stateChanged();
}

// Needs a writer, which callers check; it is dropped last because its path is still read here.
Status AudioRecordingVM::finishWriter(qint64 endUs)
{
    Status failed = m_writer->finish(endUs);
    UnfinishedRecordings::end(m_writer->path());
    m_writer.reset();
    return failed;
}

void AudioRecordingVM::deleteRecording()
{
    if (!m_audioPath.isEmpty())
        QFile::remove(m_audioPath);
}
