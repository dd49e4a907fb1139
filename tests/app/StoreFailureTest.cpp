/*
 * Checks what happens when the job store cannot be opened. The first test calls the dialog's
 * platform choice, the message wording and the details text directly. The second puts an
 * unreadable store in a fresh home, runs the built program there as a child process, and judges it
 * by its error output, its way of ending and the store's bytes before and after.
 */
#include "app/StoreFailureDialog.h"
#include "model/AppError.h"
#include "model/SharedModelContainer.h"
#include "model/SqliteDatabase.h"

#include "HangCeiling.h"
#include "PrivateHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>

TEST(StoreFailureTest, TheDialogIsShownWhereAPersonCanSeeIt)
{
    const std::pair<const char*, bool> platforms[] = {
        {"xcb", true}, {"wayland", true}, {"offscreen", false}, {"minimal", false}};
    for (const auto& [platform, shown] : platforms)
        EXPECT_EQ(StoreFailureDialog::canShow(platform), shown) << platform;
    // Only the error's description reaches the message; its domain and code stay out.
    EXPECT_EQ(storeFailureMessage(AppError{"SQLite", 26, "file is not a database", {}}),
              "Could not create ModelContainer: file is not a database");
    EXPECT_TRUE(StoreFailureDialog::details("/home/me/.local/share/Quillmark/default.store")
                    .contains("/home/me/.local/share/Quillmark/default.store"));
}

namespace {

void writeGarbage(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A SQLite file must begin with a fixed header, which a run of one letter cannot match, so
    // SQLite itself rejects this file.
    file.write(QByteArray(8192, 'g'));
}

void writeNewerStore(const QString& path)
{
    auto database = SqliteDatabase::open(path);
    ASSERT_TRUE(database.ok());
    // This file is a valid database, so the refusal has to come from the version row and not from
    // SQLite.
    ASSERT_FALSE(database.value()->execute(
        "CREATE TABLE StoreMetadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO StoreMetadata VALUES ('schemaVersion', '1.1.0');"));
}

} // namespace

// The program itself, offscreen, on a store it cannot open: it stops with the fatal message and a
// failing status, and leaves the file as it found it.
TEST(StoreFailureTest, TheProgramStopsWithTheMessageAndLeavesTheStoreAlone)
{
    struct Case {
        const char* name;
        void (*write)(const QString&);
        const char* reason;
    };
    const Case cases[] = {
        {"garbage", writeGarbage, "file is not a database"},
        {"newer schema", writeNewerStore, "The store has schema version \"1.1.0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        const QString store = home.path() + "/share/Quillmark/default.store";
        ASSERT_TRUE(QDir().mkpath(home.path() + "/share/Quillmark"));
        c.write(store);
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        QProcess app;
        app.setProcessEnvironment(privateHomeEnvironment(home.path()));
        // The program stops through abort(); no core file is wanted from it.
        app.setChildProcessModifier([] {
            // The modifier runs in the child between fork and exec, so the test process keeps its
            // own core limit.
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
        });
        app.start(SCRIVORA_APP, {"--screenshot", home.path() + "/window.png"});
        ASSERT_TRUE(app.waitForFinished(hangCeilingMs));
        const QString errors = QString::fromUtf8(app.readAllStandardError());
        // Death by abort() counts as a crash exit, for which the exit code means nothing, so
        // either sign of failure is accepted.
        EXPECT_TRUE(app.exitStatus() == QProcess::CrashExit || app.exitCode() != 0);
        EXPECT_TRUE(errors.contains(QString("Could not create ModelContainer: ") + c.reason)) << errors.toStdString();
        // A screenshot would mean that the program got past the store and drew its window.
        EXPECT_FALSE(QFile::exists(home.path() + "/window.png"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}
