#pragma once

#include <cstddef>

// Folders the launch command finds and the rest of the plug-in reads (main thread only). Both
// texts end in "/" once set and are empty before the first launch.
constexpr std::size_t kInstallFolderSize = 272;   // 271 characters
constexpr std::size_t kProfilesFolderSize = 260;  // 259 characters

// The plug-in's install folder; the dialog looks for its "debug.txt" marker there.
extern char installFolder[kInstallFolderSize];
// The folder of the profile files.
extern char profilesFolder[kProfilesFolderSize];
