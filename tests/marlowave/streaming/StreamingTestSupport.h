#pragma once

#include "LogRecorder.h"
#include "ScriptedParakeet.h"

#include <marlowave/AudioBuffer.h>
#include <marlowave/streaming/StreamingAsrManager.h>
#include <marlowave/streaming/StreamingUpdateStream.h>

#include <mlrt/ModelFamily.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace streamingtest {

constexpr std::int64_t blank = 8192;

// Sample i holds i / 1e7, so a model pass can tell which stream sample its window starts with.
inline float stamp(std::int64_t index)
{
    return float(double(index) / 1e7);
}

inline std::int64_t indexOf(float sample)
{
    return std::llround(double(sample) * 1e7);
}

// Pushes stream samples [from, to) as 16 kHz mono buffers of `size` frames.
inline void push(marlowave::StreamingAsrManager& manager, std::int64_t from, std::int64_t to, std::int64_t size = 16000)
{
    for (std::int64_t start = from; start < to; start += size) {
        const std::int64_t count = std::min(size, to - start);
        marlowave::AudioBuffer buffer{{16000, 1, false}, count, std::vector<float>(std::size_t(count))};
        for (std::int64_t i = 0; i < count; ++i)
            buffer.samples[std::size_t(i)] = stamp(start + i);
        manager.streamAudio(std::move(buffer));
    }
}

// Every update already queued on the stream.
inline std::vector<marlowave::StreamingTranscriptionUpdate> drain(marlowave::StreamingUpdateStream& stream)
{
    std::vector<marlowave::StreamingTranscriptionUpdate> updates;
    while (auto update = stream.tryNext())
        updates.push_back(std::move(*update));
    return updates;
}

inline bool logged(const LogRecorder& logs, marlowave::AppLogger::Level level, const std::string& message)
{
    const auto messages = logs.messages(level);
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// A model that fails its next `failures` predictions with "scripted failure" and then runs the wrapped one.
inline mlrt::Model failing(const mlrt::Model& model, std::shared_ptr<std::atomic<int>> failures)
{
    class Family : public mlrt::ModelFamily {
    public:
        Family(mlrt::Model model, std::shared_ptr<std::atomic<int>> failures) : m_model(std::move(model)), m_failures(std::move(failures)) {}
        mlrt::Result<mlrt::DictionaryFeatureProvider> predict(const mlrt::FeatureProvider& inputs) override
        {
            if (m_failures->fetch_sub(1) > 0)
                return mlrt::Error{mlrt::Error::Code::invalidInput, "scripted failure"};
            return m_model.predict(inputs);
        }

    private:
        mlrt::Model m_model;
        std::shared_ptr<std::atomic<int>> m_failures;
    };
    return mlrt::Model::fromFamily(model.modelDescription(), std::make_unique<Family>(model, std::move(failures)));
}

}
