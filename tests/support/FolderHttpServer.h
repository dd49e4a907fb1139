#pragma once

#include <QProcess>
#include <QString>

// Serves a folder over HTTP on 127.0.0.1 from a child process (Python's http.server), on a port the
// system picks.
class FolderHttpServer {
public:
    explicit FolderHttpServer(const QString& folder);
    ~FolderHttpServer();

    QString url(const QString& path) const { return QString("http://127.0.0.1:%1/%2").arg(m_port).arg(path); }
    bool isServing() const { return m_port > 0; }

private:
    QProcess m_process;
    QString m_output;
    int m_port = 0;
};
