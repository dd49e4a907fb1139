/*
 * Fills one temporary folder with random model files and a recording of two voices, by running two
 * Python scripts, flite and sox as child processes. The constructor does all the work through
 * make() and keeps the first failure as text, so nothing throws. wav() and hubFiles() only look
 * into that folder and report no failure themselves, which is why a caller checks problem() first.
 */
#include "GeneratedDiariser.h"
#include "HangCeiling.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

// Empty when the program ran to a clean exit; otherwise whether it hung or failed, with what it printed.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!process.waitForFinished(hangCeilingMs)) {
        // The endless second wait lets the killed program be reaped before its QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished(-1);
        return command + QStringLiteral(" timed out: ") + QString::fromLocal8Bit(process.readAllStandardError());
    }
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return command + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

} // namespace

GeneratedDiariser& GeneratedDiariser::shared()
{
    // Built on the first call and destroyed at program exit, when QTemporaryDir removes the
    // folder.
    static GeneratedDiariser instance;
    return instance;
}

// make() writes into m_folder, which is ready because it is declared before m_problem.
GeneratedDiariser::GeneratedDiariser() : m_problem(make()) {}

QString GeneratedDiariser::make()
{
    for (const char* script : {DIARISATION_REFERENCE_SCRIPT, RANDOM_DIARISER_SCRIPT})
        if (QString problem = run(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(script), m_folder.path()});
            !problem.isEmpty())
            return problem;
    // Voice and text alternate, so the loop steps by two and makes turn0.wav and turn2.wav.
    const QStringList turns{QStringLiteral("awb"), QStringLiteral("The harbour was quiet when the boats came back."),
                            QStringLiteral("slt"), QStringLiteral("She counted the crates twice before noon.")};
    QStringList join;
    for (int i = 0; i < turns.size(); i += 2) {
        const QString raw = m_folder.filePath(QStringLiteral("raw%1.wav").arg(i));
        const QString padded = m_folder.filePath(QStringLiteral("turn%1.wav").arg(i));
        QString problem = run(QStringLiteral("flite"), {QStringLiteral("-voice"), turns[i], QStringLiteral("-t"),
                                                        turns[i + 1], QStringLiteral("-o"), raw});
        // The turns get one common format, which sox needs to join them. Padding both ends of each
        // leaves a full second between the voices.
        if (problem.isEmpty())
            problem = run(QStringLiteral("sox"), {QStringLiteral("-R"), raw, QStringLiteral("-r"), QStringLiteral("16000"),
                                                  QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                  QStringLiteral("16"), padded, QStringLiteral("pad"), QStringLiteral("0.5"),
                                                  QStringLiteral("0.5")});
        if (!problem.isEmpty())
            return problem;
        join << padded;
    }
    // Given several inputs, sox joins them in order into the last name.
    return run(QStringLiteral("sox"), join << wav());
}

QString GeneratedDiariser::wav() const
{
    return m_folder.filePath(QStringLiteral("two-voices.wav"));
}

std::vector<std::pair<std::string, std::string>> GeneratedDiariser::hubFiles() const
{
    const std::pair<const char*, std::string> published[] = {
        {"segmentation.bin", "pyannote/segmentation-3.0/pytorch_model.bin"},
        {"embedding.bin", "pyannote/wespeaker-voxceleb-resnet34-LM/pytorch_model.bin"},
        {"xvec_transform.npz", "pyannote/speaker-diarization-community-1/plda/xvec_transform.npz"},
        {"plda.npz", "pyannote/speaker-diarization-community-1/plda/plda.npz"}};
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& [local, repoPath] : published) {
        QFile file(m_folder.filePath(QString::fromUtf8(local)));
        // An unreadable file still gets its entry, with no bytes.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        files.emplace_back(repoPath, bytes.toStdString());
    }
    return files;
}
