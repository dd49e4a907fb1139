/*
 * Connects the token field with HubAccessToken, whose read and writes end in callbacks. Typed text
 * is trimmed, checked, shown and then stored, while KeyringNote tells how the keyring is doing and
 * where the token went. The refusal and the save failure are kept here, and note() weighs them
 * against what the environment and the read report.
 */
#include "ui/settings/HubTokenSettingVM.h"

#include "model/HubAccessToken.h"
#include "model/HubTokenValidation.h"

#include <QPointer>

HubTokenSettingVM::HubTokenSettingVM(Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_keyring(new KeyringNote(scheduler, this))
{
    // The wait starts along with the read, so that a keyring that stays silent is given up on.
    m_keyring->waitForAnswer(HubAccessToken::giveUpOnKeyring);
    HubAccessToken::whenRead(this, [this] {
        m_token = HubAccessToken::userToken();
        m_isRead = true;
        settleKeyringNote();
        emit tokenChanged();
        emit noteChanged();
    });
}

void HubTokenSettingVM::setToken(const QString& token)
{
    const QString trimmed = token.trimmed();
    const std::optional<QString> refusal = HubTokenValidation::refusal(trimmed);
    setRefusal(refusal.value_or(QString()));
    // Pasting the kept token with a line break after it trims to the same text and stores nothing,
    // though the line above has already cleared an earlier refusal.
    if (refusal || trimmed == m_token)
        return;
    m_token = trimmed;
    // The field shows the new token before the write has ended; a failed write changes the note,
    // not the token.
    emit tokenChanged();
    const QPointer<HubTokenSettingVM> self(this);
    HubAccessToken::store(m_token, this, [self](const Status& failure) {
        if (self)
            self->saved(failure);
    });
    // Does nothing while a wait is running, so typing on does not push the give-up time back.
    m_keyring->waitForAnswer(HubAccessToken::giveUpOnKeyring);
}

QString HubTokenSettingVM::explanation() const
{
    return QStringLiteral("Speaker diarisation downloads gated models. Accept the conditions of pyannote/segmentation-3.0 "
                          "(and, for offline diarisation, pyannote/speaker-diarization-community-1) on the model hub "
                          "with your account, then enter the account's access token here.");
}

QString HubTokenSettingVM::note() const
{
    // The first message that applies wins: a refusal of the text just typed hides the others, and
    // the overriding variable is named only when nothing has failed.
    if (!m_refusal.isEmpty())
        return m_refusal;
    if (const std::optional<QString> refusal = HubTokenValidation::environmentRefusal())
        return *refusal;
    if (!m_saveFailure.isEmpty())
        return m_saveFailure;
    if (const std::optional<QString> failure = HubAccessToken::readFailure())
        return *failure;
    if (const std::optional<QString> variable = HubAccessToken::environmentVariable())
        return *variable + QStringLiteral(" is set in this app's environment; downloads use it instead of this token.");
    return {};
}

// Once the last token typed is written, the note says where it went.
void HubTokenSettingVM::settleKeyringNote()
{
    // While a write is still running, the answer at hand may concern an earlier token, so the wait
    // goes on.
    if (!HubAccessToken::isWriting())
        m_keyring->answered(HubAccessToken::fileHolding(), HubAccessToken::removalPending());
}

void HubTokenSettingVM::saved(const Status& failure)
{
    settleKeyringNote();
    // A successful write gives an empty text, which clears the failure of an earlier one.
    const QString text = failure ? QStringLiteral("The token could not be saved: ") + failure->description : QString();
    if (text == m_saveFailure)
        return;
    m_saveFailure = text;
    emit noteChanged();
}

void HubTokenSettingVM::setRefusal(const QString& refusal)
{
    if (refusal == m_refusal)
        return;
    m_refusal = refusal;
    emit noteChanged();
}
