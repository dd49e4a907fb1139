#include "ui/jobpage/undo/HistoryKeys.h"

#include "ui/jobpage/undo/TranscriptHistory.h"

#include <QKeyEvent>

namespace {

bool isTextField(const QObject* item)
{
    return item && item->property("canUndo").isValid();
}

QString textOf(const QObject* item)
{
    return item->property("text").toString();
}

} // namespace

HistoryKeys::HistoryKeys(QObject* parent) : QObject(parent) {}

void HistoryKeys::setHistory(TranscriptHistory* history)
{
    if (m_history == history)
        return;
    if (m_history)
        disconnect(m_history, nullptr, this, nullptr);
    m_history = history;
    if (m_history)
        connect(m_history, &TranscriptHistory::changed, this, &HistoryKeys::transcriptChanged);
    emit changed();
}

void HistoryKeys::setPage(QQuickItem* page)
{
    if (m_page == page)
        return;
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
    m_page = page;
    if (m_page)
        connect(m_page, &QQuickItem::windowChanged, this, &HistoryKeys::followFocus);
    followFocus();
    emit changed();
}

// The keys go first to the item with the active focus, so that is the one watched. A field met for the
// first time holds nothing typed since the transcript last changed that this could tell apart.
void HistoryKeys::followFocus()
{
    QQuickWindow* window = m_page ? m_page->window() : nullptr;
    if (window != m_window) {
        if (m_window)
            disconnect(m_window, nullptr, this, nullptr);
        m_window = window;
        if (m_window)
            connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &HistoryKeys::followFocus);
    }
    QObject* focus = m_window ? m_window->activeFocusItem() : nullptr;
    if (focus == m_focus)
        return;
    if (m_focus)
        m_focus->removeEventFilter(this);
    m_focus = focus;
    if (!isTextField(focus) || !onPage(focus))
        return;
    focus->installEventFilter(this);
    if (!field(focus)) {
        m_fields.append({focus, textOf(focus)});
        connect(focus, SIGNAL(textChanged()), this, SLOT(fieldEdited()));
    }
}

void HistoryKeys::transcriptChanged()
{
    m_fields.removeIf([](const Field& known) { return !known.item; });
    for (Field& known : m_fields) {
        known.text = textOf(known.item);
        known.edited = false;
    }
}

void HistoryKeys::fieldEdited()
{
    if (Field* edited = field(sender()))
        edited->edited = true;
}

bool HistoryKeys::onPage(QObject* item) const
{
    for (auto* inside = qobject_cast<QQuickItem*>(item); inside; inside = inside->parentItem())
        if (inside == m_page)
            return true;
    return false;
}

HistoryKeys::Field* HistoryKeys::field(const QObject* item)
{
    for (Field& known : m_fields)
        if (known.item == item)
            return &known;
    return nullptr;
}

bool HistoryKeys::keepsKey(QObject* item, const QKeyEvent& key)
{
    const Field* known = field(item);
    if (!known)
        return true;
    if (key.matches(QKeySequence::Undo))
        return item->property("canUndo").toBool() && textOf(item) != known->text;
    return item->property("canRedo").toBool() && known->edited;
}

// A text field claims Undo and Redo before any shortcut sees them; a claim it should not have is dropped
// here, so the page's shortcut runs (or, with nothing in the history, the key reaches the field after all).
bool HistoryKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const bool historyKey = key.matches(QKeySequence::Undo) || key.matches(QKeySequence::Redo);
    if (!historyKey || keepsKey(watched, key))
        return false;
    event->ignore();
    return true;
}
