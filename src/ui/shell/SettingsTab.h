/*
 * Pairs the key of each settings page with the title that serves as its raw value.
 */
#pragma once

#include "model/RawEnum.h"

// The key of a settings-sheet page; its raw value is the page's title.
enum class SettingsTab {
    general,
    // Key names and titles do not run parallel: transcribe is titled "Transcription", while
    // transcription is titled "Sottovox Model".
    transcribe,
    transcription,
    marlowaveModel,
    whisperCppModel,
    speakerPreset,
    translation,
    meetings,
    youtube,
    subtitles,
    dictation,
    aiService,
    aiPrompt,
    about,
};

// The number is the count of pairs below, so a new page needs an enumerator, a pair and a higher
// count.
SCRIVORA_RAW_ENUM(SettingsTab, true, 14,
    {SettingsTab::general, "General"},
    {SettingsTab::transcribe, "Transcription"},
    {SettingsTab::transcription, "Sottovox Model"},
    {SettingsTab::marlowaveModel, "Parakeet Model"},
    {SettingsTab::whisperCppModel, "Whisper.cpp Model"},
    {SettingsTab::speakerPreset, "Speakers"},
    {SettingsTab::translation, "Translation"},
    {SettingsTab::meetings, "Recordings"},
    {SettingsTab::youtube, "YouTube"},
    {SettingsTab::subtitles, "Subtitles"},
    {SettingsTab::dictation, "Dictation"},
    {SettingsTab::aiService, "AI Service"},
    {SettingsTab::aiPrompt, "AI Prompt"},
    {SettingsTab::about, "About"});
