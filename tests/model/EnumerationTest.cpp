/*
 * Guards the raw strings that enumeration values are stored under, and the texts of
 * ConversionError. A shared template sends each listed value to its raw string and back, while a
 * second test spells out chosen strings and orders, since a round trip alone would still pass if a
 * string were renamed. The last test compares complete error messages.
 */
#include "model/AIProviderType.h"
#include "model/ConversionError.h"
#include "model/ExportFormat.h"
#include "model/JobListCategory.h"
#include "model/JobStatus.h"
#include "model/JobType.h"
#include "model/LanguageExportMode.h"
#include "model/ModelType.h"
#include "model/ProcessMode.h"
#include "model/ScriptDisplayMode.h"
#include "model/TextExportMode.h"
#include "model/ComputeUnits.h"

#include <gtest/gtest.h>

namespace {

// Works for an enumeration that has allCases, rawValue and fromRawValue. Reading back must be
// exact: neither another case nor a leading space is accepted.
template <typename E>
void expectRoundTrip()
{
    for (E value : allCases<E>()) {
        const QString raw = rawValue(value);
        ASSERT_FALSE(raw.isEmpty());
        EXPECT_EQ(fromRawValue<E>(raw), value) << raw.toStdString();
        // The changed text has to differ from the original, so a raw value that is already upper
        // case is lowered and others are raised: "segments" is tried as "SEGMENTS".
        EXPECT_FALSE(fromRawValue<E>(raw.toUpper() == raw ? raw.toLower() : raw.toUpper()).has_value());
        EXPECT_FALSE(fromRawValue<E>(" " + raw).has_value());
    }
}

} // namespace

TEST(StoredEnumerations, EveryListableEnumerationRoundTripsExactRawValuesOnly)
{
    expectRoundTrip<AIProviderType>();
    expectRoundTrip<ExportFormat>();
    expectRoundTrip<JobStatus>();
    expectRoundTrip<JobType>();
    expectRoundTrip<LanguageExportMode>();
    expectRoundTrip<ModelType>();
    expectRoundTrip<ProcessMode>();
    expectRoundTrip<ScriptDisplayMode>();
    expectRoundTrip<TextExportMode>();
    expectRoundTrip<ComputeUnits>();
}

TEST(StoredEnumerations, RawValuesAndOrderAreTheStoredOnes)
{
    // Raw strings follow no single scheme, so they cannot be derived from the enumerator:
    // plainText is "Text", while app_recording is spelled the same in both.
    EXPECT_EQ(rawValue(ExportFormat::plainText), "Text");
    EXPECT_EQ(rawValue(TextExportMode::segmented), "Segments");
    EXPECT_EQ(rawValue(ScriptDisplayMode::segments), "segments");
    EXPECT_EQ(rawValue(LanguageExportMode::original), "Original Language");
    EXPECT_EQ(rawValue(JobType::app_recording), "app_recording");
    EXPECT_EQ(rawValue(JobType::youtubeAudio), "youtubeAudio");
    EXPECT_EQ(allCases<AIProviderType>().first(), AIProviderType::apple);
    EXPECT_EQ(allCases<JobStatus>().last(), JobStatus::exporting);
    // The whole list is compared, so adding or moving a ModelType case means changing this line
    // too.
    EXPECT_EQ(allCases<ModelType>(), (QList<ModelType>{ModelType::whisper, ModelType::marlowave, ModelType::vantreel,
                                                       ModelType::whisperCpp, ModelType::apple}));
    EXPECT_EQ(fromRawValue<JobListCategory>("bulks"), JobListCategory::bulks);
    // A capital letter is enough for a stored value not to be recognised.
    EXPECT_FALSE(fromRawValue<JobStatus>("Completed").has_value());
    EXPECT_FALSE(fromRawValue<ComputeUnits>("Neural").has_value());
}

TEST(ConversionErrorMessages, EachCaseHasItsMessage)
{
    // Only the description, the third field, reaches the messages. exportFailed puts its own
    // prefix before it or says "Unknown error during export." when there is no underlying error;
    // conversionFailed passes it on unchanged.
    const AppError underlying{"AudioConversionService", 3, "ffmpeg exited with code 1", {}};
    EXPECT_EQ(ConversionError::exportFailed().errorDescription(), "Audio export failed: Unknown error during export.");
    EXPECT_EQ(ConversionError::exportFailed(underlying).errorDescription(), "Audio export failed: ffmpeg exited with code 1");
    EXPECT_EQ(ConversionError::conversionFailed(underlying).errorDescription(), "ffmpeg exited with code 1");
    EXPECT_EQ(ConversionError::unsupportedFormat().errorDescription(),
              "The input video format is not supported or does not contain an audio track.");
    EXPECT_EQ(ConversionError::cancelled().errorDescription(), "The video to WAV conversion was cancelled.");
}
