#pragma once

#include "EventWait.h"

#include "engines/whispercpp/WhisperCppBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

// A whole greedy transcription on a worker, as the bridge's callers run it, while this thread delivers
// the callbacks it posts.
inline Result<WhisperCppResult> transcribeWith(WhisperCppBridge& bridge, const QString& audio)
{
    std::optional<Result<WhisperCppResult>> outcome;
    std::atomic_bool finished = false;
    std::thread worker([&] {
        outcome.emplace(bridge.transcribeAudioFile(audio, WhisperCppDecodeOptions{{}, 0.0f, "greedy", 5}, {}));
        finished = true;
    });
    EXPECT_TRUE(processEventsUntil([&] { return finished.load(); }));
    worker.join();
    return *outcome;
}
