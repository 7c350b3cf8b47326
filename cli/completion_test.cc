#include "cli/completion.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "cli/help.h"

namespace qx {
namespace {

// How the script is made from a command's description; what bash makes of it
// is tried in posix_tools_test.cc.
TEST(CompletionTest, OptionsGiveWordsFilesOrFoldersByTheirKindOfValue) {
  CLI::App app{"", "tool"};
  std::string a, b, c, d, e;
  bool flag = false;
  CLI::App* sub = app.add_subcommand("go", "");
  sub->add_option("--mode", a)->check(CLI::Validator([](std::string&) { return ""; }, "x|y"));
  sub->add_option("--out,-o", b)->type_name(kValueFile);
  sub->add_option("--name", c);
  sub->add_flag("--fast", flag);
  sub->add_option("DIR", d)->type_name(kValueFolder);
  // Words a shell would read as syntax are never written into the script.
  app.add_option("--evil", e)->check(CLI::Validator([](std::string&) { return ""; }, "$(rm)|ok"));

  const std::string script = bashCompletion(app);
  EXPECT_NE(script.find("complete -F _tool tool\n"), std::string::npos) << script;
  EXPECT_NE(script.find("--mode) _qxconvert_words 'x y'; return ;;"), std::string::npos);
  EXPECT_NE(script.find("--out|-o) _qxconvert_files; return ;;"), std::string::npos);
  EXPECT_NE(script.find("--name) :; return ;;"), std::string::npos);
  EXPECT_EQ(script.find("--fast)"), std::string::npos);  // a flag takes no value
  EXPECT_NE(script.find("else _qxconvert_folders; fi"), std::string::npos);
  EXPECT_NE(script.find("--evil) _qxconvert_words 'ok'; return ;;"), std::string::npos);
  EXPECT_EQ(script.find("$(rm)"), std::string::npos);
}

}  // namespace
}  // namespace qx
