/*
 * Checks the rules that turn jobs into what the job list shows: filtering, grouping by day and
 * batch, the flat sequence of rows, the texts of rows and headers, progress polling and web links.
 * Grouping feeds the sequence: groupByDay makes day sections from the jobs, and
 * JobRowSequence::build lays them out as rows, given the ids of the expanded batches. Most tests
 * are tables run in a loop, with jobs from a JobFixture of their own. The polling test moves a
 * fake clock by hand, so no real time passes.
 */
#include "JobFixture.h"

#include "ui/joblist/HomePath.h"
#include "ui/joblist/JobListFilter.h"
#include "ui/joblist/JobRowSequence.h"
#include "ui/joblist/JobRowTexts.h"
#include "ui/joblist/BatchHeaderTexts.h"
#include "model/BatchType.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Far enough from midnight that the offsets used below stay on one day: 7200 seconds earlier is
// 10:00, 600 seconds later is 12:10.
const QDateTime noon(QDate(2026, 1, 15), QTime(12, 0));

TEST(JobListFilterTest, CategorySearchAndStatusTogether)
{
    JobFixture fixture;
    TranscribeJob* audio = fixture.add(JobType::audio, "Interview with Ana", JobStatus::completed, noon);
    TranscribeJob* appRecording = fixture.add(JobType::app_recording, "Call", JobStatus::pending, noon);
    // Belongs to neither the files nor the recordings, so only the case with no category, search
    // or status lists it.
    TranscribeJob* dictation = fixture.add(JobType::dictation, "Note", JobStatus::pending, noon);
    TranscribeJob* video = fixture.add(JobType::youtube, "Lecture", JobStatus::failed, noon);
    video->setDesc("about Ana's garden");
    TranscribeJob* batch = fixture.addBatch("20260115120000", noon);
    TranscribeJob* member = fixture.addMember("20260115120000", "Part one", JobStatus::completed, noon);

    struct Case {
        JobListCategory category;
        QString search;
        // Without a value, jobs of any status pass.
        std::optional<JobStatus> status;
        QList<TranscribeJob*> listed;
    };
    // The virtual job's pass under Bulks covers the search only, not the status: the batch is
    // pending, so the last case lists just the completed member. In the blank case "Call" and
    // "Note" drop out because neither has a blank in its title or a description.
    const Case cases[] = {
        {JobListCategory::all, "", std::nullopt, {audio, appRecording, dictation, video, batch, member}},
        {JobListCategory::files, "", std::nullopt, {audio}},
        {JobListCategory::recordings, "", std::nullopt, {appRecording}},
        {JobListCategory::youtube, "", std::nullopt, {video}},
        {JobListCategory::bulks, "", std::nullopt, {batch, member}},
        // The description is searched too, case-insensitively.
        {JobListCategory::all, "ana", std::nullopt, {audio, video}},
        // Under Bulks the virtual job passes any search.
        {JobListCategory::bulks, "nothing like this", std::nullopt, {batch}},
        {JobListCategory::all, "nothing like this", std::nullopt, {}},
        // A blank is sought as typed.
        {JobListCategory::all, " ", std::nullopt, {audio, video, batch, member}},
        {JobListCategory::all, "", JobStatus::completed, {audio, member}},
        {JobListCategory::bulks, "", JobStatus::completed, {member}},
    };
    const QList<TranscribeJob*> all{audio, appRecording, dictation, video, batch, member};
    for (const Case& c : cases) {
        const JobListFilter filter{c.category, c.search, c.status};
        // Lists compare in order, so this also shows that filtering keeps the order of the input.
        EXPECT_EQ(filter.listed(all), c.listed) << rawValue(c.category).toStdString() << " '" << c.search.toStdString() << "'";
    }
}

