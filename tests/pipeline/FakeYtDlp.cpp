/*
 * Writes an executable script into a folder of its own and puts that folder first on PATH until
 * destruction. The script leaves one record file per run, which the readers below turn back into
 * arguments and PATH.
 */
#include "FakeYtDlp.h"

#include <QDir>
#include <QFile>

namespace {

// Records are named by the number of files already there: 0, 1, 2. The first line holds PATH and
// the arguments follow, one per line.
const char* prologue = R"(#!/bin/bash
rec='%1'
n=$(ls "$rec" | wc -l)
{ printf 'PATH=%s\n' "$PATH"; printf '%s\n' "$@"; } > "$rec/$n"
out=; link=; prev=
for a in "$@"; do
  [ "$prev" = -o ] && out=$a
  [ "$prev" = -- ] && link=$a
  prev=$a
done
# The template doubles each "%" of the folder.
dir=$(dirname "${out//%%/%}")
)";

} // namespace

FakeYtDlp::FakeYtDlp(const QString& folder, const QString& body)
    : m_records(folder + "/records"), m_savedPath(qgetenv("PATH"))
{
    const QString bin = folder + "/bin";
    QDir().mkpath(bin);
    QDir().mkpath(m_records);
    QFile script(bin + "/yt-dlp");
    if (script.open(QIODevice::WriteOnly)) {
        // The body is appended after arg(), so percent signs in it stay untouched.
        script.write(QString(prologue).arg(m_records).toUtf8() + body.toUtf8() + '\n');
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", bin.toLocal8Bit() + ':' + m_savedPath);
}

FakeYtDlp::~FakeYtDlp()
{
    qputenv("PATH", m_savedPath);
}

int FakeYtDlp::runCount() const
{
    return int(QDir(m_records).entryList(QDir::Files).size());
}

QStringList FakeYtDlp::record(int run) const
{
    QFile file(m_records + '/' + QString::number(run));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // The record ends in a newline, so split() leaves an empty last entry.
    lines.removeLast();
    return lines;
}

QStringList FakeYtDlp::arguments(int run) const
{
    return record(run).mid(1);
}

QString FakeYtDlp::path(int run) const
{
    const QStringList lines = record(run);
    // Skips the five characters of "PATH=".
    return lines.isEmpty() ? QString() : lines.first().mid(5);
}
