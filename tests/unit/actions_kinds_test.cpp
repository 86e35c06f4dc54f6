// The one list of action kinds against the three places that must know every
// kind: validation, the runner's handler table and the key sheet's choices.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "actions/runner.hpp"
#include "core/kinds.hpp"
#include "core/validate.hpp"
#include "server/web_files.hpp"

namespace orv {
namespace {

using Names = std::set<std::string>;

Names listedKinds() { return Names(kActionKinds.begin(), kActionKinds.end()); }

// The values of a list of [value, text] choices that the served editor declares
// as "var <name> = [ ... ];".
Names choicesOf(std::string_view script, const std::string& name) {
  const std::string start = "var " + name + " = [";
  const auto from = script.find(start);
  if (from == std::string_view::npos) return {};
  const auto end = script.find("];", from);
  const std::string body(script.substr(from + start.size(), end - from - start.size()));
  static const std::regex choice(R"(\[\s*'([^']*)'\s*,)");
  Names values;
  for (std::sregex_iterator it(body.begin(), body.end(), choice), last; it != last; ++it) values.insert((*it)[1]);
  return values;
}

TEST(ActionKinds, AreListedOnce) { EXPECT_EQ(listedKinds().size(), kActionKinds.size()); }

TEST(ActionKinds, EachHasOneRunnerHandler) {
  const auto handled = ActionRunner::handledKinds();
  EXPECT_EQ(Names(handled.begin(), handled.end()), listedKinds());
}

TEST(ActionKinds, ValidationAcceptsEachAndNoOther) {
  for (std::string_view kind : kActionKinds) {
    Action a;
    a.kind = std::string(kind);
    EXPECT_TRUE(checkAction(a, 0)) << kind;
  }
  Action unknown;
  unknown.kind = "Key";
  EXPECT_FALSE(checkAction(unknown, 0));
}

// The key sheet offers each kind, as what a key does or as a step; its two
// other choices make a key without an action.
TEST(ActionKinds, TheKeySheetOffersEach) {
  const auto editor = webFiles().find("editor.js");
  ASSERT_NE(editor, webFiles().end());
  const Names keyChoices = choicesOf(editor->second, "KINDS"), stepChoices = choicesOf(editor->second, "STEP_KINDS");
  ASSERT_FALSE(keyChoices.empty()) << "the served editor declares no KINDS";
  ASSERT_FALSE(stepChoices.empty()) << "the served editor declares no STEP_KINDS";
  const Names withoutAction = {"none", "live"};
  Names offered;
  for (const auto& kind : keyChoices) {
    if (!withoutAction.count(kind)) offered.insert(kind);
  }
  offered.insert(stepChoices.begin(), stepChoices.end());
  EXPECT_EQ(offered, listedKinds());
}

}  // namespace
}  // namespace orv
