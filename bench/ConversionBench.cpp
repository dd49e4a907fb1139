// Times the conversion service against the bare ffmpeg command on the same generated 10-minute file.
// The service's ffmpeg check starts in the background before the input is made, as the application starts it
// at start-up, so the first conversion is timed like any other.
// Usage: conversion_bench [runs]   (default 5; the two sides alternate in order, and the median of the
// per-run ratios is reported)
#include "pipeline/AudioConverter.h"
#include "pipeline/FFmpegLocator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool runFFmpeg(const QString& ffmpeg, const QStringList& args)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(ffmpeg, args);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

double bareSeconds(const QString& ffmpeg, const QString& input, const QString& output)
{
    QElapsedTimer timer;
    timer.start();
    if (!runFFmpeg(ffmpeg, {"-y", "-i", input, "-vn", "-ac", "1", "-ar", "16000", "-acodec", "pcm_s16le", output}))
        qFatal("bare ffmpeg failed");
    return timer.nsecsElapsed() / 1e9;
}

double serviceSeconds(AudioConverter& converter, const QString& input, const QString& output)
{
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    converter.convertToWav(input, output, {}, [&](const std::optional<ConversionError>& error) {
        if (error)
            qFatal("conversion failed: %s", qPrintable(error->errorDescription()));
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return timer.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The service's diagnostics go to standard output; the figures go to a copy of it taken first.
    std::fflush(stdout);
    FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString ffmpeg = FFmpegLocator::locate();
    AudioConverter converter(&FFmpegLocator::locate);
    converter.checkFFmpegSupportInBackground();
    QTemporaryDir dir;
    const QString input = dir.filePath("ten-minutes.m4a");
    std::fprintf(report, "generating a 10-minute AAC file...\n");
    if (!runFFmpeg(ffmpeg, {"-f", "lavfi", "-i", "sine=frequency=440:duration=600", "-f", "lavfi", "-i",
                            "sine=frequency=660:duration=600", "-filter_complex", "[0:a][1:a]amerge=inputs=2",
                            "-ar", "44100", "-c:a", "aac", "-b:a", "128k", input}))
        qFatal("could not generate the input");

    std::vector<double> bare, service, ratios;
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0)
            bare.push_back(bareSeconds(ffmpeg, input, dir.filePath("bare.wav")));
        service.push_back(serviceSeconds(converter, input, dir.filePath("service.wav")));
        if (run % 2 == 1)
            bare.push_back(bareSeconds(ffmpeg, input, dir.filePath("bare.wav")));
        ratios.push_back(service.back() / bare.back());
        std::fprintf(report, "run %d: bare %.3f s, service %.3f s, ratio %.3f\n", run + 1, bare.back(), service.back(),
                     ratios.back());
        std::fflush(report);
    }
    const double ratio = median(ratios);
    std::fprintf(report, "median bare ffmpeg: %.3f s\nmedian conversion service: %.3f s\n"
                 "first conversion of the process: ratio %.3f\nmedian ratio: %.3f (goal 1.05 or less: %s)\n",
                 median(bare), median(service), ratios.front(), ratio, ratio <= 1.05 ? "met" : "missed");
    return 0;
}
