#pragma once

#include <QList>
#include <QProcess>
#include <QString>

// A web server on 127.0.0.1 (Python's http.server, in a child process) whose every answer is a video of size
// bytes of which only the first `sent` arrive: then it holds the connection open, or cuts it. A download from it
// is caught part-way, as a slow or broken site leaves one.
class HeldHttpServer {
public:
    enum class After { hold, cut };

    HeldHttpServer(qint64 size, qint64 sent, After after);
    ~HeldHttpServer();

    QString url(const QString& path) const { return QString("http://127.0.0.1:%1/%2").arg(m_port).arg(path); }
    bool isServing() const { return m_port > 0; }
    // The processes whose command line names this server (a downloader fetching from it), by id.
    QList<qint64> clientProcesses() const;

private:
    QProcess m_process;
    int m_port = 0;
};
