#pragma once

#include <QString>

// The usage texts --help prints, one per command; stable, so manual pages can be made from them.
namespace CliHelp {

QString main();
QString transcribe();
QString models();

}
