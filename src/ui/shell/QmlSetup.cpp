/*
 * Makes the C++ types known to QML under one module name, picks the controls style and turns a
 * bare view name into its resource URL. The registrations are process-wide, while singletons are
 * made per engine through the callbacks given here.
 */
#include "ui/shell/QmlSetup.h"

#include "ui/intake/MediaFilePicker.h"
#include "ui/jobpage/TimestampEditor.h"
#include "ui/jobpage/TranscriptQmlTypes.h"
#include "ui/settings/AboutLinks.h"
#include "ui/settings/InstructionSetVM.h"
#include "ui/shell/AppTheme.h"
#include "ui/shell/ButtonPressKeys.h"
#include "ui/shell/FlowLayout.h"
#include "ui/shell/TextFieldAccessible.h"
#include "ui/sidepanel/JobSidePanelVM.h"

#include <QDirIterator>
#include <QHash>
#include <QQmlEngine>
#include <QQuickStyle>

namespace QmlSetup {

void prepare()
{
    qmlRegisterType<FlowLayout>(moduleName, 1, 0, "FlowLayout");
    qmlRegisterType<JobSidePanelVM>(moduleName, 1, 0, "JobSidePanelVM");
    qmlRegisterType<TimestampEditor>(moduleName, 1, 0, "TimestampEditor");
    qmlRegisterType<MediaFilePicker>(moduleName, 1, 0, "MediaFilePicker");
    registerTranscriptQmlTypes(moduleName);
    // Each engine calls this once and owns what it returns, so every engine gets its own
    // AboutLinks and deletes it.
    qmlRegisterSingletonType<AboutLinks>(moduleName, 1, 0, "AboutLinks",
                                         [](QQmlEngine*, QJSEngine*) { return new AboutLinks; });
    qmlRegisterSingletonType<InstructionSetVM>(moduleName, 1, 0, "InstructionSet",
                                               [](QQmlEngine*, QJSEngine*) { return new InstructionSetVM; });
    // One theme serves every engine (tests make several), so no engine owns it.
    qmlRegisterSingletonType<AppTheme>(moduleName, 1, 0, "Theme", [](QQmlEngine*, QJSEngine*) -> QObject* {
        // Without this an engine would take ownership of the returned object and delete the shared
        // theme when it is destroyed itself.
        QQmlEngine::setObjectOwnership(&AppTheme::instance(), QQmlEngine::CppOwnership);
        return &AppTheme::instance();
    });
    TextFieldAccessible::install();
    ButtonPressKeys::install();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // Light until the stored choice or the desktop says otherwise.
    AppTheme::instance().setTheme(AppTheme::instance().theme());
}

QUrl viewUrl(const QString& viewName)
{
    // Callers name a view, not the screen folder it lives in.
    static const QHash<QString, QString> folderOfView = [] {
        // Filled on the first call and kept for the life of the process, so the resource must be
        // in place by then.
        QHash<QString, QString> folders;
        QDirIterator it(QStringLiteral(":/qml"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            // A file :/qml/shell/Card.qml is stored as Card with the folder shell. The key is the
            // bare name, so a view name must be unique across folders; a second one would replace
            // the first.
            folders.insert(file.completeBaseName(), file.dir().dirName());
        }
        return folders;
    }();
    // An unknown name still gives a well-formed URL, such as qrc:/qml/missing/Card.qml, which
    // fails when it is loaded and shows the wrong name there.
    const QString folder = folderOfView.value(viewName, QStringLiteral("missing"));
    return QUrl(QStringLiteral("qrc:/qml/%1/%2.qml").arg(folder, viewName));
}

} // namespace QmlSetup
