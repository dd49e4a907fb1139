#pragma once

#include "FakeHttpServer.h"
#include "TranscriptFixture.h"

#include "ai/AIChatVM.h"
#include "model/AIServiceInstance.h"
#include "model/SystemSettingVM.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/jobpage/TranscribeAIChatViewVM.h"

#include <memory>

// A job with a transcript, its chat state, the settings with the given endpoints and the pane's view
// model, whose fixed service addresses point at a fake server answering in every service's format.
class ChatPaneFixture : public TranscriptFixture {
protected:
    void SetUp() override;

    // A stored endpoint with key "sk-1" and model "m1", appended to the settings' list.
    AIServiceInstance* addInstance(const QString& name, AIProviderType provider, const QString& url = {},
                                   bool isDefault = false);
    // Runs the event loop until the chat stops loading.
    void waitUntilAnswered();
    // The bubbles' texts, a warning or the placeholder included.
    QStringList bubbleTexts() const;

    FakeHttpServer server{&ChatPaneFixture::answer};
    TranscribeJob* job = nullptr;
    std::unique_ptr<SystemSettingVM> settings;
    GlobalContextVM globalContext;
    std::unique_ptr<AIChatVM> chat;
    std::unique_ptr<TranscribeAIChatViewVM> pane;

private:
    static FakeHttpServer::Response answer(const FakeHttpServer::Request& request);
};
