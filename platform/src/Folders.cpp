#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <dlfcn.h>

#include <cstdlib>

namespace orra::platform {
namespace {

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

bool fromEnvironment(const char* name, std::string* folder) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return false;
    }
    *folder = withSlash(value);
    return true;
}

// Only its address matters: dladdr maps it to the library (or program) that holds this code.
void anchor() {}

}  // namespace

bool installFolder(std::string* folder) {
    if (folder == nullptr) {
        return false;
    }
    if (fromEnvironment("LUMIS_ORRA_INSTALL_DIR", folder)) {
        return true;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    const QString dir =
        QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().absolutePath();
    if (dir.isEmpty()) {
        return false;
    }
    *folder = withSlash(dir.toLocal8Bit().toStdString());
    return true;
}

bool commonDataFolder(std::string* folder) {
    if (folder == nullptr) {
        return false;
    }
    std::string found;
    if (!fromEnvironment("LUMIS_ORRA_DATA_DIR", &found)) {
        const QString location =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (location.isEmpty()) {
            return false;
        }
        found = withSlash(location.toLocal8Bit().toStdString());
    }
    if (!createFolder(found)) {
        return false;
    }
    *folder = found;
    return true;
}

bool folderExists(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromLocal8Bit(path.c_str())).isDir();
}

bool fileExists(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromLocal8Bit(path.c_str())).isFile();
}

bool createFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const QString folder = QString::fromLocal8Bit(path.c_str());
    return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

std::vector<std::string> listFiles(const std::string& folder, const std::string& wildcard) {
    std::vector<std::string> names;
    const QDir dir(QString::fromLocal8Bit(folder.c_str()));
    if (folder.empty() || !dir.exists()) {
        return names;
    }
    // Matched as the file is then opened: a Linux file name is case-sensitive, so "Pad.XML" is not
    // a match for "*.xml" (it would be listed as "Pad" and then looked for as "Pad.xml"). A name
    // starting with a dot is a file like any other here.
    const QStringList entries = dir.entryList(
        QStringList{QString::fromLocal8Bit(wildcard.c_str())},
        QDir::Files | QDir::Readable | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
    names.reserve(static_cast<size_t>(entries.size()));
    for (const QString& entry : entries) {
        names.push_back(entry.toLocal8Bit().toStdString());
    }
    return names;
}

}  // namespace orra::platform
