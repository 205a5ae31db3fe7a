#pragma once

#include <QStringList>

namespace vantrel {

// `vantrel --report NAME [--from DATE] [--to DATE] --pdf OUT.pdf FILE`: writes one report of FILE as a
// PDF without showing a window. `args` are the arguments after the program's name. A QApplication must
// exist, and the settings store be installed. Gives the exit code: 0 written, 1 failure (stderr says
// why), 2 FILE is not a Vantrel data file, 64 a usage error, 75 the file is in use by another program.
int runHeadlessPdf(const QStringList& args);
// True when the arguments ask for headless output (they name --pdf or --report).
bool wantsHeadlessPdf(const QStringList& args);

} // namespace vantrel
