#pragma once

// Which address family the programs resolve and listen in.

namespace orra::platform {

// Address family for resolving: Any leaves it to the resolver.
enum class IpFamily { Any, V4, V6 };

// The family MAYA_IP_TYPE selects: "ipv6" or "ipv4" in any letter case; anything else, or no
// variable, leaves it open (Any). Read at each call, so a change to the environment counts.
IpFamily IpFamilyFromEnvironment();

}  // namespace orra::platform
