#pragma once

#include "model/Result.h"

#include <QString>

// The folder one web download writes into, made for it alone inside the save folder. Until its file is handed
// to a job the folder holds a mark that the downloading process keeps locked: a later start removes a marked
// folder whose process ended (a crash, a kill) and leaves alone one still being written and every folder
// without the mark, so it never touches media that are not its own unfinished downloads.
class DownloadFolder {
public:
    static const QString markName;

    // A new folder in saveFolder named name, or "name-2", "name-3"... when that is taken, marked and locked.
    static Result<DownloadFolder> make(const QString& saveFolder, const QString& name);
    // Removes the marked folders in saveFolder that no running process holds; returns how many went.
    static int sweep(const QString& saveFolder);

    DownloadFolder(DownloadFolder&& other) noexcept;
    DownloadFolder& operator=(DownloadFolder&& other) noexcept;
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;
    // Lets go of the lock and leaves the mark, so a folder nobody decided on is swept later.
    ~DownloadFolder();

    const QString& path() const { return m_path; }
    // The download now belongs to a job: the mark goes, the files stay.
    void keep();
    // Removes what the download wrote, the mark and the folder.
    void discard();

private:
    DownloadFolder(QString path, int lock) : m_path(std::move(path)), m_lock(lock) {}
    void release();

    QString m_path;
    int m_lock = -1;
};
