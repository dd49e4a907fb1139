#pragma once

#include <QString>
#include <QTemporaryFile>

// Collects what the code under test prints on standard output while it lives.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything printed so far.
    QString text();

private:
    QTemporaryFile m_file;
    int m_savedStdout = -1;
};
