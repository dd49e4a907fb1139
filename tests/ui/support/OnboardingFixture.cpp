/*
 * Builds the store and view models an onboarding test works on, and takes the downloader's place:
 * the gate receives the fixture itself for its downloads. A requested download lands in `pending`
 * and goes no further until the test calls finishDownload(), which settles the oldest one. Pending
 * and cancelled entries point at rows without owning them.
 */
#include "OnboardingFixture.h"

#include "model/SecretFileStore.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

OnboardingFixture::OnboardingFixture()
{
    auto opened = ModelContext::open(home.dataHome() + "/default.store",
        std::make_shared<SecretFileStore>(home.dataHome() + "/secrets.json"));
    EXPECT_TRUE(opened.ok());
    context = std::move(opened.value());
    settings = std::make_unique<SystemSettingVM>(*context, clock);
    sottovox = std::make_unique<SottovoxModelVM>(*context);
    marlowave = std::make_unique<MarlowaveModelVM>(*context);
    // Their first fetches run here, so they cannot replace the rows a test publishes later; tests start empty.
    QCoreApplication::processEvents();
    sottovox->setModels({});
    marlowave->setModels({});
    whisperCpp = std::make_unique<WhisperCppModelVM>(*context, clock);
    whisperCpp->loadModels();
    gate = std::make_unique<OnboardingGate>(*sottovox, *marlowave, *whisperCpp, *settings, *this, clock);
}

OnboardingFixture::~OnboardingFixture()
{
    // Left to the members' reverse order, m_rows and the two lists would be destroyed before the
    // gate and the view models.
    gate.reset();
    whisperCpp.reset();
    settings.reset();
}

void OnboardingFixture::download(SottovoxModel& row, ModelType engine, std::function<void()> finished)
{
    row.setProgress(0.0);
    pending.push_back({&row, engine, std::move(finished)});
}

void OnboardingFixture::cancel(SottovoxModel& row, ModelType engine)
{
    cancelled.emplace_back(&row, engine);
}

SottovoxModel* OnboardingFixture::row(const QString& id, ModelType type, bool recommended, bool downloaded)
{
    m_rows.push_back(std::make_unique<SottovoxModel>(id, id.toUpper(), "76 MB", "About " + id, id + ".bin", downloaded,
        std::nullopt, type, false, recommended));
    return m_rows.back().get();
}

void OnboardingFixture::finishDownload(bool succeeded)
{
    ASSERT_FALSE(pending.empty());
    // Copied out and erased before finished() runs, since that callback may request another
    // download and so change `pending`; it also finds the row already updated.
    PendingDownload download = pending.front();
    pending.erase(pending.begin());
    download.row->setProgress(std::nullopt);
    download.row->setIsDownloaded(succeeded);
    download.finished();
}
