#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class SegmentListModel;

// The running text of a job for its view: rebuilt whenever the transcript, the search or the chosen
// text (original or translated) changes, and only when the view reads it.
class RunningTextVM : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/jobpage/SegmentListModel.h")
    Q_PROPERTY(SegmentListModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString html READ html NOTIFY htmlChanged)
    // "Original" or "Translated", shared with the job's other views.
    Q_PROPERTY(QString selectedMode READ selectedMode WRITE setSelectedMode NOTIFY htmlChanged)
    Q_PROPERTY(QStringList modes READ modes CONSTANT)
    Q_PROPERTY(QColor markTextColor READ markTextColor WRITE setMarkTextColor NOTIFY htmlChanged)
    Q_PROPERTY(int bodyPointSize READ bodyPointSize WRITE setBodyPointSize NOTIFY htmlChanged)

public:
    explicit RunningTextVM(QObject* parent = nullptr);

    SegmentListModel* model() const { return m_model; }
    void setModel(SegmentListModel* model);
    QString html();
    QString selectedMode() const;
    void setSelectedMode(const QString& mode);
    QStringList modes() const;
    QColor markTextColor() const { return m_markTextColor; }
    void setMarkTextColor(const QColor& color);
    int bodyPointSize() const { return m_bodyPointSize; }
    void setBodyPointSize(int points);

signals:
    void modelChanged();
    void htmlChanged();

private:
    void invalidate();

    QPointer<SegmentListModel> m_model;
    QString m_html;
    bool m_stale = true;
    QColor m_markTextColor = Qt::black;
    int m_bodyPointSize = 13;
};
