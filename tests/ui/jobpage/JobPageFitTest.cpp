// What the job page shows at the default window size fits where it is drawn: no speaker name in the
// transcript's rows is cut short, beside a long text, with times in seconds or hundredths, and when the
// speakers come or are renamed while the page shows; the side panel's Name field shows a recording's name.
#include "PageHistoryFixture.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

namespace {

class SpeakerNames : public PageHistoryFixture, public ::testing::WithParamInterface<bool> {
protected:
    TranscribeJob* makeShownJob(const std::vector<PageSegment>& segments)
    {
        TranscribeJob* made = makeJob(segments);
        made->setShowSpeakers(true);
        made->setShowMilliseconds(GetParam());
        return made;
    }
    // Speakers named as given, the first segment the first one's and the second the second one's.
    QList<SegmentSpeaker*> addSpeakers(TranscribeJob* made, const QStringList& names)
    {
        QList<SegmentSpeaker*> speakers;
        for (const QString& name : names) {
            speakers.append(new SegmentSpeaker(name, speakers.size(), "#1E90FF"));
            made->appendSpeaker(speakers.last());
        }
        for (TranscribeSegment* segment : made->orderedSegments())
            segment->setSpeaker(speakers.at(segment->position()));
        return speakers;
    }
    void expectWhole(const QStringList& names)
    {
        qml.render();
        for (int index = 0; index < names.size(); ++index) {
            QQuickItem* name = itemIn(row(index), "speaker-button");
            ASSERT_TRUE(name);
            EXPECT_EQ(name->property("text").toString(), names.at(index));
            EXPECT_FALSE(name->property("truncated").toBool()) << names.at(index).toStdString();
        }
    }
};

TEST_P(SpeakerNames, AreWholeBesideALongText)
{
    TranscribeJob* made = makeShownJob({{"Short.", 1, 3},
                                        {"A long phrase of the kind the on-device recogniser gives, one segment for "
                                         "everything said before the speaker paused for breath at last.",
                                         3, 9}});
    addSpeakers(made, {"Speaker 1", "Interviewer 2"});
    show(made);
    expectWhole({"Speaker 1", "Interviewer 2"});
}

TEST_P(SpeakerNames, AreWholeWhenTheyComeOrAreRenamedWhileThePageShows)
{
    TranscribeJob* made = makeShownJob({{"Short.", 1, 3}, {"Also short.", 3, 9}});
    show(made);
    const QList<SegmentSpeaker*> speakers = addSpeakers(made, {"Speaker 1", "Speaker 2"});
    expectWhole({"Speaker 1", "Speaker 2"});
    speakers.at(1)->setName("Interviewer 2");
    expectWhole({"Speaker 1", "Interviewer 2"});
}

INSTANTIATE_TEST_SUITE_P(PageFit, SpeakerNames, ::testing::Bool(),
                         [](const auto& tested) { return std::string(tested.param ? "hundredths" : "seconds"); });

class RecordingName : public PageHistoryFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(RecordingName, IsWholeInTheNameField)
{
    TranscribeJob* made = makeJob({{"Hello.", 1, 3}});
    made->setTitle(GetParam());
    show(made);
    QQuickItem* field = item("general-name");
    ASSERT_EQ(field->property("text").toString(), GetParam());
    const qreal room = field->width() - field->property("leftPadding").toReal() - field->property("rightPadding").toReal();
    EXPECT_LE(field->property("contentWidth").toReal(), room);
}

// As the recorders name their files, which name the jobs.
INSTANTIATE_TEST_SUITE_P(PageFit, RecordingName,
                         ::testing::Values("New Recording - 2026-12-16 22-31-05.m4a",
                                           "New Recording - Zoom - 2026-12-16 22-31-05.m4a"),
                         [](const auto& tested) { return std::string(tested.index ? "application" : "microphone"); });

} // namespace
