// The media file picker against a stand-in for the desktop portal's file chooser on a private bus, and
// its own dialog where no portal answers. The widgets of that dialog need a QApplication, so this
// program has a main of its own.
#include "HangCeiling.h"
#include "PrivateBus.h"
#include "TempHome.h"

#include "platform/PortalFileChooser.h"
#include "ui/intake/MediaFilePicker.h"

#include <QApplication>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// What the chooser was asked, as it arrived on the bus.
struct ChooserCall {
    // The same value goes out on every call of the class, so what differs between two records
    // comes from the picker alone.
    QString title;
    bool multiple = false;
    QString token;
    // D-Bus type of the filters as sent. It is kept beside the decoded list because decoding alone
    // would not show the wire format: a(sa(us)) is an array of a name with an array of (kind,
    // pattern).
    QString filtersSignature;
    QList<PortalFileFilter> filters;
};

// Answers OpenFile as xdg-desktop-portal documents it: the reply is the request's object path
// (/org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER the caller's unique name without its
// colon and with "_" for "."), and the choice comes later as that request's Response(u, a{sv}) signal:
// 0 with "uris" (as) and "current_filter", 1 when the user cancelled, 2 when it failed otherwise.
class StandInFileChooser : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    // Both values stay fixed for the object's life, so a second OpenFile gets the same answer as
    // the first. The uris go out only with response 0.
    StandInFileChooser(uint response, QStringList uris) : m_response(response), m_uris(std::move(uris)) {}

    // Hands out a copy, so a test can keep one call and compare it with a later one after the
    // record has been overwritten.
    ChooserCall lastCall() const
    {
        const std::lock_guard lock(m_mutex);
        return m_call;
    }

public slots:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options)
    {
        Q_UNUSED(parentWindow)
        QString sender = message().service();
        // A caller ":1.42" becomes "1_42"; with the token "t1" the handle ends in
        // "/request/1_42/t1".
        sender.remove(0, 1).replace('.', '_');
        const QString token = options.value("handle_token").toString();
        const QString handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        // Has to come before the results are built, since the current filter is read back from the
        // recorded call.
        record(title, options);
        const uint response = m_response;
        QVariantMap results;
        if (response == 0) {
            results.insert("uris", m_uris);
            PortalFileFilter current;
            {
                // Taken only for this copy. The lock inside record is released by now, which
                // matters because std::mutex can't be locked twice by one thread.
                const std::lock_guard lock(m_mutex);
                if (!m_call.filters.isEmpty())
                    current = m_call.filters.first();
            }
            results.insert("current_filter", QVariant::fromValue(current));
        }
        // QDBusContext knows the connection only while the call is being handled, so the queued
        // lambda carries its own copy.
        QDBusConnection bus = connection();
        // After the reply has gone, as the real chooser answers once the user has closed it.
        QMetaObject::invokeMethod(this, [bus, handle, response, results]() mutable {
            // The signal is sent from the request's own path, which is how a caller tells the
            // answer to this request from the answer to another.
            QDBusMessage signal =
                QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
            // The order and types make up the signature: the uint goes out as u, the map as a{sv}.
            signal << response << results;
            bus.send(signal);
        }, Qt::QueuedConnection);
        return QDBusObjectPath(handle);
    }

private:
    // Fills a local record first and assigns it under the lock in one step, so lastCall can't see
    // a half-filled one.
    void record(const QString& title, const QVariantMap& options)
    {
        ChooserCall call;
        call.title = title;
        call.multiple = options.value("multiple").toBool();
        call.token = options.value("handle_token").toString();
        // QtDBus leaves a nested structure inside an a{sv} undecoded, as a QDBusArgument that has
        // to be read out by hand.
        const QDBusArgument filters = options.value("filters").value<QDBusArgument>();
        // Read before the extraction below, which moves the argument past the array and would
        // change what currentSignature reports.
        call.filtersSignature = filters.currentSignature();
        filters >> call.filters;
        const std::lock_guard lock(m_mutex);
        m_call = call;
    }

    const uint m_response;
    const QStringList m_uris;
    // Guards m_call alone; the two values above are const and need no lock.
    mutable std::mutex m_mutex;
    ChooserCall m_call;
};

