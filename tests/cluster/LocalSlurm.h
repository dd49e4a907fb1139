#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A one-node Slurm of Debian's slurmctld, slurmd and munged, run as the current user with everything
// (configuration, state, key, sockets, logs) in one folder and on ports the system picks; the daemons run
// in the foreground as children and end with the object.
class LocalSlurm {
public:
    static constexpr int cpus = 4;

    explicit LocalSlurm(const QString& folder);
    ~LocalSlurm();

    // Empty when the node is up and idle; otherwise what went wrong, with the daemons' logs.
    QString problem() const { return m_problem; }
    // The environment Slurm's commands need to reach this cluster.
    QProcessEnvironment environment() const;
    // Runs a Slurm command to its end; its exit code, standard output in out, standard error in err.
    int command(const QString& program, const QStringList& arguments, QString* out = nullptr, QString* err = nullptr) const;
    QString logs() const;

private:
    bool startDaemon(const QString& program, const QStringList& arguments);
    bool writeConfiguration();
    bool waitForIdleNode();

    QString m_folder;
    QString m_problem;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
};
