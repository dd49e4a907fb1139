#include "GeneratedDiariser.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

GeneratedDiariser& GeneratedDiariser::shared()
{
    static GeneratedDiariser instance;
    return instance;
}

GeneratedDiariser::GeneratedDiariser() : m_problem(make()) {}

QString GeneratedDiariser::make()
{
    if (!run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DIARISATION_REFERENCE_SCRIPT), m_folder.path()})
        || !run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(RANDOM_DIARISER_SCRIPT), m_folder.path()}))
        return QStringLiteral("the checkpoint scripts failed");
    const QStringList turns{QStringLiteral("awb"), QStringLiteral("The harbour was quiet when the boats came back."),
                            QStringLiteral("slt"), QStringLiteral("She counted the crates twice before noon.")};
    QStringList join;
    for (int i = 0; i < turns.size(); i += 2) {
        const QString raw = m_folder.filePath(QStringLiteral("raw%1.wav").arg(i));
        const QString padded = m_folder.filePath(QStringLiteral("turn%1.wav").arg(i));
        if (!run(QStringLiteral("flite"), {QStringLiteral("-voice"), turns[i], QStringLiteral("-t"), turns[i + 1],
                                           QStringLiteral("-o"), raw})
            || !run(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                                            QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), padded,
                                            QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("0.5")}))
            return QStringLiteral("flite or sox failed");
        join << padded;
    }
    return run(QStringLiteral("sox"), join << wav()) ? QString() : QStringLiteral("sox could not join the turns");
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
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        files.emplace_back(repoPath, bytes.toStdString());
    }
    return files;
}
