#pragma once

#include <QStringList>

#include <cstdio>

// `transcribe`: reads the options, refuses what cannot work before any work starts, then runs the batch
// until it ends or a stop signal comes; answers the exit status.
class TranscribeCommand {
public:
    static int run(const QStringList& arguments, std::FILE* out);
};