TEST(JobListFilterTest, DayTitlesAroundMidnight)
{
    // The first of March in a year without a leap day, so yesterday lies in another month. From
    // two days back the title is the plain date.
    const QDate today(2026, 3, 1);
    EXPECT_EQ(JobListFilter::daySectionTitle(today, today), "Today");
    EXPECT_EQ(JobListFilter::daySectionTitle(QDate(2026, 2, 28), today), "Yesterday");
    EXPECT_EQ(JobListFilter::daySectionTitle(QDate(2026, 2, 27), today), "2026-02-27");

    JobFixture fixture;
    // One second separates the two jobs, yet they fall on different days: 00:00:00 already belongs
    // to the new one.
    TranscribeJob* atMidnight = fixture.add(JobType::audio, "a", JobStatus::pending, QDateTime(today, QTime(0, 0)));
    TranscribeJob* beforeMidnight = fixture.add(JobType::audio, "b", JobStatus::pending, QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)));
    const QList<JobDaySection> sections = JobListFilter::groupByDay({atMidnight, beforeMidnight});
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].day, today);
    EXPECT_EQ(sections[1].day, QDate(2026, 2, 28));
}

TEST(JobListFilterTest, GroupsTakeTheVirtualJobsDateAndKeepMembersWithoutIt)
{
    JobFixture fixture;
    TranscribeJob* batch = fixture.addBatch("b1", noon.addSecs(-3600));
    TranscribeJob* lateMember = fixture.addMember("b1", "late", JobStatus::queued, noon.addSecs(600));
    TranscribeJob* single = fixture.add(JobType::audio, "single", JobStatus::pending, noon);
    // Only a member of a second batch is listed: its group has no virtual job.
    TranscribeJob* orphan = fixture.addMember("b2", "orphan", JobStatus::completed, noon.addSecs(-7200));

    // The dates are 12:10, 12:00, 11:00 and 10:00. Batch b1 counts as 11:00 and so comes after the
    // single job; by its member's 12:10 it would come first.
    const QList<JobDaySection> sections = JobListFilter::groupByDay({lateMember, single, batch, orphan});
    ASSERT_EQ(sections.size(), 1);
    const QList<JobGroup>& groups = sections[0].groups;
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].jobs, QList<TranscribeJob*>{single});
    EXPECT_EQ(groups[1].virtualJob, batch) << "placed by the virtual job's date, not the later member's";
    // The virtual job stands apart in its group and is not repeated among the jobs.
    EXPECT_EQ(groups[1].jobs, QList<TranscribeJob*>{lateMember});
    EXPECT_EQ(groups[2].virtualJob, nullptr);
    // Without a virtual job the key still comes from the members' batch id.
    EXPECT_EQ(groups[2].groupKey(), "b2");
}