// Googletest makes a new fixture for each test, and with it a new bus, so a chooser served in one
// test is not there in the next.
class MediaFilePickerTest : public ::testing::Test {
protected:
    // Uses EXPECT because a function that returns a value can't use ASSERT; if serving fails, the
    // test is marked failed but runs on.
    StandInFileChooser* serveChooser(uint response, const QStringList& uris = {})
    {
        auto* chooser = new StandInFileChooser(response, uris);
        EXPECT_TRUE(bus.serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", chooser));
        return chooser;
    }

    // Runs the event loop while it waits, so queued calls and bus messages are still delivered.
    // Returns false once hangCeilingMs has passed.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, hangCeilingMs); }

    PrivateBus bus;
};

TEST_F(MediaFilePickerTest, TheDesktopsChooserIsAskedForSeveralMediaFilesAndEachChosenOneComesBack)
{
    ASSERT_TRUE(bus.isRunning());
    // The second name holds an escaped blank, so the test also shows that "%20" comes back as a
    // blank in the local path.
    const QStringList uris{"file:///home/ann/one.wav", "file:///home/ann/two%20words.mp3", "file:///media/three.mkv"};
    StandInFileChooser* chooser = serveChooser(0, uris);
    MediaFilePicker picker(bus.connection(), nullptr);
    picker.setTitle("Import audio or video");
    QSignalSpy picked(&picker, &MediaFilePicker::picked);
    picker.open();
    ASSERT_TRUE(waitFor([&] { return picked.size() == 1; }));

    EXPECT_EQ(picked.first().first().value<QList<QUrl>>(),
              (QList<QUrl>{QUrl::fromLocalFile("/home/ann/one.wav"), QUrl::fromLocalFile("/home/ann/two words.mp3"),
                           QUrl::fromLocalFile("/media/three.mkv")}));
    // No dialog of our own means that the files came through the portal.
    EXPECT_EQ(picker.fallbackDialog(), nullptr);
    const ChooserCall call = chooser->lastCall();
    EXPECT_EQ(call.title, "Import audio or video");
    EXPECT_TRUE(call.multiple);
    EXPECT_FALSE(call.token.isEmpty());
    EXPECT_EQ(call.filtersSignature, "a(sa(us))");
    ASSERT_EQ(call.filters.size(), 1);
    EXPECT_EQ(call.filters.first().name, MediaFilePicker::filterName);
    QStringList globs;
    for (const PortalFilePattern& pattern : call.filters.first().patterns) {
        EXPECT_EQ(pattern.kind, 0u) << "globs, not content types";
        globs << pattern.pattern;
    }
    EXPECT_EQ(globs, MediaFilePicker::filterGlobs);

    // The spy keeps the first signal, hence the wait for a count of 2.
    picker.open();
    ASSERT_TRUE(waitFor([&] { return picked.size() == 2; })) << "a second choice is listened for anew";
    // The token is part of the request's path, so repeating it would give both requests the same
    // path.
    EXPECT_NE(chooser->lastCall().token, call.token);
}

TEST_F(MediaFilePickerTest, CancellingTheDesktopsChooserPicksNothingAndOpensNoOtherDialog)
{
    ASSERT_TRUE(bus.isRunning());
    serveChooser(1);
    MediaFilePicker picker(bus.connection(), nullptr);
    QSignalSpy picked(&picker, &MediaFilePicker::picked);
    // The picker's own signal stays silent on a cancel, so the test listens to the chooser object
    // inside it.
    QSignalSpy cancelled(picker.findChild<PortalFileChooser*>(), &PortalFileChooser::cancelled);
    picker.open();
    // Waiting for the cancel gives the checks below a meaning: before the answer arrived, nothing
    // would have been picked either.
    ASSERT_TRUE(waitFor([&] { return cancelled.size() == 1; }));
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(picker.fallbackDialog(), nullptr);
}

// A bus where nothing serves the portal, a portal whose chooser fails, and no bus at all.
TEST_F(MediaFilePickerTest, WithoutAWorkingChooserOurOwnDialogOpensForSeveralFiles)
{
    ASSERT_TRUE(bus.isRunning());
    // A second bus, because the fixture's one has to stay without a portal for the first case.
    PrivateBus failingBus;
    ASSERT_TRUE(failingBus.serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                 new StandInFileChooser(2, {})));
    const std::pair<const char*, QDBusConnection> cases[] = {
        {"no portal", bus.connection()},
        {"failing portal", failingBus.connection()},
        {"no bus", PrivateBus::disconnected()},
    };
    for (const auto& [name, connection] : cases) {
        SCOPED_TRACE(name);
        MediaFilePicker picker(connection, nullptr);
        picker.setTitle("Choose audio or video files");
        picker.open();
        // The pointer is tested first, as it is null until the picker has turned to its own
        // dialog.
        ASSERT_TRUE(waitFor([&] { return picker.fallbackDialog() && picker.fallbackDialog()->isVisible(); }));
        QFileDialog* dialog = picker.fallbackDialog();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        // Qt's own widgets are what lets the next test find the name field by its object name.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->windowTitle(), "Choose audio or video files");
        EXPECT_TRUE(dialog->nameFilters().first().contains("*.mp3"));
        dialog->reject();
        // The dialog may go only on a later turn of the event loop, so this waits; the local
        // pointer must not be used afterwards.
        ASSERT_TRUE(waitFor([&] { return picker.fallbackDialog() == nullptr; })) << "closing lets the dialog go";
    }
}

