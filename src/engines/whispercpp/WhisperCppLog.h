#pragma once

#include <QString>

#include <cstdio>

// Engine diagnostics are plain lines on standard output, which the application captures into its log.
inline void whisperCppLog(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}
