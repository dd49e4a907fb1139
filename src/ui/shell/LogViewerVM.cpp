/*
 * Holds the one text the log viewer shows and fills it from the log file or the system journal,
 * depending on the tab. Changing the tab starts the matching load; copying and exporting then work
 * on whatever text is shown at that moment. The private setters emit their signal only on a real
 * change, so the load paths can call them freely.
 */
#include "ui/shell/LogViewerVM.h"

#include "model/WholeFileWriter.h"
#include "ui/shell/LogStoreVM.h"
#include "ui/shell/ReplaceFileQuestion.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringDecoder>

#include <memory>

LogViewerVM::LogViewerVM(const LogStoreVM& logStore, QObject* parent)
    : QObject(parent), m_logStore(logStore), m_replaceQuestion(new ReplaceFileQuestion(this))
{
}

void LogViewerVM::setSelectedTab(int tab)
{
    if (tab == m_selectedTab || (tab != appLog && tab != systemLog))
        return;
    // The tab must be stored before loading starts, because the journal callback compares it to
    // decide whether its lines may be shown.
    m_selectedTab = tab;
    emit selectedTabChanged();
    if (tab == appLog)
        loadAppLog();
    else
        loadSystemLog();
}

QString LogViewerVM::exportFileName() const
{
    return m_selectedTab == systemLog ? QStringLiteral("system.log") : QStringLiteral("app.log");
}

QUrl LogViewerVM::exportFolder() const
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

void LogViewerVM::loadAppLog()
{
    // A journal read may still be running after a switch back to this tab, and its loading mark
    // doesn't belong to the file's text.
    setLoadingSystemLog(false);
    QFile file(m_logStore.logFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        setLogText({});
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoding is lazy and runs on conversion to QString, so hasError can be asked only
    // afterwards. Text that is not valid UTF-8 is shown as empty.
    const QString text = decoder.decode(file.readAll());
    setLogText(decoder.hasError() ? QString() : text);
}

void LogViewerVM::loadSystemLog()
{
    if (m_systemLogText) {
        setLogText(*m_systemLogText);
        setLoadingSystemLog(false);
        return;
    }
    setLoadingSystemLog(true);
    setLogText({});
    // Both callbacks outlive this call, so they share ownership of the buffer.
    auto accumulated = std::make_shared<QString>();
    m_logStore.readSystemLog(
        systemLogMinutes, this,
        [this, accumulated](const QString& line) {
            *accumulated += line + QLatin1Char('\n');
            // Lines that arrive while the other tab is shown are only collected, so they don't
            // overwrite the file's text.
            if (m_selectedTab == systemLog)
                setLogText(*accumulated);
        },
        [this, accumulated] {
            // Even an empty result is kept: the optional then has a value, which tells "read, no
            // entries" from "not read yet" and prevents another read.
            m_systemLogText = *accumulated;
            setLoadingSystemLog(false);
        });
}

void LogViewerVM::copyLogText() const
{
    QGuiApplication::clipboard()->setText(m_logText);
}

void LogViewerVM::exportLogText(const QUrl& file)
{
    m_replaceQuestion->writeOrAsk(file.toLocalFile(), [this](const QString& path) { exportLogTo(path); });
}

Status LogViewerVM::exportLogTo(const QString& path)
{
    // A Status holds an error when it has a value, so an empty one means success and clears the
    // message of an earlier failure.
    const Status failed = WholeFileWriter::write(path, m_logText.toUtf8());
    if (!failed) {
        setExportError({});
        return std::nullopt;
    }
    const AppError error{QStringLiteral("LogViewerVM"), 1,
        QStringLiteral("Could not export the log to ") + path + QStringLiteral(": ")
            + failed->userInfo.value(WholeFileWriter::reasonKey).toString()};
    setExportError(error.description);
    return error;
}

void LogViewerVM::setLogText(const QString& text)
{
    if (text == m_logText)
        return;
    m_logText = text;
    emit logTextChanged();
}

void LogViewerVM::setLoadingSystemLog(bool loading)
{
    if (loading == m_isLoadingSystemLog)
        return;
    m_isLoadingSystemLog = loading;
    emit isLoadingSystemLogChanged();
}

void LogViewerVM::setExportError(const QString& error)
{
    if (error == m_exportError)
        return;
    m_exportError = error;
    emit exportErrorChanged();
}
