#pragma once

#include <QString>

// A new random UUID in its 36-character upper-case text form, the id of every new record.
QString newUuidText();
