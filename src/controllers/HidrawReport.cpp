#include "controllers/HidrawReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orra::controllers {

int writeHidReport(const std::string& node, const uint8_t* report, size_t size) {
    const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return 2;
    }
    ssize_t written = 0;
    do {
        written = ::write(fd, report, size);
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    // hidraw takes a report in one write; a partial write is a failed report.
    return written == static_cast<ssize_t>(size) ? 0 : 3;
}

}  // namespace orra::controllers
