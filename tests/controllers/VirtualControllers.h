#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controllers/ControllerProfile.h"
#include "controllers/ControllerSet.h"
#include "controllers/VirtualJoystickSource.h"

namespace orra::controllers::testing {

// A ControllerSet over virtual devices described in the text format; reports() records every
// indicator report. The Pro controller is vendor 0x1234, products 0x0001 and 0x0002.
class VirtualControllers {
  public:
    explicit VirtualControllers(const std::string& text) {
        std::string error;
        EXPECT_TRUE(parseVirtualDevices(text, &specs_, &error)) << error;
        set = std::make_unique<ControllerSet>(factory());
        set->SetProControllerIds(proIds());
    }

    // Makes target (a session's own set) find these devices at its next enumeration, with the
    // same Pro controller ids; their reports are recorded here too.
    void installIn(ControllerSet& target) const {
        target.SetSourceFactory(factory());
        target.SetProControllerIds(proIds());
    }

    ControllerDevice& device(size_t index) { return *set->Devices().at(index); }
    VirtualReportLog& reports() { return *log_; }
    // Indicator bytes sent so far, in order.
    std::vector<int> sentBytes() const {
        std::vector<int> bytes;
        for (const auto& report : *log_) {
            EXPECT_EQ(report.bytes.size(), 2u);
            EXPECT_EQ(report.bytes.at(0), 0) << "report number";
            bytes.push_back(report.bytes.at(1));
        }
        return bytes;
    }

    std::unique_ptr<ControllerSet> set;

  private:
    JoystickSourceFactory factory() const {
        return [specs = specs_, log = log_] {
            return std::make_unique<VirtualJoystickSource>(specs, log);
        };
    }
    static ProControllerIds proIds() {
        ProControllerIds ids;
        ids.vendor = 0x1234;
        ids.products = {0x0001, 0x0002};
        return ids;
    }

    std::vector<VirtualDeviceSpec> specs_;
    std::shared_ptr<VirtualReportLog> log_ = std::make_shared<VirtualReportLog>();
};

// An input map following the object of the given type GUID and type word.
inline OrraInputMap inputFor(const Guid& typeGuid, uint32_t dwType = 0,
                             const std::string& name = "") {
    OrraInputMap input;
    input.GUID = guidToText(typeGuid);
    input.dwType = dwType;
    input.Name = name;
    return input;
}

}  // namespace orra::controllers::testing
