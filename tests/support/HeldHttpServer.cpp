/*
 * Runs an inline Python script as a web server that announces a full-length body but sends only
 * part of it. The constructor passes the sizes and the ending as arguments, then waits for the
 * script to print its port. That port is also how clientProcesses recognises the programs fetching
 * from it.
 */
#include "HeldHttpServer.h"

#include "HangCeiling.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Content-Length states the full size while do_GET writes only `sent` zero bytes, so the client
// knows it is short. Each connection has its own thread, so a held one does not block the next
// request.
const char* const script = R"(
import http.server, sys
size, sent, after = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def headers_only(self):
        self.send_response(200)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Content-Length", str(size))
        self.end_headers()

    def do_HEAD(self):
        self.headers_only()

    def do_GET(self):
        self.headers_only()
        try:
            self.wfile.write(b"\0" * sent)
            self.wfile.flush()
            if after == "hold":
                # Returns once the client has closed its end.
                while self.connection.recv(65536):
                    pass
        except OSError:
            pass
        self.close_connection = True

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port", server.server_address[1], flush=True)
server.serve_forever()
)";

} // namespace

HeldHttpServer::HeldHttpServer(qint64 size, qint64 sent, After after)
{
    m_process.setProgram("python3");
    // With -c, Python puts "-c" itself in sys.argv[0], so size, sent and the ending arrive as 1, 2
    // and 3.
    m_process.setArguments({"-u", "-c", script, QString::number(size), QString::number(sent),
                            after == After::hold ? "hold" : "cut"});
    m_process.start();
    const QRegularExpression serving(R"(port (\d+))");
    QString output;
    QDeadlineTimer deadline(hangCeilingMs);
    while (!serving.match(output).hasMatch() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_process.waitForReadyRead(100);
        output += m_process.readAllStandardOutput();
    }
    // Stays 0 when no port was printed, and isServing is then false.
    m_port = serving.match(output).captured(1).toInt();
}

HeldHttpServer::~HeldHttpServer()
{
    m_process.kill();
    m_process.waitForFinished();
}

QList<qint64> HeldHttpServer::clientProcesses() const
{
    // The closing slash ends the port number, so a server on port 4000 does not match a client of
    // port 40001.
    const QByteArray address = QString("127.0.0.1:%1/").arg(m_port).toUtf8();
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile commandLine("/proc/" + entry + "/cmdline");
        // A process that ended since the folder was listed fails to open and is skipped; the
        // server's own process is left out by its id.
        if (numeric && pid != m_process.processId() && commandLine.open(QIODevice::ReadOnly)
            && commandLine.readAll().contains(address))
            found.append(pid);
    }
    return found;
}
