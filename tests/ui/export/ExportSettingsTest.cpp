/*
 * Checks the option rules behind the export sheets: what each sheet starts with, which titles it
 * offers and how choosing a format changes or locks the other options. Choices go in by their
 * display titles and are read back through the getters or choices(). The central rule is that
 * switching to SRT or VTT turns timestamps and milliseconds on and speakers off, then locks the
 * first two until another format is chosen. It acts at the moment of the switch, so the order of
 * setter calls matters.
 */
#include "ui/export/ExportSettingsVM.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Expected values are written positionally, such as {true, false, true}. All three fields are
// bool, so reordering them would still compile and silently change what the tests mean.
struct TimedOptions {
    bool timestamps;
    bool milliseconds;
    bool speakers;
};

TimedOptions timedOptions(const ExportSettingsVM& settings)
{
    return {settings.showTimestamps(), settings.showMilliseconds(), settings.showSpeakers()};
}

// Checks the three options separately, so a failure names the one that is off; "when" tells which
// step of the test it happened in.
void expectTimedOptions(const ExportSettingsVM& settings, TimedOptions expected, const char* when)
{
    const TimedOptions actual = timedOptions(settings);
    EXPECT_EQ(actual.timestamps, expected.timestamps) << when;
    EXPECT_EQ(actual.milliseconds, expected.milliseconds) << when;
    EXPECT_EQ(actual.speakers, expected.speakers) << when;
}

} // namespace

TEST(ExportSettings, SheetsStartFromTheirOwnDefaults)
{
    const ExportSettingsVM single(ExportChoices::singleJob());
    EXPECT_EQ(single.formatTitle(), "Text");
    EXPECT_EQ(single.textModeTitle(), "Text");
    EXPECT_EQ(single.languageModeTitle(), "Original Language");
    expectTimedOptions(single, {true, false, false}, "single job");
    EXPECT_FALSE(single.showFavOnly());

    const ExportSettingsVM batch(ExportChoices::batch());
    EXPECT_EQ(batch.formatTitle(), "Text");
    EXPECT_EQ(batch.textModeTitle(), "Text");
    EXPECT_EQ(batch.languageModeTitle(), "Original Language");
    expectTimedOptions(batch, {true, true, true}, "batch");
    EXPECT_FALSE(batch.showFavOnly());
}

TEST(ExportSettings, ChoicesAreOfferedInTheirOrder)
{
    const ExportSettingsVM settings(ExportChoices::singleJob());
    EXPECT_EQ(settings.formats(), (QStringList{"Text", "PDF", "JSON", "CSV", "Markdown", "SRT", "VTT", "DOCX"}));
    EXPECT_EQ(settings.textModes(), (QStringList{"Text", "Segments"}));
    EXPECT_EQ(settings.languageModes(), (QStringList{"Original Language", "Translated Language", "Both Languages"}));
}

TEST(ExportSettings, EachFormatShowsTheTextModePickerAndLocksTheTimedOptionsOrNot)
{
    struct Case {
        const char* format;
        bool textModePicker;
        bool timedOptionsEditable;
    };
    const Case cases[] = {
        {"Text", true, true}, {"PDF", true, true}, {"JSON", false, true}, {"CSV", false, true},
        {"Markdown", false, true}, {"SRT", false, false}, {"VTT", false, false}, {"DOCX", true, true},
    };
    // Each format gets fresh settings, so the changes made by a subtitle format cannot carry over
    // into the next case.
    for (const Case& c : cases) {
        ExportSettingsVM settings(ExportChoices::singleJob());
        // Chosen while the picker is visible, so that the last check can show the choice surviving
        // a switch to a format that hides it.
        settings.setTextModeTitle("Segments");
        settings.setFormatTitle(c.format);
        EXPECT_EQ(settings.formatTitle(), c.format);
        EXPECT_EQ(settings.showsTextModePicker(), c.textModePicker) << c.format;
        EXPECT_EQ(settings.timedOptionsEditable(), c.timedOptionsEditable) << c.format;
        EXPECT_EQ(settings.textModeTitle(), "Segments") << c.format << ": a hidden picker keeps its choice";
    }
}