// Twelve jobs over three days: two batches (one expanded), and singles.
TEST(JobRowSequenceTest, TwelveJobsWithTwoBatches)
{
    JobFixture fixture;
    const QDateTime today(QDate(2026, 1, 15), QTime(9, 0));
    const QDateTime yesterday = today.addDays(-1);
    const QDateTime earlier = today.addDays(-5);
    TranscribeJob* s1 = fixture.add(JobType::audio, "s1", JobStatus::completed, today.addSecs(3000));
    TranscribeJob* batchA = fixture.addBatch("A", today.addSecs(2000));
    // The members are one to three seconds newer than their virtual job, so in the sorted list
    // they come before it; the header still has to lead the group.
    TranscribeJob* a1 = fixture.addMember("A", "a1", JobStatus::queued, today.addSecs(2001));
    TranscribeJob* a2 = fixture.addMember("A", "a2", JobStatus::queued, today.addSecs(2002));
    TranscribeJob* a3 = fixture.addMember("A", "a3", JobStatus::queued, today.addSecs(2003));
    TranscribeJob* s2 = fixture.add(JobType::video, "s2", JobStatus::pending, today);
    TranscribeJob* s3 = fixture.add(JobType::recording, "s3", JobStatus::failed, yesterday);
    TranscribeJob* batchB = fixture.addBatch("B", yesterday.addSecs(-60));
    // No pointers are kept for these two: batch B is collapsed, so no row may show them.
    fixture.addMember("B", "b1", JobStatus::completed, yesterday.addSecs(-50));
    fixture.addMember("B", "b2", JobStatus::completed, yesterday.addSecs(-40));
    TranscribeJob* s4 = fixture.add(JobType::audio, "s4", JobStatus::completed, earlier);
    TranscribeJob* s5 = fixture.add(JobType::audio, "s5", JobStatus::completed, earlier.addSecs(-60));

    const QList<TranscribeJob*> jobs = fixture.newestFirst();
    ASSERT_EQ(jobs.size(), 12);
    // The second argument names the expanded batches. A gets member rows, while B is shown by its
    // header alone.
    const QList<JobRow> rows = JobRowSequence::build(JobListFilter::groupByDay(jobs), {"A"});

    using K = JobRowKind::Kind;
    struct Expected {
        K kind;
        TranscribeJob* job;
        bool indented;
    };
    // An expanded header has no divider below it, a collapsed one does. Between members the
    // divider is indented; the one after the last member is full width and closes the batch.
    const QList<Expected> expected{
        {K::dayHeader, nullptr, false},
        {K::job, s1, false}, {K::divider, nullptr, false},
        {K::batchHeader, batchA, false},
        // Members newest first; no divider under the one listed last (a1, the oldest).
        {K::member, a3, false}, {K::divider, nullptr, true},
        {K::member, a2, false}, {K::divider, nullptr, true},
        {K::member, a1, false},
        {K::divider, nullptr, false},
        {K::job, s2, false}, {K::divider, nullptr, false},
        {K::dayHeader, nullptr, false},
        {K::job, s3, false}, {K::divider, nullptr, false},
        {K::batchHeader, batchB, false}, {K::divider, nullptr, false},
        {K::dayHeader, nullptr, false},
        {K::job, s4, false}, {K::divider, nullptr, false},
        {K::job, s5, false}, {K::divider, nullptr, false},
    };
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, expected[i].kind) << i;
        // Day headers and dividers carry no job, so null is expected there.
        EXPECT_EQ(rows[i].job, expected[i].job) << i;
        EXPECT_EQ(rows[i].indented, expected[i].indented) << i;
    }
    // Day headers sit at 0, 12 and 17: the first day takes 12 rows with its header, the second 5,
    // and the third the remaining 5 of 22.
    EXPECT_EQ(rows[0].day, today.date());
    EXPECT_EQ(rows[12].day, yesterday.date());
    EXPECT_EQ(rows[17].day, earlier.date());
}

TEST(JobRowTextsTest, BadgesColoursAndTypeSymbols)
{
    struct Case {
        JobStatus status;
        const char* badge;
        const char* color;
    };
    // A completed job has an empty badge and is told only by its green colour. Several states
    // share a colour, so the colour alone doesn't identify the status.
    for (const Case& c : {Case{JobStatus::pending, "Pending", "gray"}, Case{JobStatus::running, "Running", "orange"},
                          Case{JobStatus::translating, "Translating", "yellow"}, Case{JobStatus::completed, "", "green"},
                          Case{JobStatus::failed, "Failed", "red"}, Case{JobStatus::cancelled, "Cancelled", "gray"},
                          Case{JobStatus::queued, "Queued", "yellow"}, Case{JobStatus::downloading, "Downloading", "orange"},
                          Case{JobStatus::exporting, "Exporting", "orange"}}) {
        EXPECT_EQ(JobRowTexts::badgeText(c.status), c.badge);
        EXPECT_EQ(JobRowTexts::statusColor(c.status), c.color);
    }
    EXPECT_EQ(JobRowTexts::typeSymbol(JobType::app_recording), "microphone.badge.ellipsis.fill");
    EXPECT_EQ(JobRowTexts::typeName(JobType::youtubeAudio), "Youtube Audio");
    EXPECT_EQ(JobRowTexts::typeSymbol(JobType::unknown), "questionmark.circle");
}

TEST(JobRowTextsTest, Duration)
{
    JobFixture fixture;
    TranscribeJob* job = fixture.add(JobType::audio, "a", JobStatus::completed, noon);
    struct Case {
        std::optional<double> duration;
        const char* text;
    };
    // Zero reads like no duration. Fractions are cut off, not rounded: 59.9 gives "00:59", not
    // "01:00". The hour appears from 3600 seconds on, without a leading zero.
    for (const Case& c : {Case{std::nullopt, ""}, Case{0.0, ""}, Case{59.9, "00:59"}, Case{3600.0, "1:00:00"}}) {
        job->setDuration(c.duration);
        EXPECT_EQ(JobRowTexts::durationText(*job), c.text);
    }
}

