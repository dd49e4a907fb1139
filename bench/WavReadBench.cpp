// Peak memory of the engine's WAV reader against the floor: the float samples it must hand to whisper.cpp.
// Each measurement runs in a child process of its own (this program run again), so its peak is its own;
// reader and floor alternate, paired, on the same generated files.
// Usage: wav_read_bench [minutes] [runs]   (default 60 minutes, 3 runs)
#include "engines/whispercpp/WhisperCppAudioLoader.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Measures memory by running this same program as a child, once to read a generated WAV file and
// once to hold only the samples. The parent writes the file for each layout, starts the children
// in turn and takes their peak from the usage record that comes with their exit. A child prints no
// figures; its exit status alone says whether the work was done, and a failure ends the whole
// bench. The medians of the two kinds of run are then compared.
struct Layout {
    const char* name;
    int rate;
    int channels;
};

// Builds a 44-byte PCM header; the RIFF size leaves out its own first 8 bytes, hence 36 plus the
// data. For 48 kHz stereo the byte rate is 48,000 * 2 * 2 = 192,000.
QByteArray header(const Layout& layout, quint32 dataBytes)
{
    QByteArray out(44, '\0');
    char* p = out.data();
    std::memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(quint16(layout.channels), p + 22);
    qToLittleEndian<quint32>(quint32(layout.rate), p + 24);
    qToLittleEndian<quint32>(quint32(layout.rate * layout.channels * 2), p + 28);
    qToLittleEndian<quint16>(quint16(layout.channels * 2), p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return out;
}

// A 440 Hz tone, written a second at a time.
void writeTone(const QString& path, const Layout& layout, int minutes)
{
    const qint64 frames = qint64(layout.rate) * 60 * minutes;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The header's sizes are 32-bit, so the data has to stay under 4 GiB; an hour of 48 kHz stereo
    // is 691,200,000 bytes.
    file.write(header(layout, quint32(frames * layout.channels * 2)));
    std::vector<qint16> second(size_t(layout.rate * layout.channels));
    // The angle is taken from start + i, so the tone runs on without a jump between blocks. The
    // one-second buffer is reused, which keeps the parent small however long the file is.
    for (qint64 start = 0; start < frames; start += layout.rate) {
        for (int i = 0; i < layout.rate; ++i)
            for (int c = 0; c < layout.channels; ++c)
                second[size_t(i * layout.channels + c)] =
                    qToLittleEndian(qint16(8000 * std::sin(2 * M_PI * 440 * double(start + i) / layout.rate)));
        file.write(reinterpret_cast<const char*>(second.data()), qint64(second.size() * 2));
    }
}

int childMain(const QString& mode, const QString& argument)
{
    if (mode == "reader") {
        const Result<std::vector<float>> samples = WhisperCppAudioLoader::loadAudioFile(argument);
        if (!samples)
            qFatal("%s", qPrintable(samples.error().description));
        return samples.value().empty() ? 1 : 0;
    }
    std::vector<float> floor(argument.toULongLong());
    // Writing every element makes all of the buffer's pages resident, and reading the last one
    // back puts the result to use.
    std::fill(floor.begin(), floor.end(), 0.5f);
    return floor.back() == 0.5f ? 0 : 1;
}

// Peak resident memory of one child run, in MB.
double peakMB(const char* self, const QString& mode, const QString& argument)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self, self, "--child", qPrintable(mode), qPrintable(argument), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and leaves the output
        // buffers copied from the parent unwritten.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where a total over all children would keep the
    // largest peak so far. A signal or a non-zero status ends the bench.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s run failed", qPrintable(mode));
    // Linux reports ru_maxrss in kilobytes.
    return double(usage.ru_maxrss) / 1024.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before the application object is made, so the child carries as little besides its
    // task as possible.
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return childMain(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir folder;
    const qint64 outputSamples = qint64(WhisperCppAudioLoader::sampleRate) * 60 * minutes;
    // Four bytes a float: at 16,000 samples a second, 60 minutes would come to 57,600,000 samples,
    // or 219.7 MB.
    const double floatMB = double(outputSamples) * 4 / 1048576.0;
    std::printf("%d min of audio: float samples %.1f MB\n", minutes, floatMB);
    for (const Layout& layout : {Layout{"16 kHz mono 16-bit", 16000, 1}, Layout{"48 kHz stereo 16-bit", 48000, 2}}) {
        const QString path = folder.filePath(QString("%1-%2.wav").arg(layout.rate).arg(layout.channels));
        writeTone(path, layout, minutes);
        std::vector<double> reader, floor;
        for (int run = 0; run < runs; ++run) {
            reader.push_back(peakMB(argv[0], "reader", path));
            floor.push_back(peakMB(argv[0], "floor", QString::number(outputSamples)));
        }
        const double overhead = median(reader) - median(floor);
        std::printf("%-22s reader peak %7.1f MB, floor %7.1f MB, over the floor %6.1f MB (goal <= 64), ratio %.3f\n",
                    layout.name, median(reader), median(floor), overhead, median(reader) / median(floor));
        // Removed before the next layout is written, so only one of the large files is on disk at
        // a time.
        QFile::remove(path);
    }
    return 0;
}
