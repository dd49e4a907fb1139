/*
 * Captures an application's playback stream, and the microphone if wanted, and writes both to one
 * file on a common timeline. Starting opens the encoder first and then the streams, whose blocks
 * all pass through handleSamples: m_timeline gives a block its place, m_tail trims it at the end
 * of the recording, record writes it, and the meter follows. Stopping has two steps:
 * stopAppAudioRecording freezes the time and lets m_tail wait for late blocks, then completeStop
 * closes the streams and finishes the file. The flags in m_state decide which calls and blocks are
 * accepted, so the order in which they change matters.
 */
#include "AppAudioRecordingVM.h"

#include "capture/RecordingFileName.h"
#include "capture/RecordingFolder.h"
#include "capture/RunningApplications.h"
#include "capture/UnfinishedRecordings.h"
#include "model/AudioDeviceService.h"
#include "model/Console.h"
#include "model/SystemSettingVM.h"

#include <QFile>

#include <pulse/def.h>

#include <algorithm>
#include <cmath>

namespace {

// These numbers are also positions in the track list that startCapture hands to the encoder, so
// the application's format must stay first there.
constexpr int appTrack = 0;
constexpr int micTrack = 1;
// The capture streams are opened with the same rate and channel count as the tracks, so
// handleSamples passes blocks on without converting them.
const M4aWriter::TrackFormat appFormat{44100, 2, 192000};
const M4aWriter::TrackFormat micFormat{44100, 1, 64000};

} // namespace

AppAudioRecordingVM::AppAudioRecordingVM(SystemSettingVM& settings, AppAudioRecordingState& state, Scheduler& scheduler,
                                         const AudioInputProvider& microphones, QObject* parent)
    : QObject(parent), m_settings(settings), m_state(state), m_scheduler(scheduler), m_microphones(microphones),
      m_clock(scheduler, m_timeline, [this](double seconds) {
          // Looked up at each call, so a callback set or replaced after construction is the one
          // used.
          if (onTimeUpdate)
              onTimeUpdate(seconds);
      }),
      m_tail(scheduler)
{
    selectDefaultMic();
    connect(&m_events, &SoundServerEvents::playbackStreamsChanged, this, &AppAudioRecordingVM::playbackStreamsChanged);
}

// Failing to follow the server's events is only printed, and the list is still read. When
// connecting or listing fails, the previous list stays in place beside the error text.
void AppAudioRecordingVM::loadAvailableApps()
{
    if (Status failed = m_events.start())
        printLine("Could not follow the playing applications: " + failed->localizedDescription());
    if (!m_session) {
        Result<std::shared_ptr<PulseSession>> session = PulseSession::connect();
        if (!session) {
            printLine("Error fetching shareable content: " + session.error().localizedDescription());
            setAppsError(session.error().localizedDescription());
            return;
        }
        m_session = session.value();
    }
    Result<QList<AppItem>> apps = RunningApplications::list(*m_session);
    if (!apps) {
        printLine("Error fetching shareable content: " + apps.error().localizedDescription());
        // Dropped so that the next call connects afresh instead of asking a session that has just
        // failed.
        m_session.reset();
        setAppsError(apps.error().localizedDescription());
        return;
    }
    m_availableApps = apps.value();
    m_appsLoaded = true;
    m_appsError.clear();
    emit availableAppsChanged();
}

void AppAudioRecordingVM::setAppsError(const QString& message)
{
    // Shares the list's signal, so a view that watches the list learns of a failed look as well.
    m_appsError = message;
    emit availableAppsChanged();
}

bool AppAudioRecordingVM::isSelectedAppPlaying() const
{
    return m_selectedApp && RunningApplications::currentStream(m_availableApps, *m_selectedApp).has_value();
}

void AppAudioRecordingVM::playbackStreamsChanged()
{
    // The list must be fresh before followAppStream looks in it, or the new stream would not be
    // found.
    loadAvailableApps();
    if (m_state.isRecording())
        followAppStream();
}

