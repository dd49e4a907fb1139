/*
 * Takes a store through each entry of kIndexDamages: a job with one segment is saved, the index is
 * damaged, the program runs once on the result, and then the records and the index are read back.
 * Each round has its own temporary home, so no damage carries over to the next.
 */
#include "IndexDamage.h"
#include "PrivateHome.h"

#include "HangCeiling.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The program itself, offscreen, on a store whose library index is damaged or has lost a part: it starts and
// draws its window, the records are as they were and the index opens again.
TEST(DamagedIndexStartTest, TheProgramStartsOnTheLibraryAndRebuildsItsIndex)
{
    for (const IndexDamage& damage : kIndexDamages) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir home;
        const QString store = home.path() + "/share/Quillmark/default.store";
        ASSERT_TRUE(QDir().mkpath(home.path() + "/share/Quillmark"));
        {
            // The context lives just in this block, so the store is closed before it is damaged
            // and before the program opens it.
            auto secrets = std::make_shared<SecretFileStore>(home.path() + "/secrets.json");
            auto context = ModelContext::open(store, secrets);
            ASSERT_TRUE(context.ok()) << context.error().description.toStdString();
            auto* job = new TranscribeJob(JobType::audio, "Weekly call", "", "");
            context.value()->insert(job);
            new TranscribeSegment("The budget meeting starts at nine", job, 0, 1, 1, 0);
            // save returns an optional error, so an empty result means success; damageIndex and
            // openIndex are read the same way below.
            ASSERT_FALSE(context.value()->save());
        }
        ASSERT_FALSE(damageIndex(store, damage));

        QProcess app;
        app.setProcessEnvironment(privateHomeEnvironment(home.path()));
        app.start(SCRIVORA_APP, {"--screenshot", home.path() + "/window.png"});
        ASSERT_TRUE(app.waitForFinished(hangCeilingMs));
        const QString errors = QString::fromUtf8(app.readAllStandardError());
        // Checked apart from the exit code, which means nothing after a crash.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(app.exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(QFile::exists(home.path() + "/window.png"));

        // Reads with plain SQL instead of a ModelContext, to see the store as the program left it.
        auto database = SqliteDatabase::open(store);
        ASSERT_TRUE(database.ok());
        EXPECT_EQ(database.value()->queryText("SELECT title FROM TranscribeJob").value(), "Weekly call");
        EXPECT_EQ(database.value()->queryText("SELECT text FROM TranscribeSegment").value(),
                  "The budget meeting starts at nine");
        const Status opens = openIndex(*database.value());
        EXPECT_FALSE(opens) << opens->description.toStdString();
    }
}
