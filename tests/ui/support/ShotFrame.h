#pragma once

#include <QString>

#include <chrono>
#include <memory>

class ModelContext;
class QQuickWindow;
class QTemporaryDir;

// What the programs that take pictures of views for people to look at share (they are not tests).
namespace ShotFrame {

// Points HOME and the XDG folders into `home`, so a picture never reads or writes a user's data.
void useHome(const QTemporaryDir& home);
// A fresh store in `home`, its secrets in a file there; none, with the reason printed, when it cannot open.
std::unique_ptr<ModelContext> openStore(const QTemporaryDir& home);
// Saves a picture of the window once `delay` has passed (time for layout and loading), then ends the
// application: exit code 0 when the file was written.
void saveAfter(QQuickWindow& window, const QString& path, std::chrono::milliseconds delay);

} // namespace ShotFrame