// The application closed its stream and opened another (next track, pause and play): the track
// goes on from the new one.
void AppAudioRecordingVM::followAppStream()
{
    std::optional<AppItem> current = RunningApplications::currentStream(m_availableApps, *m_selectedApp);
    // With 41 captured, finding 41 again changes nothing, while finding 57 starts the capture on
    // 57. Without a current stream the track waits for the next change in the list.
    if (!current || current->sinkInputIndex == m_capturedSinkInput || !m_appStream)
        return;
    if (Status failed = startAppStream())
        printLine("Could not follow the application's new stream: " + failed->localizedDescription());
}

// Looks up the selected application's current stream in m_availableApps, so callers reload that
// list first. Process, stream and monitor source are copied into the selection, which then
// describes what is being captured.
Status AppAudioRecordingVM::startAppStream()
{
    std::optional<AppItem> current = RunningApplications::currentStream(m_availableApps, *m_selectedApp);
    if (!current)
        return AppError{QStringLiteral("AppAudioRecordingVM"), -2, m_selectedApp->name + QStringLiteral(" is not playing audio now."), {}};
    // Compared before the selection is overwritten. The process is part of an AppItem's identity,
    // so only a new one is announced; a mere change of stream is not.
    const bool newProcess = current->processId != m_selectedApp->processId;
    m_selectedApp->processId = current->processId;
    m_selectedApp->sinkInputIndex = current->sinkInputIndex;
    m_selectedApp->monitorSource = current->monitorSource;
    m_capturedSinkInput = current->sinkInputIndex;
    if (newProcess)
        emit selectedAppChanged();
    return m_appStream->start(current->monitorSource, current->sinkInputIndex);
}

void AppAudioRecordingVM::setSelectedApp(const std::optional<AppItem>& app)
{
    m_selectedApp = app;
    emit selectedAppChanged();
}

void AppAudioRecordingVM::setUseMic(bool value)
{
    if (m_useMic == value)
        return;
    // Read when a capture starts, so a change during a recording counts for the next one.
    m_useMic = value;
    emit useMicChanged();
}

void AppAudioRecordingVM::setSelectedMicID(const QString& id)
{
    if (m_selectedMicID == id)
        return;
    m_selectedMicID = id;
    emit selectedMicIDChanged();
}

void AppAudioRecordingVM::selectDefaultMic()
{
    setSelectedMicID(AudioDeviceService::defaultMicrophoneID(AudioDeviceService::listMicrophones(m_microphones),
                                                             m_settings.defaultMicID(), m_microphones.defaultInputID()));
}

void AppAudioRecordingVM::refreshMics()
{
    const QList<AudioDevice> mics = AudioDeviceService::listMicrophones(m_microphones);
    const bool listed =
        std::any_of(mics.begin(), mics.end(), [this](const AudioDevice& mic) { return mic.id == m_selectedMicID; });
    if (!listed && !m_state.isRecording())
        selectDefaultMic();
}

void AppAudioRecordingVM::startAppAudioRecording()
{
    if (!m_selectedApp || m_state.isRecording())
        return;
    // A new recording does not wait for the last one's tail.
    m_tail.cut();
    // A failed start can leave any part of the capture behind. The streams go first, so that none
    // still delivers to the writer; then the partial file is discarded and its unfinished entry
    // ended. The writer is null when the path or the encoder was what failed.
    if (Status failed = startCapture()) {
        releaseCapture();
        if (m_writer) {
            m_writer->discard();
            UnfinishedRecordings::end(m_writer->path());
            m_writer.reset();
        }
        setRecordedFilePath(QString());
        m_clock.stop();
        printLine("Error starting recording: " + failed->localizedDescription());
        setError(failed->localizedDescription());
        return;
    }
    setError(QString());
    // A recording stopped while paused must not leave the next one dropping every buffer.
    m_state.setPaused(false);
    // Set once everything runs: until then handleSamples drops what the streams deliver, and an
    // ending stream triggers no stop or restart.
    m_state.setRecording(true);
    m_clock.start();
    printLine("Recording started → " + m_recordedFilePath);
}

