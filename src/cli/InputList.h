#pragma once

#include "cli/TranscribeOptions.h"
#include "model/Result.h"

#include <QList>
#include <QString>

// One thing to transcribe: an absolute local path (which may be missing; the run says so), a web address,
// or "-", the audio on standard input.
struct Input {
    QString text;
    bool isAddress = false;
    // The file's folder under the folder input it was found in ("" when the file was given itself).
    QString subfolder = {};
    // The name the job and its files take; empty: the media file's name.
    QString title = {};
    // Where the media is read from when not from text: standard input's copy.
    QString file = {};

    bool isStandardInput() const { return text == QLatin1String("-"); }

    bool operator==(const Input&) const = default;
};

// The inputs of a run as the command line gives them: files, folders (their media files, subfolders with
// recursive), web addresses and @LIST files of inputs, one a line. Expanded, the list is sorted, so every
// process that expands the same arguments cuts it into the same shards.
class InputList {
public:
    // An error, before any work, for an @LIST that cannot be read or an address that is not http(s).
    static Result<QList<Input>> expand(const QStringList& given, bool recursive);
    // The shard's part of a sorted list: items [part*n/parts, (part+1)*n/parts).
    static QList<Input> shard(const QList<Input>& sorted, const Shard& shard);

private:
    static Status add(const QString& text, bool recursive, QList<Input>& into);
    static Status addList(const QString& listPath, bool recursive, QList<Input>& into);
    static void addFolder(const QString& folder, bool recursive, QList<Input>& into);
};
