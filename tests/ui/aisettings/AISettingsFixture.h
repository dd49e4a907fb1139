#pragma once

#include "FakeHttpServer.h"
#include "StoreFixture.h"

#include "model/AIServiceInstance.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/AIServiceSettingVM.h"

#include <functional>
#include <memory>

// A store with the shared settings (and so the on-device endpoint), a fake local model server on
// 127.0.0.1 and the AI Service page's state over them.
class AISettingsFixture : public StoreFixture {
protected:
    void SetUp() override;

    // A stored endpoint appended to the shared list, as one saved by an earlier session.
    AIServiceInstance* addStored(AIProviderType provider, const QString& url = {}, const QString& model = {},
                                 const QString& name = {});
    // The endpoints as a second context reads them from the file.
    QList<AIServiceInstance*> storedInstances();
    // Runs the event loop until the condition holds (at most 10 s).
    static bool waitUntil(const std::function<bool()>& condition);
    // Runs the event loop for a while, for things that must not happen.
    static void settle();
    // Fetches one endpoint's list and waits for the fetch to end.
    void fetchAndWait(AIServiceInstance* instance);

    FakeHttpServer server{[](const FakeHttpServer::Request&) { return FakeHttpServer::Response{404, {}}; }};
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    std::unique_ptr<AIServiceSettingVM> page;

private:
    std::unique_ptr<ModelContext> m_reader;
};