// Returns at the first failure without undoing anything; startAppAudioRecording does the cleaning
// up. An empty Status means success.
Status AppAudioRecordingVM::startCapture()
{
    QString fileName = RecordingFileName::forApplication(m_selectedApp->name, m_scheduler.now());
    Result<QString> path = RecordingFolder::filePath(m_settings.audioSavePath(), fileName, true);
    if (!path)
        return path.error();
    setRecordedFilePath(path.value());
    QList<M4aWriter::TrackFormat> tracks{appFormat};
    if (m_useMic)
        tracks.append(micFormat);
    Result<std::unique_ptr<RecordingEncoder>> writer = RecordingEncoder::create(path.value(), tracks);
    if (!writer)
        return writer.error();
    m_writer = std::move(writer).value();
    // Entered only once the encoder exists. Each way of dropping the writer must end this entry,
    // as finishWriter and the failed start do.
    UnfinishedRecordings::begin({path.value(), m_selectedApp->name});
    if (!m_session) {
        Result<std::shared_ptr<PulseSession>> session = PulseSession::connect();
        if (!session)
            return session.error();
        m_session = session.value();
    }
    m_lastCombined = m_appRms = m_micRms = 0;
    m_appStream = std::make_unique<CaptureStream>(m_session, CaptureStream::Format{appFormat.sampleRate, appFormat.channels});
    connect(m_appStream.get(), &CaptureStream::samples, this,
            [this](const QVector<float>& samples, qint64 time) { handleSamples(appTrack, samples, time); });
    connect(m_appStream.get(), &CaptureStream::ended, this, &AppAudioRecordingVM::appStreamEnded);
    // Started before the streams, so that their first blocks can already be given a place in time.
    m_timeline.start(RecordingTimeline::steadyNowUs());
    // The choice may be old, so its stream is looked up in a fresh list.
    loadAvailableApps();
    if (Status failed = startAppStream())
        return failed;
    if (!m_useMic)
        return std::nullopt;
    m_micStream = std::make_unique<CaptureStream>(m_session, CaptureStream::Format{micFormat.sampleRate, micFormat.channels});
    connect(m_micStream.get(), &CaptureStream::samples, this,
            [this](const QVector<float>& samples, qint64 time) { handleSamples(micTrack, samples, time); });
    connect(m_micStream.get(), &CaptureStream::ended, this, &AppAudioRecordingVM::micEnded);
    return m_micStream->start(m_selectedMicID);
}

void AppAudioRecordingVM::releaseCapture()
{
    m_appStream.reset();
    m_micStream.reset();
}

void AppAudioRecordingVM::stopAppAudioRecording()
{
    if (!m_state.isRecording())
        return;
    // The recording's clock stands still from here, so the time shown at the end is where the file ends,
    // however long finishing the file takes.
    m_timeline.pause(RecordingTimeline::steadyNowUs());
    // Taken after the pause, so it is the fixed end that both the tail and the encoder are given.
    const qint64 endUs = m_timeline.now();
    m_clock.stop();
    QSet<int> open;
    qint64 waitUs = 0;
    for (const int track : {appTrack, micTrack}) {
        // A missing stream counts as 0 and is not waited for. With fragments of 20000 and 50000
        // microseconds both tracks are open and the wait handed on is 50000.
        const qint64 fragmentUs = stream(track) ? stream(track)->fragmentUs() : 0;
        if (fragmentUs > 0 && m_writer && track < m_writer->trackCount())
            open.insert(track);
        waitUs = std::max(waitUs, fragmentUs);
    }
    // Blocks are dropped while paused, so the flag is cleared to let in the tail of a recording
    // stopped during a pause. Finishing is set before recording is cleared, so listeners never see
    // neither.
    m_state.setPaused(false);
    m_state.setFinishing(true);
    m_state.setRecording(false);
    m_tail.begin(endUs, open, waitUs, [this, endUs] { completeStop(endUs); });
}

