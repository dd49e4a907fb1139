/*
 * Runs journalctl on a pool thread and turns its JSON output into text lines for a receiver on the
 * main thread. read() builds the arguments and a Delivery on the calling thread; run() then blocks
 * on the process, cuts its output at line feeds and posts each batch. Batches, a failure line and
 * the completion go through one queue in that order, so the completion comes last.
 */
#include "platform/SystemJournal.h"

#include "model/Console.h"
#include "platform/JournalJson.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimeZone>

#include <unistd.h>

namespace {

// The name the journal records as _COMM: the kernel's name of this process.
QString processName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    // The kernel cuts this name to 15 bytes, so the file name of a longer program would not match
    // it; that name is the fallback when /proc gives nothing.
    if (comm.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Hands what a read finds to the main thread, where the receiver is checked before each call.
class Delivery {
public:
    Delivery(QObject* receiver, std::function<void(const QString&)> line, std::function<void()> completion)
        : m_guard(receiver), m_line(std::move(line)), m_completion(std::move(completion))
    {
    }

    void send(const QStringList& lines) const
    {
        if (lines.isEmpty())
            return;
        // The lambda holds copies, since it runs after send() has returned and perhaps after the
        // Delivery is gone. The guard is tested inside it, on the main thread, not here on the
        // worker.
        post([guard = m_guard, line = m_line, lines] {
            if (guard)
                for (const QString& text : lines)
                    line(text);
        });
    }

    void complete() const
    {
        post([guard = m_guard, completion = m_completion] {
            if (guard)
                completion();
        });
    }

private:
    static void post(std::function<void()> work)
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    }

    QPointer<QObject> m_guard;
    std::function<void(const QString&)> m_line;
    std::function<void()> m_completion;
};

QStringList entryLines(const QByteArray& output, const QTimeZone& zone)
{
    QStringList lines;
    for (const QByteArray& json : output.split('\n'))
        lines += JournalJson::messageLines(json, zone);
    return lines;
}

QString failureOf(QProcess& process)
{
    // Asked first: a process that never started has no exit code of its own, and the default of 0
    // would pass for success below.
    if (process.error() == QProcess::FailedToStart)
        return process.errorString();
    if (process.exitStatus() == QProcess::CrashExit)
        return process.program() + QStringLiteral(" crashed");
    if (process.exitCode() == 0)
        return {};
    const QString reason = QString::fromUtf8(process.readAllStandardError()).simplified();
    return QStringLiteral("%1 exited with code %2").arg(process.program()).arg(process.exitCode())
           + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

// Entries are handed on as whole lines of output arrive.
void run(const QString& program, const QStringList& arguments, const Delivery& delivery)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    QProcess process;
    process.start(program, arguments, QIODevice::ReadOnly);
    QByteArray pending;
    for (bool running = process.waitForStarted(-1); running;) {
        running = process.waitForReadyRead(-1);
        // Read even when the wait returned false, as the last output may still be buffered when
        // the process ends.
        pending += process.readAllStandardOutput();
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            continue;
        // With "a\nb\nc" pending, end is 3: "a" and "b" go out and "c" waits for the rest of its
        // line.
        delivery.send(entryLines(pending.left(end), zone));
        pending.remove(0, end + 1);
    }
    process.waitForFinished(-1);
    // A last entry without a closing line feed is still in pending here.
    delivery.send(entryLines(pending + process.readAllStandardOutput(), zone));
    if (const QString failure = failureOf(process); !failure.isEmpty()) {
        const QString line = QStringLiteral("Failed to run log command: ") + failure;
        printLine(line);
        delivery.send({line});
    }
    delivery.complete();
}

} // namespace

SystemJournal::SystemJournal(QString program) : m_program(std::move(program)) {}

QStringList SystemJournal::arguments(int minutes) const
{
    return {QStringLiteral("--no-pager"),
            QStringLiteral("--quiet"),
            // Long messages in full, not as null.
            QStringLiteral("--all"),
            QStringLiteral("--output=json"),
            QStringLiteral("--priority=err"),
            QStringLiteral("--since=-%1min").arg(minutes),
            QStringLiteral("_UID=%1").arg(::getuid()),
            QStringLiteral("_COMM=") + processName()};
}

void SystemJournal::read(int minutes, QObject* receiver, std::function<void(const QString&)> line,
                         std::function<void()> completion) const
{
    // The job captures the program and arguments by value and not this object, which may therefore
    // be destroyed while journalctl runs.
    QThreadPool::globalInstance()->start(
        [program = m_program, arguments = arguments(minutes),
         delivery = Delivery(receiver, std::move(line), std::move(completion))] { run(program, arguments, delivery); });
}
