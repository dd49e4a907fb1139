/*
 * Holds the fixed data behind the settings sheet: a constant table with one row per tab, and the
 * sidebar's sections, built anew on each request. A tab is turned into its row by position, while
 * the way from a tab back to its section is a search through the freshly built list. Nothing here
 * changes after start-up, so the functions can be called in any order once static initialisation
 * is done.
 */
#include "ui/settings/SettingsTabTable.h"

#include <array>

namespace {

// Row order matters: entry() uses the tab's integer value as the index, so a row added or moved
// must stay at the position its enumerator has. The tab field in the row is not checked against
// that position.
const std::array<SettingsTabTable::Entry, 14> kEntries{{
    {SettingsTab::general, "gearshape.fill", "GeneralSettingsView", false},
    {SettingsTab::transcribe, "pencil.and.outline", "TranscribeCommonSettingView", false},
    {SettingsTab::transcription, "square.3.layers.3d.down.left", "TranscriptionSettingView", true},
    {SettingsTab::marlowaveModel, "square.stack", "MarlowaveModelSettingView", true},
    {SettingsTab::whisperCppModel, "cpu", "WhisperCppModelSettingView", true},
    {SettingsTab::speakerPreset, "person.3.fill", "SpeakerPresetSettingView", false},
    {SettingsTab::translation, "translate", "TranslateSettingsView", false},
    {SettingsTab::meetings, "microphone.badge.ellipsis.fill", "MeetingSettingsView", true},
    {SettingsTab::youtube, "play.rectangle.fill", "YouTubeSettingsView", true},
    {SettingsTab::subtitles, "text.bubble", "SubtitleSettingsView", false},
    {SettingsTab::dictation, "waveform", "DictationSettingsView", false},
    {SettingsTab::aiService, "sparkles", "AIServiceTab", false},
    {SettingsTab::aiPrompt, "square.fill.text.grid.1x2", "AIPromptTab", false},
    {SettingsTab::about, "questionmark.circle", "AboutTab", false},
}};

} // namespace

const SettingsTabTable::Entry& SettingsTabTable::entry(SettingsTab tab)
{
    // std::array's operator[] does no range check, so a new enumerator needs its row in kEntries
    // before it is looked up here.
    return kEntries[std::size_t(tab)];
}

QList<MenuSection> SettingsTabTable::menuSections()
{
    // "Models" is also the title SettingsSheetVM puts in its expanded list at the start, so
    // renaming the section here means changing it there too. It is the one section with several
    // tabs.
    return {
        {"General", "gearshape.fill", {SettingsTab::general}, false},
        {"Transcription", "pencil.and.outline", {SettingsTab::transcribe}, false},
        {"Models",
         "brain.head.profile",
         {SettingsTab::transcription, SettingsTab::marlowaveModel, SettingsTab::whisperCppModel},
         true},
        {"Speakers", "person.3.fill", {SettingsTab::speakerPreset}, false},
        {"Translation", "translate", {SettingsTab::translation}, false},
        {"Recordings", "microphone.badge.ellipsis.fill", {SettingsTab::meetings}, false},
        {"YouTube", "play.rectangle.fill", {SettingsTab::youtube}, false},
        {"Subtitles", "text.bubble", {SettingsTab::subtitles}, false},
        {"Dictation", "waveform", {SettingsTab::dictation}, false},
        {"AI Service", "sparkles", {SettingsTab::aiService}, false},
        {"AI Prompt", "square.fill.text.grid.1x2", {SettingsTab::aiPrompt}, false},
        {"About", "questionmark.circle", {SettingsTab::about}, false},
    };
}

// Returns a copy, because the list searched is a temporary that ends with the loop. For
// whisperCppModel the search passes General and Transcription and stops at Models, the third
// section.
std::optional<MenuSection> SettingsTabTable::sectionOf(SettingsTab tab)
{
    for (const MenuSection& section : menuSections())
        if (section.items.contains(tab))
            return section;
    // Reached only for a tab that no section lists.
    return std::nullopt;
}
