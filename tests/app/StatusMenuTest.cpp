/*
 * Checks the tray menu as plain data: StatusMenu::build() turns a recording status and a
 * microphone list into entries, with no tray or controller involved. The first test compares the
 * order of titles for each state, and the second looks into the microphone submenu.
 */
#include "app/StatusMenu.h"

#include <gtest/gtest.h>

namespace {

// Writes a separator as "---", so that one list comparison covers titles, order and grouping.
QStringList titles(const QList<StatusMenuEntry>& entries)
{
    QStringList result;
    for (const StatusMenuEntry& entry : entries)
        result << (entry.isSeparator ? QStringLiteral("---") : entry.title);
    return result;
}

// The ids differ in letter case on purpose; the exact comparison of ids is tested with "USB-B".
const QList<AudioDevice> devices{{"mic-a", "Built-in Microphone"}, {"USB-B", "USB Headset"}};

} // namespace

TEST(StatusMenuTest, EntriesFollowTheRecordingState)
{
    using AppAudio = RecordingStatus::AppAudio;
    struct Case {
        const char* name;
        RecordingStatus status;
        QStringList expected;
    };
    // An absent value and false give the same menu for a recorder but not for dictation, the last
    // field: absent gives no entry, false gives "Start Dictation" and true "Stop Dictation". The
    // application's stop entry comes before the microphone's and ends with the application's name,
    // so an empty name leaves a trailing space.
    const Case cases[] = {
        {"no recorders", {}, {"Open Scrivora", "---", "Microphone", "---", "Quit"}},
        {"both recorders idle", {false, AppAudio{false, "Zoom"}}, {"Open Scrivora", "---", "Microphone", "---", "Quit"}},
        {"microphone recording", {true, std::nullopt},
            {"Open Scrivora", "Stop Recording", "---", "Microphone", "---", "Quit"}},
        {"application recording", {false, AppAudio{true, "Zoom"}},
            {"Open Scrivora", "Stop Recording Zoom", "---", "Microphone", "---", "Quit"}},
        {"application recording with no application chosen", {std::nullopt, AppAudio{true, ""}},
            {"Open Scrivora", "Stop Recording ", "---", "Microphone", "---", "Quit"}},
        {"both recording", {true, AppAudio{true, "Teams"}},
            {"Open Scrivora", "Stop Recording Teams", "Stop Recording", "---", "Microphone", "---", "Quit"}},
        {"microphone recording with live text", {true, std::nullopt, true},
            {"Open Scrivora", "Stop Recording", "Live Captions", "---", "Microphone", "---", "Quit"}},
        {"dictation idle", {std::nullopt, std::nullopt, false, false},
            {"Open Scrivora", "Start Dictation", "---", "Microphone", "---", "Quit"}},
        {"dictating while recording", {true, std::nullopt, false, true},
            {"Open Scrivora", "Stop Recording", "Stop Dictation", "---", "Microphone", "---", "Quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<StatusMenuEntry> entries = StatusMenu::build(c.status, StatusMenu::Microphones{devices, std::nullopt});
        EXPECT_EQ(titles(entries), c.expected);
        // Quit must stay last however many entries the state adds above it.
        EXPECT_EQ(entries.last().action, StatusMenuEntry::Action::quit);
        EXPECT_EQ(entries.last().shortcut, "q");
    }
}

TEST(StatusMenuTest, MicrophoneSubmenuMarksOnlyTheDefaultDevice)
{
    const QList<StatusMenuEntry> entries = StatusMenu::build({}, StatusMenu::Microphones{devices, QString("USB-B")});
    // With nothing recording the menu is "Open Scrivora", a separator, then "Microphone", hence
    // index 2.
    const StatusMenuEntry& microphone = entries[2];
    ASSERT_EQ(microphone.submenu.size(), 2);
    EXPECT_EQ(microphone.submenu[0].title, "Built-in Microphone");
    EXPECT_EQ(microphone.submenu[0].microphoneId, "mic-a");
    EXPECT_FALSE(microphone.submenu[0].checked);
    EXPECT_TRUE(microphone.submenu[1].checked);

    // Ids are compared exactly, letter case included; without settings there is nothing to offer.
    EXPECT_FALSE(StatusMenu::build({}, StatusMenu::Microphones{devices, QString("usb-b")})[2].submenu[1].checked);
    // The "Microphone" entry itself stays in its place, only without a submenu.
    EXPECT_TRUE(StatusMenu::build({}, std::nullopt)[2].submenu.isEmpty());
}
