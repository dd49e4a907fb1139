#pragma once

#include "model/Result.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

// Routes the process's standard output and error through a pipe. A reader thread echoes every
// chunk unchanged to the original standard output and hands its text, in order, to the sink on
// the context object's thread, which must outlive the capture. Characters split between two
// reads are joined, not dropped.
class LogCapture {
public:
    using Sink = std::function<void(const QString& text)>;
    static constexpr int chunkSize = 4096;

    // Redirects descriptors 1 and 2; the capture lasts until stop() or destruction.
    static Result<std::unique_ptr<LogCapture>> start(QObject* context, Sink sink);
    ~LogCapture();

    // Puts the original descriptors back, waits until everything written so far is echoed and
    // delivers it to the sink before returning. Must run on the context object's thread.
    void stop();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    LogCapture(QObject* context, Sink sink, int readFd, int originalStdout, int originalStderr);
    void readUntilClosed();
    void echo(const char* bytes, long length) const;
    void giveBackDescriptors() const;

    QObject* m_context;
    Sink m_sink;
    int m_readFd;
    int m_originalStdout;
    int m_originalStderr;
    std::thread m_reader;
    bool m_stopped = false;
};
