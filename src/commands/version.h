// The plug-in's version as its configuration page shows it. The build reads
// it from the line below for the package's version (CMakeLists.txt), so it
// is stated here and nowhere else. A macro, so that the page's title stays
// one literal that the compiler joins.
#ifndef LINEAR_COMMANDS_VERSION_H
#define LINEAR_COMMANDS_VERSION_H

#define LINEAR_PLUGIN_VERSION "1.6"

#endif
