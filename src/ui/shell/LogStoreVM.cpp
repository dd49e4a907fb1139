#include "ui/shell/LogStoreVM.h"

#include "model/FileUtils.h"
#include "model/Scheduler.h"
#include "ui/shell/LogEntries.h"
#include "ui/shell/LogViewerVM.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThreadPool>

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

LogStoreVM::LogStoreVM(const QString& fileName, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler)
{
    const QString folder = logFolder();
    QDir().mkpath(folder);
    m_logFilePath = QDir(folder).filePath(fileName);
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
    m_file.write((LogEntries::stamped(m_scheduler.now().time(), message) + QLatin1Char('\n')).toUtf8());
    m_file.flush();
    ::fsync(m_file.handle());
}

void LogStoreVM::readSystemLog(int minutes, QObject* receiver, std::function<void(const QString&)> line,
    std::function<void()> completion) const
{
    const QString path = m_logFilePath;
    const QTime now = m_scheduler.now().time();
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([=] {
        QStringList lines;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines = LogEntries::errorLinesWithin(QString::fromUtf8(file.readAll()), now, minutes);
        else
            lines = {QStringLiteral("Failed to read log file: ") + file.errorString()};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, lines, line, completion] {
                if (!guard)
                    return;
                for (const QString& text : lines)
                    line(text);
                completion();
            },
            Qt::QueuedConnection);
    });
}

QObject* LogStoreVM::makeViewer()
{
    return new LogViewerVM(*this);
}
