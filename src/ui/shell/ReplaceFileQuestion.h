#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The question before a save replaces a file that is already there. A write to a free path runs at
// once; a write to a taken one waits until the user answers: replace() runs it, cancel() drops it and
// leaves the file as it was. Only the latest write waits.
class ReplaceFileQuestion : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY changed)
    // "Replace “rel.srt”?"; empty while nothing waits.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Names the whole path of the file that would be replaced; for a link, also where it leads, which the
    // write leaves alone.
    Q_PROPERTY(QString detail READ detail NOTIFY changed)

public:
    using Write = std::function<void(const QString& path)>;

    explicit ReplaceFileQuestion(QObject* parent = nullptr);

    bool pending() const { return !m_path.isEmpty(); }
    QString title() const;
    QString detail() const;

    // A folder at path is no file to replace: the write goes ahead and reports why it cannot.
    void writeOrAsk(const QString& path, Write write);
    Q_INVOKABLE void replace();
    Q_INVOKABLE void cancel();

signals:
    void changed();

private:
    QString m_path;
    Write m_write;
};
