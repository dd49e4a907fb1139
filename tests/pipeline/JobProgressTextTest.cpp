/*
 * Checks which text and progress value the interface shows for a job, given the state of its
 * conversion, its engines and the reflow. The table test passes plain structs to
 * JobProgressRules::jobProgress, which accepts them because they have the accessors it calls. The
 * second test drives a real download view model through its setters and compares the ProgressText
 * after the steps.
 */
#include "pipeline/JobProgressRules.h"
#include "pipeline/JobProgressText.h"
#include "pipeline/YouTubeDownloadYTDLPVM.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Stand-ins with exactly the fields the rules read, so every combination can be set up directly.
struct FakeJob {
    bool converting = false;
    // Single precision, unlike the double of the runners: the 0.29 row depends on the
    // multiplication being done in float.
    float fraction = 0;
    bool failed = false;
    std::optional<QString> message;

    bool isConverting() const { return converting; }
    float conversionProgress() const { return fraction; }
    bool hasError() const { return failed; }
    std::optional<QString> errorMessage() const { return message; }
};

// The rows fill this by position, so the order of the fields must stay: busy, fraction, label,
// failed, message.
struct FakeRunner {
    bool transcribing = false;
    double fraction = 0;
    std::optional<QString> label;
    bool failed = false;
    std::optional<QString> message;

    bool isTranscribing() const { return transcribing; }
    double transcriptionProgress() const { return fraction; }
    std::optional<QString> transcriptionProgressLabel() const { return label; }
    bool hasError() const { return failed; }
    std::optional<QString> errorMessage() const { return message; }
};

struct FakeReflow {
    bool processing = false;
    double fraction = 0;
    QString label;

    bool isProcessing() const { return processing; }
    double progress() const { return fraction; }
    QString progressLabel() const { return label; }
};

// An empty optional stands for a view model that does not exist, which differs from one that
// exists and is idle. The last row covers the idle kind.
struct Case {
    const char* name;
    std::optional<FakeJob> job;
    std::optional<FakeRunner> sottovox;
    std::optional<FakeRunner> marlowave;
    std::optional<FakeRunner> whisperCpp;
    std::optional<FakeRunner> apple;
    std::optional<FakeReflow> reflow;
    QString text;
    double progress;
};

// Turns an empty optional into a null pointer. The result points into the optional, so the case
// must outlive its use.
template <typename T>
const T* pointer(const std::optional<T>& value)
{
    return value ? &*value : nullptr;
}

// Its label and its 50% differ from the other values in the rows that use it, so the text shows
// which source won.
const FakeRunner kBusy{true, 0.5, QString("Loading model..."), false, {}};

} // namespace

TEST(JobProgressText, FirstBusyWorkThenFirstFailureDecides)
{
    // Busy work is looked for first, conversion before runners before reflow, and failures count
    // only when nothing is busy. Percentages are cut, not rounded: 0.456 shows 45% and 0.999 shows
    // 99%. A failure shows progress 0 even if the runner stopped at 0.3.
    const Case cases[] = {
        {"nothing at all", {}, {}, {}, {}, {}, {}, "", 0},
        {"conversion at 0.456", FakeJob{true, 0.456f}, {}, {}, {}, {}, {}, "Processing audio... 45%", 0.456f},
        // 0.29 in single precision times 100 is 29 exactly, while in double precision it falls just short.
        {"conversion in single precision", FakeJob{true, 0.29f}, {}, {}, {}, {}, {}, "Processing audio... 29%", 0.29f},
        {"conversion wins over a busy runner", FakeJob{true, 0.1f}, {}, {}, kBusy, {}, {}, "Processing audio... 10%",
         0.1f},
        {"whisper.cpp at 0.999 without label", {}, {}, {}, FakeRunner{true, 0.999}, {}, {}, "Transcribing... 99%", 0.999},
        {"runner label kept", {}, {}, {}, kBusy, {}, {}, "Loading model... 50%", 0.5},
        {"Sottovox before whisper.cpp", {}, FakeRunner{true, 0.2}, {}, FakeRunner{true, 0.7}, {}, {},
         "Transcribing... 20%", 0.2},
        {"Parakeet busy", {}, {}, FakeRunner{true, 0.25}, {}, {}, {}, "Transcribing... 25%", 0.25},
        {"platform speech busy", {}, {}, {}, {}, FakeRunner{true, 1.0}, {}, "Transcribing... 100%", 1.0},
        {"reflow label as it is", {}, {}, {}, {}, {}, FakeReflow{true, 0.4, "Rebuilding lines"}, "Rebuilding lines", 0.4},
        {"busy runner wins over reflow", {}, {}, {}, kBusy, {}, FakeReflow{true, 0.4, "Rebuilding lines"},
         "Loading model... 50%", 0.5},
        {"job failure before runner failure", FakeJob{false, 0, true, QString("Unsupported format")}, {}, {},
         FakeRunner{false, 0, {}, true, QString("Transcription failed: boom")}, {}, {}, "Unsupported format", 0},
        {"job failure without message", FakeJob{false, 0, true, {}}, {}, {}, {}, {}, {}, "Processing audio failed", 0},
        {"whisper.cpp failure", {}, {}, {}, FakeRunner{false, 0.3, {}, true, QString("No model path found")}, {}, {},
         "No model path found", 0},
        {"runner failure without message", {}, {}, {}, {}, FakeRunner{false, 0, {}, true, {}}, {},
         "Transcription failed", 0},
        {"Parakeet failure has no text", {}, {}, FakeRunner{false, 0, {}, true, QString("x")}, {}, {}, {}, "", 0},
        {"idle view models", FakeJob{}, FakeRunner{}, FakeRunner{}, FakeRunner{}, FakeRunner{}, FakeReflow{}, "", 0},
    };
    for (const Case& c : cases) {
        const ProgressText shown = JobProgressRules::jobProgress(pointer(c.job), pointer(c.sottovox),
                                                                 pointer(c.marlowave), pointer(c.whisperCpp),
                                                                 pointer(c.apple), pointer(c.reflow));
        EXPECT_EQ(shown.text, c.text) << c.name;
        // The float is widened to double on both sides, which is why the conversion rows write
        // 0.456f: a plain 0.456 is a different double and would not match.
        EXPECT_DOUBLE_EQ(shown.progress, c.progress) << c.name;
    }
}

TEST(JobProgressText, DownloadShowsPercentWhileRunningThenItsFailure)
{
    // Without a downloader, and with one that is idle, the result is the default ProgressText.
    EXPECT_EQ(downloadProgressText(nullptr), ProgressText{});

    YouTubeDownloadYTDLPVM downloader(nullptr);
    EXPECT_EQ(downloadProgressText(&downloader), ProgressText{});
    downloader.setIsDownloading(true);
    downloader.setProgress(0.379);
    // 0.379 is shown as 37% while the progress value itself stays uncut.
    EXPECT_EQ(downloadProgressText(&downloader), (ProgressText{"Downloading... 37%", 0.379}));
    downloader.setIsDownloading(false);
    downloader.setHasError(true);
    // The downloader still holds 0.379 here, yet a failure reports progress 0. The general text
    // stands in until a message is set.
    EXPECT_EQ(downloadProgressText(&downloader), (ProgressText{"Download failed", 0}));
    downloader.setErrorMessage(QString("Video unavailable"));
    EXPECT_EQ(downloadProgressText(&downloader), (ProgressText{"Video unavailable", 0}));
}
