/*
 * Opens the desktop's sound settings by trying a fixed list of programs, and answers a microphone
 * request by listing the inputs. Both kinds of settings lead to the same programs.
 */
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
    // Taken by value because takeFirst() strips the program and leaves the arguments:
    // gnome-control-center is looked up, and "sound" remains to be passed. A program that is
    // absent or does not start gives way to the next.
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

void SystemSettingPanel::requestMicrophoneAccess(std::function<void(bool granted, const QString& failure)> completion,
                                                 const AudioInputProvider& inputs)
{
    const Result<QList<AudioDevice>> listed = inputs.listInputs();
    // An empty list and a failed listing both deny access, but only the failed one carries a
    // reason.
    const bool granted = listed && !listed.value().isEmpty();
    const QString failure = listed ? QString() : listed.error().localizedDescription();
    // Queued even when called on the main thread, so the completion cannot run before this method
    // returns. It is called unchecked and must not be empty.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = std::move(completion), granted, failure] { completion(granted, failure); }, Qt::QueuedConnection);
}
