#pragma once

#include "capture/PulseSession.h"
#include "model/AudioInputProvider.h"

#include <memory>

// The input devices as the sound server lists them now (monitors of outputs left out), so a device
// announced by the server's news is in the very next list.
class SoundServerInputs : public AudioInputProvider {
public:
    QList<AudioDevice> audioInputs() const override;
    Result<QList<AudioDevice>> listInputs() const override;
    QString defaultInputID() const override;

private:
    // Connects on first use and again after the server went away.
    Result<std::shared_ptr<PulseSession>> session() const;

    mutable std::shared_ptr<PulseSession> m_session;
};
