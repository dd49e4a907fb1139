// Fix Timing over a three-hour transcript of 2,500 segments, as recognisers give them: most within the rules,
// every fourth one too long for two lines (split at its word times), every seventh a short answer close to
// the next, of the same speaker (joined), every tenth without word times (split by its segment's times),
// and ends that crowd or overlap the next. Prints the median, the slowest run and what changed.
// Goal: under 0.5 s. Usage: fix_timing_bench [runs]   (default 10)
#include "processing/SubtitleFixTiming.h"

#include "PairedTimer.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

constexpr int segmentCount = 2500;
// A word takes 0.42 s: about 15 characters a second, as people speak.
constexpr double wordSeconds = 0.42;

const QStringList vocabulary{"we", "went", "over", "the", "budget,", "and", "then", "everyone", "agreed.",
                             "meeting", "notes", "next", "quarter", "because", "numbers", "matter."};

SubtitleCue segment(int index, double start)
{
    SubtitleCue cue{start, start, {}, index / 6 % 3};
    const bool answer = index % 7 == 3;
    const int words = answer ? 1 : index % 4 == 0 ? 18 : 9;
    QStringList texts;
    for (int w = 0; w < words; ++w) {
        const QString word = answer ? QStringLiteral("Yes.") : vocabulary[(index * 7 + w) % vocabulary.size()];
        texts.append(word);
        cue.words.append({u' ' + word, start + w * wordSeconds, start + (w + 0.8) * wordSeconds, 0.9f});
    }
    cue.text = texts.join(u' ');
    cue.end = start + words * wordSeconds;
    if (index % 10 == 5)
        cue.words.clear();
    return cue;
}

// Pauses of 0.4 s, but short ones after answers and after every fifth segment, whose end reaches into the next.
QList<SubtitleCue> threeHourTranscript()
{
    QList<SubtitleCue> cues;
    double start = 0;
    for (int i = 0; i < segmentCount; ++i) {
        cues.append(segment(i, start));
        const double pause = i % 7 == 3 ? 0.05 : i % 5 == 0 ? 0.02 : 0.4;
        start = cues.last().end + pause;
        if (i % 5 == 0)
            cues.last().end += 0.1;
    }
    return cues;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QList<SubtitleCue> cues = threeHourTranscript();
    const SubtitleRules rules;
    std::vector<double> times;
    SubtitleFixTiming::Result result;
    for (int i = 0; i < runs; ++i)
        times.push_back(PairedTimer::seconds([&] { result = SubtitleFixTiming::fix(cues, rules); }));
    std::printf("Fix Timing over %lld segments (%.1f hours): median %.3f s, slowest %.3f s over %d runs (goal 0.5 s)\n",
                static_cast<long long>(cues.size()), cues.last().end / 3600, PairedTimer::median(times),
                *std::max_element(times.begin(), times.end()), runs);
    std::printf("%lld cues after: %s\n", static_cast<long long>(result.cues.size()),
                qPrintable(result.summary.text()));
    return 0;
}
