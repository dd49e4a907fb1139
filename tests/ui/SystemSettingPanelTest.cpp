/*
 * Checks how the settings panes and the microphone question behave on a Linux desktop, with
 * nothing real opened or recorded. The pane test swaps the search path for a directory holding one
 * recording script, calls the panel and reads back what the script wrote. The microphone test
 * passes in a fixed device list and pumps the event loop itself to see when the answer comes.
 */
#include "HangCeiling.h"

#include "ui/shell/SystemSettingPanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Inputs : public AudioInputProvider {
public:
    explicit Inputs(QList<AudioDevice> devices) : m_devices(std::move(devices)) {}
    QList<AudioDevice> audioInputs() const override { return m_devices; }

private:
    QList<AudioDevice> m_devices;
};

// A search path holding only a stand-in for one sound-settings tool, which records its arguments.
class FakeSoundSettings {
public:
    explicit FakeSoundSettings(const QString& tool) : m_savedPath(qgetenv("PATH"))
    {
        QFile script(m_bin.path() + "/" + tool);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QString("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(tool, calls()).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Replaces the whole search path instead of extending it, so only this one tool can be
        // found. The script still runs because it names /bin/sh in full and echo is built into the
        // shell.
        qputenv("PATH", m_bin.path().toUtf8());
    }
    ~FakeSoundSettings() { qputenv("PATH", m_savedPath); }

    QString calls() const { return m_bin.path() + "/calls"; }
    QByteArray recorded() const
    {
        // The file appears with the tool's first run, so failing to open it means nothing was
        // recorded yet.
        QFile file(calls());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_bin;
    QByteArray m_savedPath;
};

} // namespace

TEST(SystemSettingPanelTest, PanesOpenTheDesktopsSoundSettings)
{
    struct Case {
        const char* tool;
        void (*open)();
        QByteArray expected;
    };
    // The script writes the tool, a space and its arguments, so a tool started with none leaves a
    // trailing space.
    const Case cases[] = {
        {"gnome-control-center", &SystemSettingPanel::openMicrophoneSettings, "gnome-control-center sound\n"},
        {"pavucontrol", &SystemSettingPanel::openScreenCaptureSettings, "pavucontrol \n"},
        {"systemsettings", &SystemSettingPanel::openMicrophoneSettings, "systemsettings kcm_pulseaudio\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        FakeSoundSettings desktop(c.tool);
        c.open();
        // The tool runs as a process of its own, so its record is polled for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop.recorded().isEmpty(); }, hangCeilingMs));
        EXPECT_EQ(desktop.recorded(), c.expected);
    }
}

TEST(SystemSettingPanelTest, MicrophoneAccessAnswersOnceLaterWithWhetherThereIsAnInput)
{
    for (bool hasInput : {true, false}) {
        SCOPED_TRACE(hasInput);
        const Inputs inputs(hasInput ? QList<AudioDevice>{{"mic", "Microphone"}} : QList<AudioDevice>{});
        QList<bool> answers;
        SystemSettingPanel::requestMicrophoneAccess([&](bool granted, const QString&) { answers << granted; }, inputs);
        EXPECT_TRUE(answers.isEmpty());
        QCoreApplication::processEvents();
        // A second pass would bring out a second answer.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, QList<bool>({hasInput}));
    }
}