// The detail line names what is known, with a dash only between two parts.
TEST(JobRowTextsTest, TheDetailLineJoinsLanguageAndModelWithoutALeadingDash)
{
    JobFixture fixture;
    TranscribeJob* job = fixture.add(JobType::audio, "a", JobStatus::completed, noon);
    struct Case {
        std::optional<QString> language;
        std::optional<QString> model;
        const char* text;
    };
    // A language code that has no name counts as not known: "xx-unknown" with a model shows the
    // model alone, without a dash, and with no model the line is empty.
    const Case cases[] = {
        {std::nullopt, std::nullopt, ""},
        {"de", std::nullopt, "German"},
        {std::nullopt, "ggml-base", "ggml-base"},
        {"de", "ggml-base", "German - ggml-base"},
        {"xx-unknown", "ggml-base", "ggml-base"},
        {"xx-unknown", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        job->setLanguage(c.language);
        job->setModel(c.model);
        EXPECT_EQ(JobRowTexts::detailText(*job), c.text)
            << c.language.value_or("none").toStdString() << " " << c.model.value_or("none").toStdString();
    }
}

TEST(HomePathTest, OnlyTheHomeFolderItselfIsShortened)
{
    struct Case {
        const char* path;
        const char* home;
        const char* shown;
    };
    // A match has to end at a folder boundary, so "/home/alice" is not taken for "/home/al" plus
    // "ice". Only the start of the path is replaced, even if the same text occurs again further
    // on, and a home of "/" shortens nothing.
    for (const Case& c : {Case{"/home/al/x", "/home/al", "~/x"}, Case{"/home/al", "/home/al", "~"},
                          Case{"/home/alice/x", "/home/al", "/home/alice/x"},
                          Case{"/home/al/home/al/x", "/home/al", "~/home/al/x"},
                          Case{"/srv/home/al/x", "/home/al", "/srv/home/al/x"}, Case{"/x", "/", "/x"}})
        EXPECT_EQ(HomePath::abbreviate(c.path, c.home), c.shown) << c.path;
}

TEST(BatchHeaderTextsTest, FolderExportAndCounts)
{
    JobFixture fixture;
    TranscribeJob* batch = fixture.addBatch("A", noon);
    // The three parts are the batch id, the virtual job that holds the batch's settings, and the
    // members, filled in below.
    JobGroup group{"A", batch, {}};
    for (JobStatus status : {JobStatus::completed, JobStatus::failed, JobStatus::running, JobStatus::completed})
        group.jobs.append(fixture.addMember("A", "m", status, noon));

    EXPECT_EQ(BatchHeaderTexts::title(group), "Bulk Export - A");
    EXPECT_FALSE(BatchHeaderTexts::showsAutoDetect(group));
    batch->setBatchType(BatchType::folder);
    // A folder batch takes its title from the source folder, no longer from the job's title, and
    // none is set yet.
    EXPECT_EQ(BatchHeaderTexts::title(group), "Unknown");
    // Built from the real home folder, because the header texts shorten paths against it.
    batch->setBatchSourceFolderUrlStr(QDir::homePath() + "/Music/talks");
    batch->setAutoDetectNewFiles(true);
    EXPECT_EQ(BatchHeaderTexts::title(group), "~/Music/talks");
    EXPECT_TRUE(BatchHeaderTexts::showsAutoDetect(group));

    batch->setAutoExport(true);
    batch->setAutoExportToSourcePath(true);
    batch->setAutoExportFormat("Text,SRT");
    // With this flag on, the text is fixed and needs no folder; the export folder is shown only
    // once the flag is off.
    EXPECT_EQ(BatchHeaderTexts::exportDestination(group), "Export to source folder");
    // The formats are put in capitals and keep their order.
    EXPECT_EQ(BatchHeaderTexts::exportFormats(group), "(TEXT,SRT)");
    batch->setAutoExportToSourcePath(false);
    batch->setAutoExportFolderUrlStr(QDir::homePath() + "/Exports");
    EXPECT_EQ(BatchHeaderTexts::exportDestination(group), "~/Exports");
    batch->setAutoExportFormat("");
    // The brackets stay even when no format is chosen.
    EXPECT_EQ(BatchHeaderTexts::exportFormats(group), "()");

    QStringList counts;
    for (const QVariant& entry : BatchHeaderTexts::statusCounts(group)) {
        const QVariantMap map = entry.toMap();
        counts.append(map["color"].toString() + " " + map["count"].toString());
    }
    // The order is running, completed, failed, not that of the members, and a status nobody has
    // gets no entry. The virtual job isn't counted: it is pending and would add a gray 1.
    EXPECT_EQ(counts, (QStringList{"orange 1", "green 2", "red 1"}));
}

} // namespace

