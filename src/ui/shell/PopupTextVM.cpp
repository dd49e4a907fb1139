/*
 * Keeps one text and at most one pending hide task; each setText() cancels the old task first, so
 * repeating a message restarts its delay without a textChanged.
 */
#include "ui/shell/PopupTextVM.h"

PopupTextVM::PopupTextVM(Scheduler& scheduler, QObject* parent) : QObject(parent), m_scheduler(scheduler) {}

PopupTextVM::~PopupTextVM()
{
    cancelHide();
}

void PopupTextVM::setText(const QString& text)
{
    cancelHide();
    if (!text.isEmpty())
        m_hideTask = m_scheduler.schedule(hideDelay, [this] {
            // This task is already running, so its id is forgotten before dismiss() leads to
            // cancelHide(), which would otherwise cancel it.
            m_hideTask.reset();
            dismiss();
        });
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void PopupTextVM::dismiss()
{
    setText({});
}

void PopupTextVM::cancelHide()
{
    if (m_hideTask)
        m_scheduler.cancel(*m_hideTask);
    m_hideTask.reset();
}
