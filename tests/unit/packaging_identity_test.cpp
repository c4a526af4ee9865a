// The installer's files (desktop entry, metainfo, the package's name and version, the
// resource directory's name) are written by the build from its own copy of the identity;
// they must say what the compiled-in manifest says, or the package and the running
// program disagree (a resource directory the program never finds, a version that lies).
#include <gtest/gtest.h>

#include "app/manifest.hpp"

namespace orvik::app {
namespace {

TEST(PackagingIdentity, InstallerIdentityIsTheManifests) {
    auto manifest = build_manifest("https://example.com/");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->appName, ORVIK_INSTALL_APP_NAME);
    EXPECT_EQ(manifest->appId, ORVIK_INSTALL_APP_ID);
    EXPECT_EQ(manifest->packageName, ORVIK_INSTALL_PACKAGE_NAME);
    EXPECT_EQ(manifest->appVersion.to_string(), ORVIK_INSTALL_VERSION);
}

}  // namespace
}  // namespace orvik::app
