#pragma once

#include <QString>
#include <QUrl>

// How C++ reaches the QML views:
// - View models are context properties of the engine's root context, named as the views know them
//   ("popupTextVM", "globalContextVM", "updaterVM", "logStoreVM", ...). The application object sets
//   them; a test sets the ones its view reads. State of one presentation of a view comes from a
//   factory method of a shared view model (logStoreVM.makeViewer()).
// - C++ objects that QML creates itself (FlowLayout, TimestampEditor) are types of the module "Scrivora.Ui" 1.0,
//   and so are fixed texts shared as singletons (AboutLinks).
// Views are compiled into the resource, one folder per screen, and loaded from
// "qrc:/qml/<screen>/<View>.qml".
namespace QmlSetup {

inline constexpr const char* moduleName = "Scrivora.Ui";

// Registers the item types and chooses the controls style; call once, before any engine exists.
void prepare();

QUrl viewUrl(const QString& viewName);

} // namespace QmlSetup
