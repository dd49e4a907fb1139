/*
 * Draws progress bars on a terminal and redraws them in place. Events update m_bars and the run's
 * counters, then drawBars() erases the lines it drew last and writes them anew. m_drawnLines links
 * the two steps, so other text has to be written between clearBars() and drawBars(), as above()
 * does. ended() changes the counters without drawing; its callers redraw.
 */
#include "cli/BarProgressPrinter.h"

#include "cli/CliOutput.h"

#include <QFileInfo>

#include <cmath>

namespace {

constexpr int barWidth = 20;

QString clock(double seconds)
{
    // Seconds are cut, not rounded, and minutes don't roll over into hours: 75.9 gives "1:15" and
    // 3725 gives "62:05".
    const qint64 whole = qint64(std::max(0.0, seconds));
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

BarProgressPrinter::BarProgressPrinter(std::FILE* out) : m_out(out)
{
    m_runClock.start();
}

QString BarProgressPrinter::barText(double fraction, double elapsed)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Rounding down keeps a full bar and 100% for finished work: 0.999 shows 19 marks and 99%.
    const int filled = int(std::floor(fraction * barWidth));
    QString text = "[" + QString(filled, '#') + QString(barWidth - filled, '-') + "] "
                   + QString("%1%").arg(int(std::floor(fraction * 100)), 3) + "  " + clock(elapsed);
    // At 0.25 after 30 s the estimate is 30 * 0.75 / 0.25 = 90 s, "1:30 left". The lower bound
    // also keeps the division away from zero.
    if (fraction >= 0.01 && fraction < 1)
        text += "  " + clock(elapsed * (1 - fraction) / fraction) + " left";
    return text;
}

QString BarProgressPrinter::runText(qsizetype ended, qsizetype total, double elapsed, double worked, double left)
{
    QString text = QString("files %1 of %2 done, %3 elapsed").arg(ended).arg(total).arg(clock(elapsed));
    if (worked >= 0.01)
        text += ", " + clock(elapsed * left / worked) + " left";
    return text;
}

QString BarProgressPrinter::runLine() const
{
    double transcribing = 0;
    for (const Bar& bar : m_bars)
        transcribing += bar.transcribed;
    // With 3 files, one done and one half transcribed, 3 - 1 - 0.5 = 1.5 files are left and 1.5
    // are worked, so 40 s elapsed gives 40 s left. Skipped files count as ended but not as worked,
    // so they don't make the pace look faster.
    const double left = double(m_total - m_ended) - transcribing;
    return runText(m_ended, m_total, m_runClock.elapsed() / 1000.0, double(m_worked) + transcribing, left);
}

void BarProgressPrinter::clearBars()
{
    // Each pass moves the cursor up one line and erases it, ending where the first bar stood.
    for (int i = 0; i < m_drawnLines; ++i)
        std::fputs("\x1b[1A\x1b[2K", m_out);
    m_drawnLines = 0;
}

void BarProgressPrinter::drawBars()
{
    clearBars();
    // The map is ordered by file number, so bars keep their order whichever file reports.
    for (const Bar& bar : std::as_const(m_bars)) {
        const QString line = bar.name + "  " + bar.stage.leftJustified(12) + " " + barText(bar.fraction, bar.elapsed);
        std::fputs((line + '\n').toUtf8().constData(), m_out);
        ++m_drawnLines;
    }
    // The total is 0 before the first file starts and after finished(), and no run line is drawn
    // then.
    if (m_total > 0) {
        std::fputs((runLine() + '\n').toUtf8().constData(), m_out);
        ++m_drawnLines;
    }
    std::fflush(m_out);
}

void BarProgressPrinter::above(const QString& line)
{
    clearBars();
    CliOutput::line(m_out, line);
    drawBars();
}

void BarProgressPrinter::started(const FileEvent& file)
{
    m_total = file.total;
    m_bars.insert(file.number, {QString("[%1/%2] %3").arg(file.number).arg(file.total).arg(QFileInfo(file.input).fileName()),
                                QStringLiteral("starting"), 0, 0});
    drawBars();
}

void BarProgressPrinter::stage(const FileEvent& file, const QString& stage)
{
    progress(file, stage, 0, 0);
}

void BarProgressPrinter::progress(const FileEvent& file, const QString& stage, double fraction, double elapsed)
{
    const auto bar = m_bars.find(file.number);
    // Reports for a file that has no bar, such as one that has ended, are ignored.
    if (bar == m_bars.end())
        return;
    // A file's work is mostly its transcription: the steps after it count it whole.
    if (stage == QLatin1String("transcribing"))
        bar->transcribed = std::clamp(fraction, 0.0, 1.0);
    else if (bar->stage == QLatin1String("transcribing"))
        bar->transcribed = 1;
    // Set after the checks above, which need the previous stage to notice that transcription is
    // over.
    bar->stage = stage;
    bar->fraction = fraction;
    bar->elapsed = elapsed;
    drawBars();
}

void BarProgressPrinter::ended(const FileEvent& file, bool worked)
{
    m_bars.remove(file.number);
    ++m_ended;
    m_worked += worked;
}

void BarProgressPrinter::done(const FileEvent& file, const FileDone& done)
{
    // Comes before above(), so the redraw leaves out this file's bar and the run line already
    // counts it.
    ended(file, true);
    const QString device = done.device ? ", on " + *done.device : QString();
    above(QString("done %1 (%2 s%3): %4").arg(file.input).arg(done.seconds, 0, 'f', 1).arg(device, done.outputs.join(", ")));
}

void BarProgressPrinter::skipped(const FileEvent& file, const QStringList&)
{
    ended(file, false);
    above("skipped " + file.input + ": its outputs exist");
}

void BarProgressPrinter::failed(const FileEvent& file, const QString& reason)
{
    ended(file, true);
    clearBars();
    // Pushes the erasure out before tellError() writes, which keeps the order right even if that
    // uses another stream.
    std::fflush(m_out);
    tellError(file, reason);
    drawBars();
}

void BarProgressPrinter::warned(const FileEvent& file, const QString& warning)
{
    clearBars();
    std::fflush(m_out);
    ProgressPrinter::warned(file, warning);
    drawBars();
}

void BarProgressPrinter::finished(const RunTally& tally, double seconds)
{
    // With no bars and no total, the redraw in above() puts nothing under the summary; the old
    // lines are still erased, as m_drawnLines is untouched.
    m_bars.clear();
    m_total = 0;
    above(QString("%1: %2 done, %3 skipped, %4 failed in %5 s")
              .arg(tally.stopped ? "stopped" : "finished")
              .arg(tally.done)
              .arg(tally.skipped)
              .arg(tally.failed)
              .arg(seconds, 0, 'f', 1));
}
