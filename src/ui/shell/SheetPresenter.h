#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUrl>

// The one way sheets are shown: each presented sheet stacks over the frontmost window or sheet, and
// leaves the stack when it is dismissed (by its owner, or by the person, with Escape). The stack is a
// list model, bottom first, that the main window's SheetStack view turns into modal popups. Owners keep
// their view models; the presenter only holds them while they are shown.
class SheetPresenter : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { viewUrlRole = Qt::UserRole + 1, viewModelRole };

    explicit SheetPresenter(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows the view named viewName (a QML view, handed viewModel) over everything shown so far.
    void present(const QString& viewName, QObject* viewModel);
    // Takes the sheet of this view model off the stack, together with every sheet stacked over it.
    Q_INVOKABLE void dismiss(QObject* viewModel);
    bool isPresented(const QObject* viewModel) const;
    // The view model of the frontmost sheet; none when only the window shows.
    QObject* frontmost() const;

signals:
    void countChanged();
    // After the sheet has left the stack, whoever asked for it to go.
    void dismissed(QObject* viewModel);

private:
    struct Sheet {
        QUrl viewUrl;
        QPointer<QObject> viewModel;
    };
    QList<Sheet> m_sheets;
};
