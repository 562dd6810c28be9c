// The command line's entry: the whole run with arguments.
#pragma once

#include "command_line/options.h"

// The help, the version, a usage error (status 2) or the archives of the paths gathered,
// catalogued on threads and reported as Linux tools report (status 0 or 1). Returns the
// exit status.
int runCommandLine(int argc, char** argv);
