#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

class QKeyEvent;
class TranscriptHistory;

// Lets the job page's Undo and Redo keys reach the transcript's history from inside a text field of the
// page. The latest change is the one taken back: a field keeps Undo only while its text differs from what
// it held when the transcript last changed, and Redo only when it was edited since. Fields outside the
// page (a dialog, a sheet) keep their keys.
class HistoryKeys : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/jobpage/undo/TranscriptHistory.h")
    Q_PROPERTY(TranscriptHistory* history READ history WRITE setHistory NOTIFY changed)
    // The page: its text fields are the ones that let the keys through.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)

public:
    explicit HistoryKeys(QObject* parent = nullptr);

    TranscriptHistory* history() const { return m_history; }
    void setHistory(TranscriptHistory* history);
    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void changed();

private slots:
    void fieldEdited();

private:
    // A text field of the page as it was when the transcript last changed.
    struct Field {
        QPointer<QObject> item;
        QString text;
        bool edited = false;
    };

    void followFocus();
    void transcriptChanged();
    bool onPage(QObject* item) const;
    Field* field(const QObject* item);
    bool keepsKey(QObject* item, const QKeyEvent& key);

    QPointer<TranscriptHistory> m_history;
    QPointer<QQuickItem> m_page;
    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_focus;
    QList<Field> m_fields;
};
