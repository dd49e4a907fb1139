/*
 * Keeps the log file of the running launch open and creates the viewer state that reads it back.
 * The constructor replaces the file, and appendLog then stamps and writes through that one handle,
 * while readSystemLog hands its callbacks straight to the journal. If the file can't be opened,
 * the error is printed and later messages are dropped.
 */
#include "ui/shell/LogStoreVM.h"

#include "model/FileUtils.h"
#include "model/Scheduler.h"
#include "ui/shell/LogEntries.h"
#include "ui/shell/LogViewerVM.h"

#include <QDir>

#include <cstdio>
#include <unistd.h>

namespace {

QString logFolder()
{
    const Result<QString> primary = FileUtils::appSupportSubdirectory(QStringLiteral("log"));
    if (primary.ok())
        return primary.value();
    return QDir::homePath() + QStringLiteral("/Documents/scrivora");
}

} // namespace

LogStoreVM::LogStoreVM(const QString& fileName, Scheduler& scheduler, SystemJournal systemJournal, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_systemJournal(std::move(systemJournal))
{
    const QString folder = logFolder();
    QDir().mkpath(folder);
    m_logFilePath = QDir(folder).filePath(fileName);
    // The file is opened with Append, which would keep the text of an earlier launch if the old
    // file stayed.
    QFile::remove(m_logFilePath);
    m_file.setFileName(m_logFilePath);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (m_file.open(QIODevice::ReadWrite | QIODevice::Append, ownerOnly))
        m_file.setPermissions(ownerOnly);
    else
        std::printf("LogStoreVM: cannot open %s: %s\n", qPrintable(m_logFilePath),
            qPrintable(m_file.errorString()));
}

LogStoreVM::~LogStoreVM() = default;

void LogStoreVM::appendLog(const QString& message)
{
    if (!m_file.isOpen())
        return;
    // Captured output arrives in chunks that may hold several lines or only a line's end: each line with
    // text gets its own stamp, and no stamp stands alone.
    const QTime now = m_scheduler.now().time();
    // The lines of one chunk share one time: "a\n\nb" gives two stamped lines, and "\n" alone
    // writes nothing.
    QByteArray lines;
    for (const QString& line : message.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines += (LogEntries::stamped(now, line) + QLatin1Char('\n')).toUtf8();
    if (lines.isEmpty())
        return;
    m_file.write(lines);
    // QFile buffers writes, and fsync covers only what the system has already received, so the
    // flush must come first.
    m_file.flush();
    ::fsync(m_file.handle());
}

void LogStoreVM::readSystemLog(int minutes, QObject* receiver, std::function<void(const QString&)> line,
    std::function<void()> completion) const
{
    m_systemJournal.read(minutes, receiver, std::move(line), std::move(completion));
}

QObject* LogStoreVM::makeViewer()
{
    return new LogViewerVM(*this);
}
