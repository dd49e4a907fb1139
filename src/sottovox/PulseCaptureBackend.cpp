/*
 * Opens capture streams and lists recording sources through PulseAudio. Opening is handed to
 * PulseCaptureStream, which makes its own connection; listing connects for the length of the call,
 * starts a query and waits while the event thread fills a local list.
 */
#include "PulseCaptureBackend.h"

#include "Logging.h"
#include "PulseCaptureStream.h"

#include <pulse/pulseaudio.h>

namespace sottovox {

Result<std::unique_ptr<CaptureStream>, WhisperError> PulseCaptureBackend::openStream(std::optional<std::uint32_t> device,
                                                                                     std::uint32_t bufferFrames,
                                                                                     BufferHandler handler)
{
    return PulseCaptureStream::open(device, bufferFrames, std::move(handler));
}

std::vector<AudioDevice> PulseCaptureBackend::listInputDevices()
{
    auto connection = PulseConnection::connect();
    if (!connection) {
        Logging::error("Error: Unable to list the audio input devices: " + connection.error().message());
        return {};
    }
    // The callback gets a single pointer, so the loop to wake and the list to fill travel
    // together. It lives on this stack frame, so the wait must finish before the return.
    struct Listing {
        pa_threaded_mainloop* mainloop;
        std::vector<AudioDevice> devices;
    } listing{connection.value()->mainloop(), {}};
    // Declared after the connection so that it is released first; the connection's destructor
    // stops the event thread, which must not be done with the lock held.
    PulseConnection::Lock lock(*connection.value());
    pa_operation* operation = pa_context_get_source_info_list(
        connection.value()->context(),
        [](pa_context*, const pa_source_info* info, int last, void* data) {
            auto* found = static_cast<Listing*>(data);
            // Nonzero marks the end of the list or a failure, and info describes no source then,
            // so it must not be read.
            if (last) {
                PulseConnection::signal(found->mainloop);
                return;
            }
            // A monitor source names the sink it mirrors, so an invalid index here means a real
            // input.
            if (info->monitor_of_sink == PA_INVALID_INDEX && info->channel_map.channels >= 1)
                found->devices.push_back(AudioDevice{info->index, info->description ? info->description : ""});
        },
        &listing);
    connection.value()->wait(operation);
    return listing.devices;
}

} // namespace sottovox
