// vantrel-cli export-windows: a copy of a data file in the Windows edition's format.
#include "CliCommand.h"
#include "CliSupport.h"
#include "store/VTDataManager.h"

#include <cstdio>

namespace vantrel::cli {

namespace {

struct ExportOptions {
    std::string path;
    std::string out;
};

// FILE is only read, so no automatic backup is made. A false from saveAsWindowsFile gives the
// default exit code, with no store reason in the message.
int runExportWindows(const ExportOptions& o) {
    setUpCliEnvironment();
    auto dm = openDataFile(o.path);
    if (!dm->saveAsWindowsFile(o.out)) throw CliError{"could not write the Windows copy to " + o.out};
    std::printf("wrote %s\n", o.out.c_str());
    return 0;
}

CliAction setUpExportWindows(CLI::App& command) {
    // Shared so that the parsed paths outlive setUpExportWindows and reach the action.
    auto o = std::make_shared<ExportOptions>();
    command.add_option("FILE", o->path, "the data file (not changed)")->required();
    command.add_option("OUT", o->out, "the Windows-format copy to write (replaced)")->required();
    return [o] { return runExportWindows(*o); };
}

const CliRegistration kExportWindows{{"export-windows",
                                      "Writes a copy of a data file in the Windows edition's format.\n"
                                      "FILE itself is not changed; OUT is replaced.",
                                      setUpExportWindows}};

} // namespace

} // namespace vantrel::cli
