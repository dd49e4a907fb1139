#pragma once

#include <QString>
#include <QStringList>

// A stand-in for yt-dlp: a bash script, first on PATH while this lives, that records each run and then runs
// the test's body. The body sees $out (the output template), $dir (its folder, the download folder) and
// $link (the argument after "--").
class FakeYtDlp {
public:
    FakeYtDlp(const QString& folder, const QString& body);
    ~FakeYtDlp();
    FakeYtDlp(const FakeYtDlp&) = delete;
    FakeYtDlp& operator=(const FakeYtDlp&) = delete;

    int runCount() const;
    // The arguments of one run, in order.
    QStringList arguments(int run) const;
    // The PATH one run was given.
    QString path(int run) const;

private:
    QStringList record(int run) const;

    QString m_records;
    QByteArray m_savedPath;
};
