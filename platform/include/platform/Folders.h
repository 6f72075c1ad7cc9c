#pragma once

#include <string>
#include <vector>

namespace orra::platform {

// Folder texts returned here always end in "/" (where the Windows build has a backslash).

// The plug-in's install folder: LUMIS_ORRA_INSTALL_DIR when set and not empty, else the folder
// holding the loaded library this code is linked into. false when neither is known; folder
// untouched then. The folder may not exist: callers check.
bool installFolder(std::string* folder);

// The common application-data folder: LUMIS_ORRA_DATA_DIR when set and not empty, else the
// generic data location (~/.local/share). Created (the whole path) when missing, as the system
// call does on Windows. false when no location is known or it cannot be created; folder untouched.
bool commonDataFolder(std::string* folder);

bool folderExists(const std::string& path);
bool fileExists(const std::string& path);

// Creates the folder with every missing parent (nothing installs the parents on Linux). true when
// the folder exists afterwards.
bool createFolder(const std::string& path);

// Names (not paths) of the readable files in folder matching a wildcard such as "*.xml", sorted
// by name. The match is case-sensitive, as opening the file is; names starting with a dot are
// included. Empty when the folder cannot be read.
std::vector<std::string> listFiles(const std::string& folder, const std::string& wildcard);

}  // namespace orra::platform
