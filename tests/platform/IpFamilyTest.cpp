// The address family the programs resolve and listen in, as MAYA_IP_TYPE chooses it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/EnvironmentOverride.h"
#include "platform/net/IpFamily.h"

namespace {

using orra::platform::IpFamily;
using orra::platform::IpFamilyFromEnvironment;
using orra::platform::testing::EnvironmentOverride;

// The names "ipv4" and "ipv6" match in any letter case. Every other value, and a missing variable,
// gives Any.
TEST(IpFamilyTest, MayaIpTypeInAnyLetterCase) {
    struct Case {
        std::optional<std::string> value;
        IpFamily family;
    };
    const Case cases[] = {
        {std::string("ipv6"), IpFamily::V6}, {std::string("IPV6"), IpFamily::V6},
        {std::string("IpV6"), IpFamily::V6}, {std::string("ipv4"), IpFamily::V4},
        {std::string("IPv4"), IpFamily::V4}, {std::string("ipv6 "), IpFamily::Any},
        {std::string(""), IpFamily::Any},    {std::nullopt, IpFamily::Any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        // The override is declared inside the loop, so each case restores MAYA_IP_TYPE before the
        // next one. The nullopt case tests an unset variable.
        EnvironmentOverride env("MAYA_IP_TYPE", c.value);
        EXPECT_EQ(IpFamilyFromEnvironment(), c.family);
    }
}

}  // namespace
