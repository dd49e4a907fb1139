#pragma once

#include <QDBusConnection>
#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class PortalFileChooser;

// Picks one or more audio and video files: in the desktop's own file chooser where the desktop offers
// one (the XDG desktop portal), else in a dialog of the application's own that selects several files.
// Qt's QML file dialog cannot stand in here: without a platform dialog it takes one file at a time.
class MediaFilePicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)

public:
    // The name and patterns of the one filter offered.
    static const QString filterName;
    static const QStringList filterGlobs;

    // On the session bus.
    explicit MediaFilePicker(QObject* parent = nullptr);
    MediaFilePicker(QDBusConnection bus, QObject* parent);
    ~MediaFilePicker() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // Shows the chooser; picked follows when the user chose files, nothing when they cancelled.
    Q_INVOKABLE void open();
    // The application's own dialog while it is shown.
    QFileDialog* fallbackDialog() const { return m_dialog; }

signals:
    void titleChanged();
    void picked(const QList<QUrl>& files);

private:
    void openOwnDialog();

    PortalFileChooser* m_portal;
    QPointer<QFileDialog> m_dialog;
    QString m_title;
};
