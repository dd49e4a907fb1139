#pragma once

#include "ui/shell/SheetPresenter.h"

#include <QPointer>

// Lets go of a sheet's view model: the pointer is cleared and unbind runs (the view sees the sheet go
// and lets go of its bindings), and only then, on a later turn, is the view model deleted. False when no
// sheet was open.
template <typename ViewModel, typename Unbind>
bool releaseSheet(QPointer<ViewModel>& sheet, Unbind unbind)
{
    if (!sheet)
        return false;
    ViewModel* closing = sheet;
    sheet.clear();
    unbind();
    closing->deleteLater();
    return true;
}

// Closes a sheet the presenter shows: it leaves the stack first, and its owner's dismissed handler
// comes back to release it; a sheet no longer on the stack is released at once.
template <typename ViewModel, typename Unbind>
void closeSheet(SheetPresenter* sheets, QPointer<ViewModel>& sheet, Unbind unbind)
{
    if (sheet && sheets && sheets->isPresented(sheet)) {
        sheets->dismiss(sheet);
        return;
    }
    releaseSheet(sheet, unbind);
}