void AppAudioRecordingVM::completeStop(qint64 endUs)
{
    // Streams close before the writer finishes, so no block can reach a file already completed.
    releaseCapture();
    if (m_writer) {
        if (Status failed = finishWriter(endUs)) {
            printLine("Error stopping recording: " + failed->localizedDescription());
            // Only a failure touches the message, so the reason set by micEnded survives a file
            // that finishes well.
            setError(failed->localizedDescription());
        }
    }
    // Stopped before no longer finishing: no listener sees a moment with neither, which reads as a reset.
    m_state.setStopped(true);
    m_state.setFinishing(false);
    printLine("Recording stopped. File saved at: " + (m_recordedFilePath.isEmpty() ? QStringLiteral("unknown") : m_recordedFilePath));
    emit stopped();
}

// Null when the track has no stream, such as the microphone's when it is not recorded. The caller
// does not own the result.
CaptureStream* AppAudioRecordingVM::stream(int track) const
{
    return track == appTrack ? m_appStream.get() : m_micStream.get();
}

Status AppAudioRecordingVM::finishWriter(qint64 endUs)
{
    Status failed = m_writer->finish(endUs);
    // Needs the writer's path, so it must come before the reset.
    UnfinishedRecordings::end(m_writer->path());
    m_writer.reset();
    return failed;
}

void AppAudioRecordingVM::pauseRecording()
{
    if (!m_state.isRecording() || m_state.isPaused())
        return;
    // The flag alone makes handleSamples drop blocks; the timeline is paused as well because the
    // places of later blocks are taken from it.
    m_state.setPaused(true);
    m_timeline.pause(RecordingTimeline::steadyNowUs());
    m_clock.stop();
    printLine("Recording paused");
}

void AppAudioRecordingVM::resumeRecording()
{
    if (!m_state.isRecording() || !m_state.isPaused())
        return;
    m_state.setPaused(false);
    m_timeline.resume(RecordingTimeline::steadyNowUs());
    m_clock.start();
    printLine("Recording resumed");
}

void AppAudioRecordingVM::deleteRecording()
{
    // Removes the file only; the path and flags stay until clearAppAudioRecording.
    if (!m_recordedFilePath.isEmpty())
        QFile::remove(m_recordedFilePath);
}

// Returns to the state before a recording. A file still being written is finished at the present
// time, without waiting for late blocks, and is not deleted.
void AppAudioRecordingVM::clearAppAudioRecording()
{
    m_tail.cut();
    releaseCapture();
    if (m_writer) {
        if (Status failed = finishWriter(m_timeline.now()))
            printLine("Error stopping recording: " + failed->localizedDescription());
    }
    m_state.setRecording(false);
    m_state.setStopped(false);
    setRecordedFilePath(QString());
    m_clock.stop();
    m_clock.reset();
    m_levels.clear();
    if (onTimeUpdate)
        onTimeUpdate(0);
    if (onLevelsUpdate)
        onLevelsUpdate({});
    m_appRms = m_micRms = 0;
}