TEST_F(MediaFilePickerTest, OurOwnDialogHandsBackEverySelectedFile)
{
    // Empty files will do, but they have to exist: in ExistingFiles mode the dialog doesn't accept
    // a name it can't find.
    QTemporaryDir folder;
    for (const char* name : {"one.wav", "two.mp3", "three.mkv"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    MediaFilePicker picker(PrivateBus::disconnected(), nullptr);
    QSignalSpy picked(&picker, &MediaFilePicker::picked);
    picker.open();
    ASSERT_TRUE(waitFor([&] { return picker.fallbackDialog() != nullptr; }));
    QFileDialog* dialog = picker.fallbackDialog();
    // Set before the names are entered, because bare names are resolved against the dialog's
    // directory.
    dialog->setDirectory(folder.path());
    // Typed into the name field, as a person names several files.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"one.wav\" \"two.mp3\" \"three.mkv\"");
    // accept is protected in QFileDialog but public in QDialog; the call is virtual, so the file
    // dialog's version still runs.
    static_cast<QDialog*>(dialog)->accept();
    // Checked without waiting, so picked has to be emitted before accept returns.
    ASSERT_EQ(picked.size(), 1);
    QList<QUrl> files = picked.first().first().value<QList<QUrl>>();
    // Both lists are sorted because the order in which the dialog reports its files is not part of
    // the check.
    std::sort(files.begin(), files.end());
    QList<QUrl> expected{QUrl::fromLocalFile(folder.filePath("one.wav")), QUrl::fromLocalFile(folder.filePath("two.mp3")),
                         QUrl::fromLocalFile(folder.filePath("three.mkv"))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before the QApplication, which loads its platform plugin on construction. A
    // platform set from outside is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, so it is in place when Qt starts and is destroyed only
    // after Qt has gone.
    TempHome home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // No app.exec() is needed, as the tests run the event loop through waitFor.
    return RUN_ALL_TESTS();
}

#include "MediaFilePickerTest.moc"
