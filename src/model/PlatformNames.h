#pragma once

#include <QString>

// What a person reads names this system's places and products, not those of the system the
// texts were first written for. Every such replacement is in the one table in PlatformNames.cpp.
namespace PlatformNames {

// `text` with each named place, product or system version replaced by its counterpart here.
QString forThisSystem(const QString& text);

} // namespace PlatformNames
