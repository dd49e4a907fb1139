#pragma once

#include <QString>

#include <cstdio>

// What the command prints itself: results on its own output, errors on standard error. The job code's
// diagnostics go elsewhere (see main).
namespace CliOutput {

void line(std::FILE* out, const QString& text);
void text(std::FILE* out, const QString& text);
// "scrivora-cli: MESSAGE" on standard error.
void error(const QString& message);
// "scrivora-cli COMMAND: MESSAGE" and where the usage is, on standard error; answers status 2.
int usageError(const QString& command, const QString& message);
// "scrivora-cli: MESSAGE" on standard error for a run that cannot work, refused before any; answers status 2.
int refusal(const QString& message);

}