// Takes blocks while recording and, after Stop, while the tail still waits. A stereo block of 882
// samples is 441 frames, which at 44100 a second lasts 10000 microseconds.
void AppAudioRecordingVM::handleSamples(int track, const QVector<float>& samples, qint64 captureTimeUs)
{
    const bool taking = m_state.isRecording() || m_tail.isWaiting();
    if (!taking || m_state.isPaused() || !m_writer || track >= m_writer->trackCount())
        return;
    const int channels = track == appTrack ? appFormat.channels : micFormat.channels;
    const int rate = track == appTrack ? appFormat.sampleRate : micFormat.sampleRate;
    const qint64 atUs = m_timeline.at(captureTimeUs);
    const qint64 frames = samples.size() / channels;
    const int kept = int(m_tail.framesBefore(atUs, frames, rate));
    // Blocks of the tail are written but no longer move the meter, which belongs to the running
    // recording.
    if (kept > 0 && record(track, samples, kept, atUs, captureTimeUs) && m_state.isRecording()) {
        const double level = SoundLevels::rms(samples.constData(), qsizetype(kept) * channels);
        // Speech from a microphone is scaled up more than application sound: an RMS of 0.1 gives
        // 0.5 here, while the microphone reaches 0.5 at 0.025.
        if (track == appTrack)
            m_appRms = std::clamp(level * 5, 0.0, 1.0);
        else
            m_micRms = std::clamp(level * 20, 0.0, 1.0);
        updateMeter();
    }
    // Reported with the block's full end, even when nothing of it was kept or the write failed, so
    // that the tail knows how far this track has come.
    m_tail.arrived(track, atUs + frames * 1000000 / rate);
}

// Live text hears only what the file holds.
bool AppAudioRecordingVM::record(int track, const QVector<float>& samples, int frames, qint64 atUs, qint64 captureTimeUs)
{
    const int channels = track == appTrack ? appFormat.channels : micFormat.channels;
    if (Status failed = m_writer->write(track, samples.constData(), frames, atUs)) {
        printLine("Failed to write buffer to file: " + failed->localizedDescription());
        return false;
    }
    // A block cut at the end is shortened for the listener too: 100 kept frames of stereo pass on
    // the first 200 samples. The time given is that of capture, not the place in the file.
    if (onRecorded)
        onRecorded(track, frames * channels == samples.size() ? samples : samples.first(qsizetype(frames) * channels),
                   channels, track == appTrack ? appFormat.sampleRate : micFormat.sampleRate, captureTimeUs);
    return true;
}

// The application closed or moved its stream: the track goes on from its next one, silent until then.
void AppAudioRecordingVM::appStreamEnded()
{
    // Matches no real stream, so followAppStream accepts whichever one the application has next.
    m_capturedSinkInput = PA_INVALID_INDEX;
    // After Stop, nothing more of the tail comes from it.
    m_tail.ended(appTrack);
    if (!m_state.isRecording())
        return;
    loadAvailableApps();
    followAppStream();
}

// The microphone track's device is gone: the recording ends with what it has, and the sheet says why.
void AppAudioRecordingVM::micEnded(const QString& reason)
{
    m_tail.ended(micTrack);
    if (!m_state.isRecording())
        return;
    printLine("Recording stopped: " + reason);
    // Set before stopping, so the reason is already there when listeners see the recording end.
    setError(CaptureStream::microphoneGoneText());
    stopAppAudioRecording();
    // Needed a second time: the stop has just begun a tail that can count the microphone as open,
    // since its stream object still exists, and no more sound will come from it.
    m_tail.ended(micTrack);
}

void AppAudioRecordingVM::updateMeter()
{
    // Levels of 0.3 and 0.4 combine to 0.5, which the power lifts to about 0.57. Two loud tracks
    // can exceed 1, hence the cap.
    const double combined = std::min(1.0, std::pow(std::hypot(m_appRms, m_micRms), 0.8));
    // Smoothed: each step moves a fifth of the way to the new level, so from 0 a level of 0.57
    // first shows as about 0.11.
    m_lastCombined = 0.8 * m_lastCombined + 0.2 * combined;
    m_levels.append(m_lastCombined);
    if (onLevelsUpdate)
        onLevelsUpdate(m_levels.values());
}


void AppAudioRecordingVM::setError(const QString& message)
{
    // Signals only a real change, so repeating the same message is silent unless it was cleared in
    // between, as a successful start does.
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void AppAudioRecordingVM::setRecordedFilePath(const QString& path)
{
    if (m_recordedFilePath == path)
        return;
    m_recordedFilePath = path;
    emit recordedFilePathChanged();
}
