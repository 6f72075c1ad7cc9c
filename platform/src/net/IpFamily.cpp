/*
 * Compares MAYA_IP_TYPE with strcasecmp, so "IPv6" and "IPV4" both match; an empty value falls
 * through to Any.
 */
#include "platform/net/IpFamily.h"

#include <strings.h>

#include <cstdlib>

namespace orra::platform {

IpFamily IpFamilyFromEnvironment() {
    const char* type = std::getenv("MAYA_IP_TYPE");
    if (type != nullptr && strcasecmp(type, "ipv6") == 0) {
        return IpFamily::V6;
    }
    if (type != nullptr && strcasecmp(type, "ipv4") == 0) {
        return IpFamily::V4;
    }
    return IpFamily::Any;
}

}  // namespace orra::platform
