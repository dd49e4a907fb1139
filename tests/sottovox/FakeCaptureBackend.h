/*
 * Opens capture streams with no device behind them and keeps a shared record of each, so a test
 * can feed samples in and see what was started, paused or destroyed. openStream puts one
 * StreamState both in the backend's list and in the Stream it hands out. The Stream writes its
 * flags there, and push reads them before it calls the stored handler, so a stream must be opened
 * and started before samples get through.
 */
#pragma once

#include "sottovox/CaptureBackend.h"

#include <memory>
#include <vector>

// A capture backend whose streams deliver what the test pushes, on the test's own thread.
class FakeCaptureBackend : public sottovox::CaptureBackend {
public:
    // Held by the backend as well as by the Stream, so a test can still read it after the stream
    // is gone. A refused start returns before the counter moves, so starts counts successes only.
    struct StreamState {
        std::optional<std::uint32_t> device;
        std::uint32_t bufferFrames = 0;
        BufferHandler handler;
        bool running = false;
        bool destroyed = false;
        int starts = 0;
    };

    sottovox::CaptureFormat format;
    bool failOpen = false;
    bool failStart = false;
    std::vector<sottovox::AudioDevice> devices;
    std::vector<std::shared_ptr<StreamState>> streams;

    sottovox::Result<std::unique_ptr<sottovox::CaptureStream>, sottovox::WhisperError>
    openStream(std::optional<std::uint32_t> device, std::uint32_t bufferFrames, BufferHandler handler) override
    {
        if (failOpen)
            return sottovox::WhisperError(sottovox::WhisperError::Kind::microphoneUnavailable, "No capture device");
        auto state = std::make_shared<StreamState>();
        state->device = device;
        state->bufferFrames = bufferFrames;
        state->handler = std::move(handler);
        streams.push_back(state);
        // The format and failStart are copied here, so changing them later affects only streams
        // opened afterwards.
        return std::unique_ptr<sottovox::CaptureStream>(new Stream(state, format, failStart));
    }

    std::vector<sottovox::AudioDevice> listInputDevices() override { return devices; }

    // Delivers interleaved frames through the newest stream, as its thread would, if it runs.
    bool push(const std::vector<float>& interleaved)
    {
        // Needs at least one opened stream, since back() on an empty vector is undefined.
        auto& state = streams.back();
        if (!state->running || state->destroyed)
            return false;
        // The handler takes frames, not samples: 320 floats at 2 channels are passed as 160.
        state->handler(interleaved.data(), interleaved.size() / static_cast<std::size_t>(format.channelCount));
        return true;
    }

private:
    class Stream : public sottovox::CaptureStream {
    public:
        Stream(std::shared_ptr<StreamState> state, sottovox::CaptureFormat format, bool failStart)
            : m_state(std::move(state)), m_format(format), m_failStart(failStart)
        {
        }
        ~Stream() override
        {
            m_state->running = false;
            m_state->destroyed = true;
        }
        sottovox::CaptureFormat format() const override { return m_format; }
        std::optional<sottovox::WhisperError> start() override
        {
            if (m_failStart)
                return sottovox::WhisperError(sottovox::WhisperError::Kind::microphoneUnavailable, "Device busy");
            m_state->running = true;
            ++m_state->starts;
            return std::nullopt;
        }
        void pause() override { m_state->running = false; }

    private:
        std::shared_ptr<StreamState> m_state;
        sottovox::CaptureFormat m_format;
        bool m_failStart;
    };
};