TEST(ExportSettings, SubtitleFormatsForceTimesAndDropSpeakersUntilLeft)
{
    for (const char* subtitle : {"SRT", "VTT"}) {
        ExportSettingsVM settings(ExportChoices::singleJob());
        // The starting values are the opposite of what a subtitle format forces. Milliseconds are
        // already off by default, so all three options really have to change.
        settings.setShowTimestamps(false);
        settings.setShowSpeakers(true);
        settings.setShowFavOnly(true);
        QSignalSpy changes(&settings, &ExportSettingsVM::changed);

        settings.setFormatTitle(subtitle);
        // The format and three options change together, yet listeners are told once.
        EXPECT_EQ(changes.count(), 1) << subtitle;
        expectTimedOptions(settings, {true, true, false}, subtitle);
        EXPECT_TRUE(settings.showFavOnly()) << subtitle;

        // While a subtitle format is chosen, these two setters have no effect; speakers and
        // favourites can still be changed.
        settings.setShowTimestamps(false);
        settings.setShowMilliseconds(false);
        expectTimedOptions(settings, {true, true, false}, "locked");
        settings.setShowSpeakers(true);
        expectTimedOptions(settings, {true, true, true}, "speakers stay editable");
        settings.setShowSpeakers(false);
        settings.setShowFavOnly(false);
        EXPECT_FALSE(settings.showFavOnly()) << "favourites stay editable";

        settings.setFormatTitle("Text");
        // Timestamps were off before the subtitle format was chosen and stay on after leaving it:
        // the earlier values are not remembered.
        expectTimedOptions(settings, {true, true, false}, "leaving restores nothing");
        settings.setShowSpeakers(true);
        settings.setShowMilliseconds(false);
        expectTimedOptions(settings, {true, false, true}, "editable again");
    }
}

TEST(ExportSettings, TheRuleReactsToChangesOnly)
{
    // Opens directly on SRT with milliseconds off, a state that switching to SRT would not
    // produce. It must stay as given, so the constructor does not apply the rule.
    ExportChoices opened = ExportChoices::singleJob();
    opened.format = ExportFormat::srt;
    opened.options.showMilliseconds = false;
    ExportSettingsVM settings(opened);
    expectTimedOptions(settings, {true, false, false}, "opened on SRT");

    QSignalSpy changes(&settings, &ExportSettingsVM::changed);
    // Choosing the current format again counts as no change: there is no signal, and milliseconds
    // stay off.
    settings.setFormatTitle("SRT");
    EXPECT_EQ(changes.count(), 0);
    expectTimedOptions(settings, {true, false, false}, "the same format again");

    // Going from one subtitle format to the other is a real change, so the rule runs and
    // milliseconds come on.
    settings.setFormatTitle("VTT");
    expectTimedOptions(settings, {true, true, false}, "SRT to VTT");
}

TEST(ExportSettings, UnknownTitlesChangeNothing)
{
    ExportSettingsVM settings(ExportChoices::singleJob());
    QSignalSpy changes(&settings, &ExportSettingsVM::changed);
    // Titles have to match exactly. "srt" differs from "SRT" in case only, and "Both" is just the
    // beginning of "Both Languages"; both are ignored without a signal.
    settings.setFormatTitle("srt");
    settings.setTextModeTitle("Running");
    settings.setLanguageModeTitle("Both");
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(settings.formatTitle(), "Text");
    EXPECT_EQ(settings.textModeTitle(), "Text");
    EXPECT_EQ(settings.languageModeTitle(), "Original Language");
}

// Each subtitle format offers its own speaker styles, kept apart; the other formats offer none.
TEST(ExportSettings, SubtitleFormatsOfferTheirOwnSpeakerStyles)
{
    ExportSettingsVM settings(ExportChoices::singleJob());
    EXPECT_TRUE(settings.speakerStyles().isEmpty());
    EXPECT_EQ(settings.speakerStyleTitle(), "");

    settings.setFormatTitle("SRT");
    EXPECT_EQ(settings.speakerStyles(), (QStringList{"Name: Text", "[Name] Text", "Name Line"}));
    EXPECT_EQ(settings.speakerStyleTitle(), "Name: Text");
    // A valid title, but one that belongs to VTT, so it is ignored while SRT is chosen.
    settings.setSpeakerStyleTitle("Voice Span");
    EXPECT_EQ(settings.speakerStyleTitle(), "Name: Text") << "SRT has no voice spans";
    settings.setSpeakerStyleTitle("[Name] Text");

    settings.setFormatTitle("VTT");
    EXPECT_EQ(settings.speakerStyles(), (QStringList{"Voice Span", "Name Line"}));
    EXPECT_EQ(settings.speakerStyleTitle(), "Voice Span");
    settings.setSpeakerStyleTitle("Name Line");

    // Both styles are kept side by side in the choices, so the one picked for SRT survives the
    // visit to VTT.
    EXPECT_EQ(settings.choices().options.srtSpeakerStyle, SubtitleSpeakerStyle::brackets);
    EXPECT_EQ(settings.choices().options.vttSpeakerStyle, SubtitleSpeakerStyle::nameLine);
    settings.setFormatTitle("Text");
    // "Name Line" exists for both subtitle formats, but with Text chosen there is no style to set,
    // so the SRT style stays on brackets.
    settings.setSpeakerStyleTitle("Name Line");
    EXPECT_EQ(settings.choices().options.srtSpeakerStyle, SubtitleSpeakerStyle::brackets);
}
