/*
 * Tests the choice of dongle ports and their listing for the user against scripted port lists, so
 * the results do not depend on the machine. AutoDetect passes a listing error on, while
 * DescribePorts turns it into the same text as an empty list. Only the last test asks the real
 * system.
 */
#include "serialio/detect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripted_ports.h"

namespace marram::serialio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The defaults describe a matching dongle, so a test spells out only what differs.
PortInfo usb(std::string name, std::string vendor, std::string product = "1001",
             std::string description = "USB JTAG/serial debug unit") {
  return PortInfo{std::move(name), true, std::move(vendor), std::move(product), std::move(description)};
}

PortInfo plain(std::string name) {
  return PortInfo{std::move(name), false, "", "", ""};
}

TEST(AutoDetect, PicksEspressifUsbPortsInListingOrder) {
  const ScriptedPorts system({
      usb("/dev/ttyACM0", "303a"),
      plain("/dev/ttyS0"),
      usb("/dev/ttyUSB0", "10C4", "EA60", "CP2102"),
      usb("/dev/ttyACM1", "303A"),
      // Not a USB device, whatever its ids say.
      PortInfo{"/dev/ttyS1", false, "303A", "1001", ""},
  });
  // Both 303a and 303A are taken, so the vendor id is compared without regard to case. The CP2102
  // is a USB port too but has another vendor.
  const Result<std::vector<std::string>> names = AutoDetect(system);
  ASSERT_TRUE(names.has_value());
  EXPECT_THAT(*names, ElementsAre("/dev/ttyACM0", "/dev/ttyACM1"));
}

TEST(AutoDetect, NoDongleIsNotAnError) {
  const Result<std::vector<std::string>> names = AutoDetect(ScriptedPorts({plain("/dev/ttyS0")}));
  ASSERT_TRUE(names.has_value());
  EXPECT_THAT(*names, IsEmpty());
}

TEST(AutoDetect, ListingFailureIsReturned) {
  const Result<std::vector<std::string>> names = AutoDetect(ScriptedPorts(Error("list serial ports: denied")));
  ASSERT_FALSE(names.has_value());
  EXPECT_EQ(names.error().Message(), "list serial ports: denied");
}

TEST(DescribePorts, OneLinePerPortWithUsbDetails) {
  // Each line is indented by two spaces, and newlines stand between lines only, with none at the
  // end.
  EXPECT_EQ(DescribePorts(ScriptedPorts({usb("COM5", "303A"), plain("COM1")})),
            "  COM5  [USB 303A:1001 USB JTAG/serial debug unit]\n  COM1");
}

TEST(DescribePorts, NoneFoundWhenEmptyOrUnlistable) {
  EXPECT_EQ(DescribePorts(ScriptedPorts(std::vector<PortInfo>{})), "  (none found)");
  EXPECT_EQ(DescribePorts(ScriptedPorts(Error("list serial ports: denied"))), "  (none found)");
}

TEST(SystemPorts, ListsWithoutFailing) {
  // Whatever this machine has (often nothing), listing itself works.
  EXPECT_TRUE(SystemPorts()->ListPorts().has_value());
}

}  // namespace
}  // namespace marram::serialio
