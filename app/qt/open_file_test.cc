#include "app/qt/open_file.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// The URL handed to the desktop names the file and nothing else, whatever
// characters a shell or a URL parser would read in its path.
TEST(OpenFileTest, UrlNamesExactlyTheFile) {
  const std::string paths[] = {
      "/srv/服务端/Envir/商人.txt",
      "/srv/a b/c  d.txt",
      "/srv/x;rm -rf ~ &$(touch y)`z`|w>v.txt",
      "/srv/'quote\"/back\\slash.txt",
      "/srv/hash#frag?query=1%20.txt",
      "/srv/-dash/--help.txt",
  };
  for (const std::string& path : paths) {
    const QUrl url = fileUrl(path);
    EXPECT_TRUE(url.isValid()) << path;
    EXPECT_TRUE(url.isLocalFile()) << path;
    EXPECT_EQ(url.toLocalFile().toStdString(), path);
    EXPECT_TRUE(url.query().isEmpty()) << path;
    EXPECT_TRUE(url.fragment().isEmpty()) << path;
    // As passed on: one word, nothing a program could split or take as an option.
    const QByteArray encoded = url.toEncoded();
    EXPECT_TRUE(encoded.startsWith("file:///")) << encoded.toStdString();
    EXPECT_FALSE(encoded.contains(' ')) << encoded.toStdString();
    EXPECT_EQ(QUrl::fromEncoded(encoded).toLocalFile().toStdString(), path);
  }
}

}  // namespace
}  // namespace qx
