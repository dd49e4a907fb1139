#pragma once

#include "TranscriptFixture.h"

#include "ai/AIChatVM.h"
#include "model/AIServiceInstance.h"

#include <functional>
#include <memory>

// A job of two segments ("Hello", "world"), its chat state and one selected instance.
class ChatFixture : public TranscriptFixture {
protected:
    void SetUp() override;

    // Selects a new instance of this provider with key "sk-secret" and model "m1".
    AIServiceInstance* select(AIProviderType provider, const QString& url = {});
    // history of n entries, alternately "user" and "assistant", contents "t1" ... "tn".
    static ChatHistory turns(int n);
    // Starts a request and runs the event loop until it reports; the reported outcome.
    static bool await(const std::function<void(std::function<void(bool)>)>& send);

    TranscribeJob* job = nullptr;
    std::unique_ptr<AIChatVM> chat;
    std::unique_ptr<AIServiceInstance> instance;
};
