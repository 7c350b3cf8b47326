#include "run/tree_lock.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "testing/test_support.h"

namespace qx {
namespace {

using test::makeDirectory;
using test::TempDir;

// A run on a folder or on one inside it is refused while another holds its
// claim, and claims once it is gone; the claim of a folder above one held
// succeeds (its walk steps around the folder held).
TEST(TreeLockTest, ClaimsOfTheSameOrAnInnerFolderExcludeEachOther) {
  TempDir dir;
  makeDirectory(dir / "a/b");
  const std::string a = dir / "a";
  const std::string b = dir / "a/b";
  struct Case {
    std::string first;
    std::string second;
    bool refused;
  };
  for (const Case& c : {Case{a, a, true}, Case{a, b, true}, Case{b, a, false}}) {
    SCOPED_TRACE(c.first + " then " + c.second);
    {
      const TreeClaim first = claimTree(c.first, true);
      ASSERT_FALSE(first.inUse);
      ASSERT_TRUE(first.lock.held());
      EXPECT_TRUE(treeLockHeld(c.first));
      // A dry run looks without creating anything.
      EXPECT_EQ(claimTree(c.second, false).inUse, c.refused);
      const TreeClaim second = claimTree(c.second, true);
      EXPECT_EQ(second.inUse, c.refused);
      EXPECT_EQ(second.lock.held(), !c.refused);
    }
    // Whoever let go took its lock file along.
    EXPECT_FALSE(fileExists(a + kPathSeparator + std::string(kTreeLockName)));
    EXPECT_FALSE(fileExists(b + kPathSeparator + std::string(kTreeLockName)));
    EXPECT_FALSE(claimTree(c.second, true).inUse);
  }
}

TEST(TreeLockTest, DryClaimCreatesNothing) {
  TempDir dir;
  const TreeClaim claim = claimTree(dir.path(), false);
  EXPECT_FALSE(claim.inUse);
  EXPECT_FALSE(claim.lock.held());
  EXPECT_FALSE(fileExists(dir / std::string(kTreeLockName)));
}

TEST(TreeLockTest, InUseLineNamesTheFolder) {
  EXPECT_EQ(inUseLine("/srv/game"), "/srv/game 正在被另一个转换使用");
}

}  // namespace
}  // namespace qx
