#pragma once

#include <QString>

// What a person reads names this system's places and products, not those of the system the
// texts were first written for. Every such replacement is listed in PlatformNames.cpp: phrases within
// texts, then names that stand alone.
namespace PlatformNames {

// `text` with each named place, product or system version replaced by its counterpart here.
QString forThisSystem(const QString& text);

// A name shown on its own, such as the stored name of the on-device endpoint on a menu entry:
// replaced only when the whole text is a listed name, so longer texts that contain it stay as they are.
QString nameForThisSystem(const QString& name);

} // namespace PlatformNames
