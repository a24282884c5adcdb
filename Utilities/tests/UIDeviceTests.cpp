/*
 * Checks the per-home device identifier and the device name and memory helpers. The identifier is
 * kept in a file under Library with owner-only permissions and stays the same for one home. A new
 * home or an unreadable file gets a new 12-character uppercase hex identifier.
 */
#include "Utilities/UIDevice+CurrentDeviceType.h"
#include "Utilities/UIDevice+Hardware.h"
#include "Utilities/UIDevice+UIDeviceUtils.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(UIDeviceTests, DeviceIdIsARandomPerInstallIdKeptInLibrary) {
    TempDir first;
    Sandbox::setHome(first.path());
    // The identifier is 12 uppercase hex characters and must not contain the host name.
    auto id = UIDeviceHardware::minimacaddress();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 12u);
    EXPECT_EQ(id->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(UIDeviceHardware::minimacaddress(), id); // stable for the install
    struct stat info { };
    ASSERT_EQ(::stat((Sandbox::library() / "DeviceIdentifier").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The zeroed buffer and the size minus one keep host terminated even if the name is truncated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(id->find(host), std::string::npos);

    TempDir second;
    Sandbox::setHome(second.path());
    EXPECT_NE(UIDeviceHardware::minimacaddress(), id); // another install, another id

    // A file holding something other than an identifier is replaced by a fresh 12-character
    // identifier rather than returned.
    ASSERT_TRUE(FileUtil::writeFileAtomically(Sandbox::library() / "DeviceIdentifier", "not an id"));
    auto replaced = UIDeviceHardware::minimacaddress();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->size(), 12u);
}

TEST(UIDeviceTests, DeviceNamesAndMemory) {
    using UIDeviceCurrentDeviceType::deviceTypeName;
    // Known model identifiers map to names; x86_64 maps to "Simulator", and an unknown identifier
    // such as "aarch64" is returned unchanged.
    EXPECT_EQ(deviceTypeName("iPhone4,1"), "iPhone 4S");
    EXPECT_EQ(deviceTypeName("iPod3,1"), "iPod Touch 3");
    EXPECT_EQ(deviceTypeName("iPad2,6"), "iPad Mini");
    EXPECT_EQ(deviceTypeName("x86_64"), "Simulator");
    EXPECT_EQ(deviceTypeName("aarch64"), "aarch64");
    EXPECT_FALSE(UIDeviceCurrentDeviceType::currentDeviceType().empty());
    EXPECT_GT(UIDeviceUtils::availableMemory(), 0);
}
