/*
 * Puts the outcome of loading ggml's CPU backend into words, for the About page and for the log.
 */
#include "ui/settings/InstructionSetVM.h"

InstructionSetVM::InstructionSetVM(QObject* parent) : InstructionSetVM(mlrt::CpuBackend::load(), parent) {}

// The result is read only here and not kept, which is why both properties can be constant.
InstructionSetVM::InstructionSetVM(const mlrt::Result<mlrt::CpuBackend>& loaded, QObject* parent)
    : QObject(parent)
    , m_available(bool(loaded))
    , m_text(loaded ? QString::fromStdString(loaded.value().summary())
                    : QStringLiteral("Unavailable: ") + QString::fromStdString(loaded.error().message))
{
}

QString InstructionSetVM::logLine(const mlrt::Result<mlrt::CpuBackend>& loaded)
{
    // A failure gives a full line with its reason; a success also names the folder the backend
    // came from.
    if (!loaded)
        return QStringLiteral("No ggml CPU backend could be loaded: ") + QString::fromStdString(loaded.error().message);
    return QStringLiteral("ggml CPU backend: ") + QString::fromStdString(loaded.value().summary()) + QStringLiteral(" from ") +
           QString::fromStdString(loaded.value().folder());
}
