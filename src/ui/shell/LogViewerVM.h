#pragma once

#include "model/Result.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class LogStoreVM;
class ReplaceFileQuestion;

// State of one presentation of the log viewer: the application's log file and, on the second tab,
// the recent errors and faults, which are read once per presentation and then kept.
class LogViewerVM : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/shell/ReplaceFileQuestion.h")
    Q_PROPERTY(QString logText READ logText NOTIFY logTextChanged)
    Q_PROPERTY(int selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(bool isLoadingSystemLog READ isLoadingSystemLog NOTIFY isLoadingSystemLogChanged)
    Q_PROPERTY(QString exportFileName READ exportFileName NOTIFY selectedTabChanged)
    Q_PROPERTY(QUrl exportFolder READ exportFolder CONSTANT)
    Q_PROPERTY(QString exportError READ exportError NOTIFY exportErrorChanged)
    Q_PROPERTY(ReplaceFileQuestion* replaceQuestion READ replaceQuestion CONSTANT)

public:
    enum Tab { appLog = 0, systemLog = 1 };
    static constexpr int systemLogMinutes = 60;

    explicit LogViewerVM(const LogStoreVM& logStore, QObject* parent = nullptr);

    QString logText() const { return m_logText; }
    int selectedTab() const { return m_selectedTab; }
    void setSelectedTab(int tab);
    bool isLoadingSystemLog() const { return m_isLoadingSystemLog; }
    QString exportFileName() const;
    // Where the save dialog starts: the user's documents folder, else the home folder.
    QUrl exportFolder() const;
    QString exportError() const { return m_exportError; }
    ReplaceFileQuestion* replaceQuestion() const { return m_replaceQuestion; }

    // Reads the log file as it is now; the viewer shows no live view.
    Q_INVOKABLE void loadAppLog();
    Q_INVOKABLE void copyLogText() const;
    // Writes the shown text to `file` in one piece, once replaceQuestion is answered with Replace when
    // a file is already there; a failure is published in exportError.
    Q_INVOKABLE void exportLogText(const QUrl& file);
    Status exportLogTo(const QString& path);

signals:
    void logTextChanged();
    void selectedTabChanged();
    void isLoadingSystemLogChanged();
    void exportErrorChanged();

private:
    void loadSystemLog();
    void setLogText(const QString& text);
    void setLoadingSystemLog(bool loading);
    void setExportError(const QString& error);

    const LogStoreVM& m_logStore;
    QString m_logText;
    int m_selectedTab = appLog;
    bool m_isLoadingSystemLog = false;
    std::optional<QString> m_systemLogText;
    QString m_exportError;
    ReplaceFileQuestion* m_replaceQuestion;
};
