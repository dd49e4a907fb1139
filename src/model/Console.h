#pragma once

#include <QString>

// Diagnostics are plain lines on standard output; the application captures them into its log.
void printLine(const QString& line);
