/*
 * Checks with a table of Windows hardware IDs which strings yield a vendor and product pair, and
 * that the hex digits come back in upper case.
 */
#include "serialio/usb_hardware_id.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace marram::serialio {
namespace {

TEST(ParseUsbHardwareID, TakesTheVendorAndProductOfEveryForm) {
  struct Case {
    std::string id;
    std::optional<std::string> vendor;
    std::optional<std::string> product;
  };
  // Both IDs must be present with four hex digits: a missing PID, the two-digit 30 and the non-hex
  // XYZW each give no result. Separators may be & or +, and vid_303a matches in lower case.
  const Case cases[] = {
      {"USB\\VID_303A&PID_1001&REV_0100&MI_00", "303A", "1001"},
      {"usb\\vid_303a&pid_80d1", "303A", "80D1"},
      {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "0403", "6001"},
      {"ACPI\\PNP0501", std::nullopt, std::nullopt},
      {"USB\\VID_303A", std::nullopt, std::nullopt},
      {"USB\\VID_30&PID_1001", std::nullopt, std::nullopt},
      {"USB\\VID_XYZW&PID_1001", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<UsbIds> ids = ParseUsbHardwareID(c.id);
    ASSERT_EQ(ids.has_value(), c.vendor.has_value()) << c.id;
    if (ids) {
      EXPECT_EQ(ids->VendorID, *c.vendor) << c.id;
      EXPECT_EQ(ids->ProductID, *c.product) << c.id;
    }
  }
}

}  // namespace
}  // namespace marram::serialio
