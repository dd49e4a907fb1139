#pragma once

#include "mlrt/CpuBackend.h"

#include <QObject>
#include <QString>

// What the About page says about the instruction set the engines compute with: ggml's CPU backend
// variant loaded for this processor and its features, or why none could load.
class InstructionSetVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    // Reads the backend this process loaded.
    explicit InstructionSetVM(QObject* parent = nullptr);
    explicit InstructionSetVM(const mlrt::Result<mlrt::CpuBackend>& loaded, QObject* parent = nullptr);

    bool available() const { return m_available; }
    // "sapphirerapids (AVX, AVX2, ...)", or "Unavailable: " and the reason.
    QString text() const { return m_text; }

    // The line the log gets at start-up.
    static QString logLine(const mlrt::Result<mlrt::CpuBackend>& loaded);

private:
    bool m_available = false;
    QString m_text;
};
