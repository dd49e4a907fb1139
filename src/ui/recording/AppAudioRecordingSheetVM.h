#pragma once

#include <QObject>
#include <QVariantList>

#include <functional>

class AppAudioRecordingVM;

// The application picker: the recorder's running applications as a searchable grid; the choice is
// the recorder's selected application, and "Select" hands over to the presenter.
class AppAudioRecordingSheetVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY appsChanged)
    // Each entry: id, name, icon (a file URL, empty without one) and selected.
    Q_PROPERTY(QVariantList filteredApps READ filteredApps NOTIFY appsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY appsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY appsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY appsChanged)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool canSelect READ canSelect NOTIFY appsChanged)

public:
    AppAudioRecordingSheetVM(AppAudioRecordingVM& recorder, std::function<void()> onStart, QObject* parent = nullptr);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QVariantList filteredApps() const;
    // The list has not been read yet and no look at it has failed.
    bool isLoading() const;
    // Why the list could not be read (no sound server); empty otherwise.
    QString errorText() const;
    // The list was read and nothing plays sound; it fills when something starts.
    bool isEmpty() const;
    static QString emptyText();
    // An application is chosen and still plays.
    bool canSelect() const;

    // Reads the running applications again ("Refresh", and each time the sheet is shown).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void choose(const QString& appId);
    Q_INVOKABLE void select();
    Q_INVOKABLE void cancel();

signals:
    void appsChanged();
    void dismissRequested();

private:
    AppAudioRecordingVM& m_recorder;
    std::function<void()> m_onStart;
    QString m_searchText;
};
