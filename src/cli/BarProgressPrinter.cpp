#include "cli/BarProgressPrinter.h"

#include "cli/CliOutput.h"

#include <QFileInfo>

#include <cmath>

namespace {

constexpr int barWidth = 20;

QString clock(double seconds)
{
    const qint64 whole = qint64(std::max(0.0, seconds));
    return QString("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString BarProgressPrinter::barText(double fraction, double elapsed)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = int(std::floor(fraction * barWidth));
    QString text = "[" + QString(filled, '#') + QString(barWidth - filled, '-') + "] "
                   + QString("%1%").arg(int(std::floor(fraction * 100)), 3) + "  " + clock(elapsed);
    if (fraction >= 0.01 && fraction < 1)
        text += "  " + clock(elapsed * (1 - fraction) / fraction) + " left";
    return text;
}

void BarProgressPrinter::clearBars()
{
    for (int i = 0; i < m_drawnLines; ++i)
        std::fputs("\x1b[1A\x1b[2K", m_out);
    m_drawnLines = 0;
}

void BarProgressPrinter::drawBars()
{
    clearBars();
    for (const Bar& bar : std::as_const(m_bars)) {
        const QString line = bar.name + "  " + bar.stage.leftJustified(12) + " " + barText(bar.fraction, bar.elapsed);
        std::fputs((line + '\n').toUtf8().constData(), m_out);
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
    if (bar == m_bars.end())
        return;
    bar->stage = stage;
    bar->fraction = fraction;
    bar->elapsed = elapsed;
    drawBars();
}

void BarProgressPrinter::done(const FileEvent& file, const QStringList& outputs, double seconds)
{
    m_bars.remove(file.number);
    above(QString("done %1 (%2 s): %3").arg(file.input).arg(seconds, 0, 'f', 1).arg(outputs.join(", ")));
}

void BarProgressPrinter::skipped(const FileEvent& file, const QStringList&)
{
    m_bars.remove(file.number);
    above("skipped " + file.input + ": its outputs exist");
}

void BarProgressPrinter::failed(const FileEvent& file, const QString& reason)
{
    m_bars.remove(file.number);
    clearBars();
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
    m_bars.clear();
    above(QString("%1: %2 done, %3 skipped, %4 failed in %5 s")
              .arg(tally.stopped ? "stopped" : "finished")
              .arg(tally.done)
              .arg(tally.skipped)
              .arg(tally.failed)
              .arg(seconds, 0, 'f', 1));
}
