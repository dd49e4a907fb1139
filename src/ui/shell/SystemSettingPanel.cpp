#include "ui/shell/SystemSettingPanel.h"

#include "model/Console.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

QList<QStringList> SystemSettingPanel::soundSettingsCommands()
{
    return {
        {QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")},
        {QStringLiteral("pavucontrol")},
        {QStringLiteral("pwvucontrol")},
    };
}

void SystemSettingPanel::openScreenCaptureSettings()
{
    openSoundSettings();
}

void SystemSettingPanel::openMicrophoneSettings()
{
    openSoundSettings();
}

void SystemSettingPanel::openSoundSettings()
{
    for (QStringList command : soundSettingsCommands()) {
        const QString program = QStandardPaths::findExecutable(command.takeFirst());
        if (program.isEmpty())
            continue;
        if (QProcess::startDetached(program, command))
            return;
        printLine(QStringLiteral("Failed to open sound settings with ") + program);
    }
    printLine(QStringLiteral("No sound settings application found"));
}

void SystemSettingPanel::requestMicrophoneAccess(std::function<void(bool granted)> completion,
                                                 const AudioInputProvider& inputs)
{
    const bool granted = !inputs.audioInputs().isEmpty();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [completion = std::move(completion), granted] { completion(granted); },
        Qt::QueuedConnection);
}
