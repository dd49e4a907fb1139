#pragma once

#include "model/Result.h"

#include <QDir>
#include <QLockFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The private temporary folder a run keeps its own jobs' store in, held by a lock file naming this
// process. A run killed outright cannot remove it, nor its jobs' converted audio; the next run does,
// once the lock shows that its owner is gone.
class RunFolder {
public:
    static inline const QString prefix = QStringLiteral("scrivora-cli-run-");

    // A fresh folder in the temporary folder, locked by this process.
    static Result<std::unique_ptr<RunFolder>> create();
    // Removes the folders of runs whose process is gone, with the converted audio (in audioFolder) of the
    // jobs their stores hold. Only this user's folders with our prefix and a lock file are looked at; a
    // folder whose owner still runs is left alone. Returns how many folders went.
    static int removeLeftovers(const QString& audioFolder);

    QString filePath(const QString& name) const { return m_folder.filePath(name); }
    // Ends the run's hold and removes the folder.
    void remove();

private:
    RunFolder() = default;

    QTemporaryDir m_folder{QDir::tempPath() + "/" + prefix + "XXXXXX"};
    std::unique_ptr<QLockFile> m_lock;
};