#include "FakeScheduler.h"
#include "ui/joblist/JobRowProgress.h"

namespace {

using namespace std::chrono_literals;

TEST(JobRowProgressTest, PollsEveryHalfSecondWhileOnScreenAndBusy)
{
    // Clock and fixture are declared before the row, so they are destroyed after it; the row works
    // with both for as long as it lives.
    FakeScheduler clock;
    JobFixture fixture;
    TranscribeJob* job = fixture.add(JobType::audio, "a", JobStatus::queued, noon);
    int reads = 0;
    // The reader returns the same progress each time and counts its calls, which makes the count
    // the measure of how often the row polled.
    JobRowProgress row(*job, [&](TranscribeJob&) { ++reads; return ProgressText{"Transcribing... 40%", 0.4}; }, clock);

    row.setOnScreen(true);
    EXPECT_FALSE(row.isPolling()) << "a queued job is not polled";
    // The status change alone starts the polling, so the row has to follow its job without being
    // told.
    job->setJobStatus(JobStatus::running);
    EXPECT_TRUE(row.isPolling());
    // Stops one millisecond short of the interval, so that the next step shows the first read
    // falling exactly at 500 ms.
    clock.advance(499ms);
    EXPECT_EQ(reads, 0) << "nothing is read at the start";
    clock.advance(1ms);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(row.progress(), 0.4);
    EXPECT_EQ(row.progressLabel(), "Transcribing... 40%");
    job->setJobStatus(JobStatus::downloading);
    EXPECT_EQ(clock.pendingCount(), 1) << "running to downloading keeps the one timer";
    // Two timers would bring the count to 3 here; one brings it to 2.
    clock.advance(500ms);
    EXPECT_EQ(reads, 2);

    job->setJobStatus(JobStatus::completed);
    EXPECT_FALSE(row.isPolling());
    // Long enough for four more reads, had the timer survived the job's end.
    clock.advance(2000ms);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(row.progress(), 0.4) << "the last values stay";

    // Running again puts the row back to polling, so the next line tests leaving the screen and
    // not the status.
    job->setJobStatus(JobStatus::running);
    row.setOnScreen(false);
    EXPECT_FALSE(row.isPolling()) << "a row off screen stops";
    // Leaving the screen has to cancel the timer itself, not just ignore its next tick.
    EXPECT_EQ(clock.pendingCount(), 0);
}

} // namespace

#include "ui/joblist/JobRowActions.h"

namespace {

TEST(JobRowActionsTest, WebLinksAreTrimmedAndGetAScheme)
{
    struct Case {
        const char* stored;
        // Null where no link is to be opened.
        const char* opened;
    };
    // Blanks and line ends go first, then a missing scheme becomes https. A scheme in capitals is
    // recognised and doesn't get a second one in front. Empty text, or a scheme with no host,
    // gives no link.
    for (const Case& c : {Case{"  example.org/watch?v=1 \n", "https://example.org/watch?v=1"},
                          Case{"HTTP://Example.org/a", "HTTP://Example.org/a"},
                          Case{"https://example.org", "https://example.org"}, Case{"", nullptr},
                          Case{"http://", nullptr}}) {
        const std::optional<QUrl> url = JobRowActions::webLink(c.stored);
        // Where a link is expected, value_or turns a missing one into an empty QUrl, so the
        // comparison fails with a message instead of reading an empty optional.
        if (!c.opened)
            EXPECT_FALSE(url) << c.stored;
        else
            EXPECT_EQ(url.value_or(QUrl()), QUrl(c.opened)) << c.stored;
    }
}

} // namespace
