/*
 * Keeps the shown sheets as rows of a flat list model, the last row being the frontmost. Sheets
 * are added and removed at the end alone, so the rows beneath keep their index. A view model
 * identifies its sheet, which is why it can be on the stack just once.
 */
#include "ui/shell/SheetPresenter.h"

#include "ui/shell/QmlSetup.h"

SheetPresenter::SheetPresenter(QObject* parent) : QAbstractListModel(parent) {}

int SheetPresenter::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_sheets.size());
}

QVariant SheetPresenter::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_sheets.size())
        return {};
    const Sheet& sheet = m_sheets.at(index.row());
    if (role == viewUrlRole)
        return sheet.viewUrl;
    if (role == viewModelRole)
        return QVariant::fromValue(sheet.viewModel.data());
    return {};
}

QHash<int, QByteArray> SheetPresenter::roleNames() const
{
    return {{viewUrlRole, "viewUrl"}, {viewModelRole, "viewModel"}};
}

void SheetPresenter::present(const QString& viewName, QObject* viewModel)
{
    // A view model that is already shown keeps its place; it is not raised to the front.
    if (!viewModel || isPresented(viewModel))
        return;
    const int row = int(m_sheets.size());
    beginInsertRows({}, row, row);
    m_sheets.append({QmlSetup::viewUrl(viewName), viewModel});
    endInsertRows();
    emit countChanged();
}

void SheetPresenter::dismiss(QObject* viewModel)
{
    qsizetype row = -1;
    for (qsizetype i = 0; i < m_sheets.size(); ++i)
        if (m_sheets.at(i).viewModel == viewModel)
            row = i;
    if (row < 0)
        return;
    // Sheets over it go too, frontmost first, each told to its owner.
    while (m_sheets.size() > row) {
        // With three sheets and row 1 dismissed, row 2 leaves first and then row 1, while row 0
        // stays.
        const int last = int(m_sheets.size() - 1);
        beginRemoveRows({}, last, last);
        // Guarded, because a listener to the removal or to countChanged may delete the view model
        // before dismissed is emitted.
        const QPointer<QObject> leaving = m_sheets.takeLast().viewModel;
        endRemoveRows();
        emit countChanged();
        // The row is gone by now, so isPresented() is false for an owner that closes its sheet in
        // response.
        if (leaving)
            emit dismissed(leaving);
    }
}

bool SheetPresenter::isPresented(const QObject* viewModel) const
{
    for (const Sheet& sheet : m_sheets)
        if (sheet.viewModel == viewModel)
            return true;
    return false;
}

QObject* SheetPresenter::frontmost() const
{
    return m_sheets.isEmpty() ? nullptr : m_sheets.last().viewModel.data();
}
