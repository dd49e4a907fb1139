/*
 * Shows a blocking error box about a store that cannot be opened, with advice that depends on
 * whether the store's path is known.
 */
#include "app/StoreFailureDialog.h"

#include <QGuiApplication>
#include <QMessageBox>

bool StoreFailureDialog::canShow(const QString& platformName)
{
    return platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal");
}

QString StoreFailureDialog::details(const QString& storePath)
{
    // With no path there is no file to name, so the text speaks of the data folder instead.
    if (storePath.isEmpty())
        return QStringLiteral("Scrivora cannot start without its data folder.");
    return QStringLiteral("Scrivora cannot start without its store:\n%1\n\nCheck that the file and its folder can "
                          "be written. A store made by a newer version of Scrivora opens only in that version.")
        .arg(storePath);
}

void StoreFailureDialog::show(const QString& message, const QString& storePath)
{
    if (!canShow(QGuiApplication::platformName()))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Scrivora"), message, QMessageBox::Ok);
    box.setInformativeText(details(storePath));
    // exec() runs its own event loop, so the box works before the application's loop has started.
    box.exec();
}
