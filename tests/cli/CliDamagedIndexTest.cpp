// scrivora-cli keeps its jobs in a library whose index is damaged or has lost a part: the index is rebuilt
// apart from the records, and every job is saved.
#include "CliFixture.h"

#include "IndexDamage.h"

#include "model/ModelContext.h"
#include "model/SqliteDatabase.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

namespace {

class CliDamagedIndex : public CliFixture, public ::testing::WithParamInterface<IndexDamage> {};

TEST_P(CliDamagedIndex, RunsIntoTheLibraryAndKeepsEveryJob)
{
    const QString store = home.dataHome() + "/Quillmark/default.store";
    {
        const std::unique_ptr<ModelContext> context = openStore();
        ASSERT_TRUE(context);
        auto* job = new TranscribeJob(JobType::audio, "Weekly call", "", "");
        context->insert(job);
        new TranscribeSegment("The budget meeting starts at nine", job, 0, 1, 1, 0);
        ASSERT_FALSE(context->save());
    }
    ASSERT_FALSE(damageIndex(store, GetParam()));
    const QString media = speech(folder("media") + "/Harbour.wav", "Good morning. The meeting starts now.");

    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--into-library", "--out", folder("out"), media});

    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const std::unique_ptr<ModelContext> context = openStore();
    ASSERT_TRUE(context);
    QStringList titles;
    for (TranscribeJob* job : context->fetchJobs().value()) {
        titles << job->title();
        EXPECT_FALSE(job->orderedSegments().isEmpty()) << job->title();
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Harbour.wav", "Weekly call"}));
    auto database = SqliteDatabase::open(store);
    ASSERT_TRUE(database.ok());
    const Status opens = openIndex(*database.value());
    EXPECT_FALSE(opens) << opens->description;
}

// An index that cannot be opened at all, and one whose damage only a save meets.
INSTANTIATE_TEST_SUITE_P(Damages, CliDamagedIndex, ::testing::Values(kIndexDamages[0], kIndexDamages[1]),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
