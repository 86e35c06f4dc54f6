// Layout validation: refusals, repairs and the action check.
#include <gtest/gtest.h>

#include <functional>

#include "core/json.hpp"
#include "core/starter.hpp"
#include "core/validate.hpp"

namespace orv {
namespace {

// A one-profile layout of 6 x 3 with one key in slot 0.
Deck small() {
  // Passes checkDeck as it stands, so a refusal in a case comes from that case's own change.
  Deck d;
  Profile p;
  p.id = "p";
  p.name = "P";
  p.columns = 6;
  p.rows = 3;
  Key k;
  k.id = "k0";
  Page page;
  page.keys = List<Key>{k};
  p.pages = List<Page>{page};
  d.profiles = List<Profile>{p};
  return d;
}

// A reference into d, so assigning through it changes the layout itself. The first profile, page
// and key must exist.
Key& key0(Deck& d) { return d.profiles[0].pages[0].keys[0]; }

// Makes the grid 12 x 10 and fills the first page with keys in slots 0, 1, 2 and on.
void keysInARow(Deck& d, int count) {
  d.profiles[0].columns = 12, d.profiles[0].rows = 10;
  // Starts at 1 because key 0 already fills slot 0, so count includes it: 120 gives slots 0 to
  // 119, exactly the 12 x 10 grid, and the next key would get slot 120. Ids differ, so the check
  // for repeated ids stays out of the way.
  for (int i = 1; i < count; ++i) {
    Key k = key0(d);
    k.id = "k" + std::to_string(i);
    k.slot = i;
    d.profiles[0].pages[0].keys.push_back(k);
  }
}

Action act(const std::string& t) {
  Action a;
  a.kind = t;
  return a;
}

// Key 0 repeats while held, with an action of the kind given.
std::function<void(Deck&)> repeating(const std::string& kind) {
  // Captured by value, since the function is stored in the table of cases and outlives this call.
  return [kind](Deck& d) {
    // With an unknown kind the refusal names the unknown action, not the repeat: the kind is
    // judged first.
    key0(d).repeat = true;
    key0(d).action = act(kind);
  };
}
const char* kOnlyKeysRepeat = "only a key press or a media key can repeat while held";

// One row of the table: change is applied to a fresh small() and refusal is the exact sentence
// expected. The name also becomes part of the test's name.
struct Case {
  const char* name;
  std::function<void(Deck&)> change;
  const char* refusal;  // nullptr: accepted
};

// Found by GoogleTest through the namespace of Case; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state. Both TEST_P bodies run for every row, so a new row is checked directly and also
// through readLayoutSave.
class Refusals : public ::testing::TestWithParam<Case> {};

TEST_P(Refusals, GiveTheirSentence) {
  Deck d = small();
  GetParam().change(d);
  Result<> checked = checkDeck(d);
  if (GetParam().refusal) {
    ASSERT_FALSE(checked) << GetParam().name;
    EXPECT_EQ(checked.error(), GetParam().refusal);
  } else {
    EXPECT_TRUE(checked) << GetParam().name << ": " << checked.error();
  }
}

// Where a limit has an accepted neighbour, the pair fixes it exactly: 30 profiles pass and 31 do
// not, slot 17 is the last of 6 x 3 and slot 18 is outside. A changed limit needs both rows
// changed.
Case cases[] = {
    {"no profiles", [](Deck& d) { d.profiles.clear(); }, "a layout needs between 1 and 30 profiles"},
    {"31 profiles",
     [](Deck& d) {
       // The loop adds 30 profiles to the one already there, which makes 31. Each gets its own id,
       // so that only the number can be refused.
       for (int i = 1; i <= 30; ++i) {
         Profile p = d.profiles[0];
         p.id = "p" + std::to_string(i);
         d.profiles.push_back(p);
       }
     },
     "a layout needs between 1 and 30 profiles"},
    {"30 profiles",
     [](Deck& d) {
       // Adds 29 to the first, which makes exactly 30.
       for (int i = 1; i < 30; ++i) {
         Profile p = d.profiles[0];
         p.id = "p" + std::to_string(i);
         d.profiles.push_back(p);
       }
     },
     nullptr},
    {"empty profile id", [](Deck& d) { d.profiles[0].id = ""; }, "two profiles have the same id"},
    {"repeated profile id", [](Deck& d) { d.profiles.push_back(d.profiles[0]); }, "two profiles have the same id"},
    {"13 wide", [](Deck& d) { d.profiles[0].columns = 13; }, "a grid can be 1–12 keys wide and 1–10 keys tall"},
    {"0 tall", [](Deck& d) { d.profiles[0].rows = 0; }, "a grid can be 1–12 keys wide and 1–10 keys tall"},
    {"12 by 10", [](Deck& d) { d.profiles[0].columns = 12, d.profiles[0].rows = 10; }, nullptr},
    {"31 pages",
     [](Deck& d) { d.profiles[0].pages = List<Page>(std::vector<Page>(31, d.profiles[0].pages[0])); },
     "at most 30 pages in a profile"},
    {"empty key id", [](Deck& d) { key0(d).id = ""; }, "two keys have the same id"},
    {"repeated key id on a page",
     [](Deck& d) {
       Key k = key0(d);
       // Moved to a free slot, so that only the repeated id is wrong; two rows for keys in one
       // slot do the reverse.
       k.slot = 1;
       d.profiles[0].pages[0].keys.push_back(k);
     },
     "two keys have the same id"},
    {"same key id on two pages", [](Deck& d) { d.profiles[0].pages.push_back(d.profiles[0].pages[0]); }, nullptr},
    {"slot 18 of 6 x 3", [](Deck& d) { key0(d).slot = 18; }, "a key is outside the grid or on top of another key"},
    {"slot 17 of 6 x 3", [](Deck& d) { key0(d).slot = 17; }, nullptr},
    {"negative slot", [](Deck& d) { key0(d).slot = -1; }, "a key is outside the grid or on top of another key"},
    {"two keys in one slot",
     [](Deck& d) {
       Key k = key0(d);
       // A new id with the slot left at 0, so that only the shared slot is wrong.
       k.id = "k1";
       d.profiles[0].pages[0].keys.push_back(k);
     },
     "a key is outside the grid or on top of another key"},
    {"picture from the web", [](Deck& d) { key0(d).icon = "img:https://x/y.png"; },
     "pictures must be stored inside the layout"},
    {"picture of other data", [](Deck& d) { key0(d).icon = "img:data:text/plain,x"; },
     "pictures must be stored inside the layout"},
    {"embedded picture", [](Deck& d) { key0(d).icon = "img:data:image/png;base64,AAAA"; }, nullptr},
    {"picture too big", [](Deck& d) { key0(d).icon = "img:data:image/png;base64," + std::string(400000, 'A'); },
     "a key picture is too big"},
    {"emoji of 400000 bytes", [](Deck& d) { key0(d).icon = "emoji:" + std::string(400000 - 6, 'x'); }, nullptr},
    {"unknown live kind", [](Deck& d) { key0(d).live = "Clock"; }, "unknown live key"},
    {"long shortcut name", [](Deck& d) { key0(d).shortcut = std::string(201, 's'); }, "a shortcut name is too long"},
    {"secs -1", [](Deck& d) { key0(d).seconds = -1; }, "a timer can be at most 24 hours"},
    {"secs 86401", [](Deck& d) { key0(d).seconds = 86401; }, "a timer can be at most 24 hours"},
    {"secs 86400", [](Deck& d) { key0(d).seconds = 86400; }, nullptr},
    {"kind Key", [](Deck& d) { key0(d).action = act("Key"); }, "unknown action \"Key\""},
    {"empty kind", [](Deck& d) { key0(d).action = act(""); }, "unknown action \"\""},
    {"kind with quote and newline", [](Deck& d) { key0(d).action = act("a\"b\\\n"); },
     "unknown action \"a\\\"b\\\\\\n\""},
    {"text too long",
     [](Deck& d) {
       Action a = act("text");
       a.text = std::string(5001, 'x');
       key0(d).action = a;
     },
     "an action is too long"},
    {"six mods",
     [](Deck& d) {
       Action a = act("key");
       a.modifiers = List<std::string>{"a", "b", "c", "d", "e", "f"};
       key0(d).action = a;
     },
     "an action is too long"},
    {"poll -1",
     [](Deck& d) {
       Action a = act("switch");
       // A negative interval is out of range and shares the sentence used for texts and lists that
       // are too long.
       a.pollSeconds = -1;
       key0(d).action = a;
     },
     "an action is too long"},
    {"method of 11 bytes",
     [](Deck& d) {
       Action a = act("web");
       a.method = "ABCDEFGHIJK";
       key0(d).action = a;
     },
     "an action is too long"},
    {"unknown via",
     [](Deck& d) {
       Action a = act("switch");
       a.via = "zigbee";
       key0(d).action = a;
     },
     "unknown kind of on / off key"},
    {"switch as a step",
     [](Deck& d) {
       Action a = act("multi");
       // The first step is allowed, so the refusal shows that later steps are checked too.
       a.steps = List<Action>{act("key"), act("switch")};
       key0(d).action = a;
     },
     "an on / off key cannot be a step"},
    {"multi as a step",
     [](Deck& d) {
       Action a = act("multi");
       a.steps = List<Action>{act("multi")};
       key0(d).action = a;
     },
     "steps cannot contain more steps"},
    {"31 steps",
     [](Deck& d) {
       Action a = act("multi");
       // Waits are valid steps, which leaves their number, one over 30, as the only fault.
       a.steps = List<Action>(std::vector<Action>(31, act("wait")));
       key0(d).action = a;
     },
     "at most 30 steps in one key"},
    {"repeating key press", repeating("key"), nullptr},
    {"repeating media key", repeating("media"), nullptr},
    {"repeating without action", [](Deck& d) { key0(d).repeat = true; }, kOnlyKeysRepeat},
    {"repeating text", repeating("text"), kOnlyKeysRepeat},
    {"repeating on/off key", repeating("switch"), kOnlyKeysRepeat},
    {"repeating steps of key presses",
     [](Deck& d) {
       Action a = act("multi");
       a.steps = List<Action>{act("key"), act("key")};
       // The key's own action decides: steps that could each repeat alone do not make a multi
       // action repeatable.
       key0(d).repeat = true;
       key0(d).action = a;
     },
     kOnlyKeysRepeat},
    {"repeating unknown kind", repeating("Key"), "unknown action \"Key\""},
    {"200 profiles",
     [](Deck& d) {
       // Far over the limit, unlike the 31 above. This and the other large rows matter for
       // readLayoutSave, which stops keeping entries early and must still give the same sentence.
       for (int i = 1; i < 200; ++i) {
         Profile p = d.profiles[0];
         p.id = "p" + std::to_string(i);
         d.profiles.push_back(p);
       }
     },
     "a layout needs between 1 and 30 profiles"},
    {"300 pages",
     [](Deck& d) { d.profiles[0].pages = List<Page>(std::vector<Page>(300, d.profiles[0].pages[0])); },
     "at most 30 pages in a profile"},
    {"500 keys in slots in a row on a 12 x 10 grid",  // the 121st is the first outside
     [](Deck& d) { keysInARow(d, 500); }, "a key is outside the grid or on top of another key"},
    {"120 keys on a 12 x 10 grid", [](Deck& d) { keysInARow(d, 120); }, nullptr},
    {"300 steps",
     [](Deck& d) {
       Action a = act("multi");
       a.steps = List<Action>(std::vector<Action>(300, act("wait")));
       key0(d).action = a;
     },
     "at most 30 steps in one key"},
    {"300 steps of a key that has none",
     [](Deck& d) {
       Action a = act("key");
       // Only a multi action has steps. On another kind they are dropped, not counted, so ten
       // times the limit still passes.
       a.steps = List<Action>(std::vector<Action>(300, act("wait")));
       key0(d).action = a;
     },
     nullptr},
    {"steps inside a step that has none",
     [](Deck& d) {
       Action step = act("wait");
       // The 40 inner actions break two rules, too many steps and steps within steps, but they
       // hang on a wait and are dropped before either rule applies.
       step.steps = List<Action>(std::vector<Action>(40, act("multi")));
       Action a = act("multi");
       a.steps = List<Action>{step, step};
       key0(d).action = a;
     },
     nullptr},
    {"100 mods",
     [](Deck& d) {
       Action a = act("key");
       a.modifiers = List<std::string>(std::vector<std::string>(100, "cmd"));
       key0(d).action = a;
     },
     "an action is too long"},
    {"bad step kind",
     [](Deck& d) {
       Action a = act("multi");
       // A fault in a step gives the same sentence as one in the key's own action, without saying
       // which step it was.
       a.steps = List<Action>{act("wait"), act("nope")};
       key0(d).action = a;
     },
     "unknown action \"nope\""},
};

// A save's layout is read within the reading limits, yet answered as if read whole.
TEST_P(Refusals, GiveTheSameAnswerForASaveReadWithinLimits) {
  Deck d = small();
  GetParam().change(d);
  const std::string deck = json::compact(d);
  Deck whole;
  // Decoded from the same text the save will carry, so that both sides start from what JSON
  // preserves of d.
  ASSERT_TRUE(json::decode(deck, whole));
  Result<> checked = checkDeck(whole);
  // The layout text is pasted in as a raw value between base and the closing brace, not as a
  // quoted string.
  Result<LayoutSave> save = readLayoutSave(R"({"base":"b","force":true,"deck":)" + deck + "}");
  if (!checked) {
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error(), "Not saved: " + checked.error());
  } else {
    ASSERT_TRUE(save) << save.error();
    // checkDeck has already repaired whole in place, so equality also shows that the save's layout
    // got the same repairs.
    EXPECT_EQ(save->deck, whole);
    EXPECT_EQ(save->base, "b");
    EXPECT_TRUE(save->force);
  }
}

INSTANTIATE_TEST_SUITE_P(Validation, Refusals, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // names must differ within the suite. "slot 18 of 6 x 3" becomes
                           // "slot_18_of_6_x_3"; two rows that differ only in punctuation would
                           // collide.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(Validation, RepairsInPlace) {
  Deck d = small();
  // Spaces go before the cut to 40 bytes: cutting first would leave two spaces and 38 letters, not
  // the 40 expected below.
  d.profiles[0].name = "  " + std::string(45, 'n') + "  ";
  d.profiles[0].pages[0].style = "x";
  key0(d).label = std::string(70, 'l');
  key0(d).style = "neon";
  // The 30 is one past the 29 that a later test keeps. A bad home is dropped; it does not refuse
  // the layout.
  key0(d).home = Home{30, 0, 0};
  Action a = act("key");
  a.steps = List<Action>{act("wait")};
  key0(d).action = a;
  Profile blank = d.profiles[0];
  // A copy of the first profile needs its own id, since a repeated one is refused, not repaired.
  // Its blank name becomes "Profile" and its empty page list gains one page.
  blank.id = "q";
  blank.name = "   ";
  blank.pages = List<Page>{};
  d.profiles.push_back(blank);
  d.profiles[0].pages.push_back(Page{});  // a page sent without keys

  ASSERT_TRUE(checkDeck(d));
  EXPECT_EQ(d.profiles[0].name, std::string(40, 'n'));
  EXPECT_EQ(d.profiles[0].pages[0].style, "");
  EXPECT_EQ(key0(d).label, std::string(60, 'l'));
  EXPECT_EQ(key0(d).style, "");
  EXPECT_FALSE(key0(d).home);
  EXPECT_TRUE(key0(d).action->steps.empty());
  // The cleared steps vanish from the text altogether, so the stored action is as short as one
  // that never had any.
  EXPECT_EQ(json::compact(*key0(d).action), R"({"t":"key"})");
  EXPECT_EQ(d.profiles[1].name, "Profile");
  ASSERT_EQ(d.profiles[1].pages.size(), 1u);
  EXPECT_EQ(json::compact(d.profiles[1].pages[0]), R"({"keys":[]})");
  EXPECT_EQ(json::compact(d.profiles[0].pages[1]), R"({"keys":[]})");  // an empty page has an empty list
}

TEST(Validation, KeepsKnownStylesAndValidHomes) {
  Deck d = small();
  d.profiles[0].pages[0].style = "g";
  key0(d).style = "plain";
  // The largest values kept in each place; together with the 30 above they mark the edge for the
  // first number.
  key0(d).home = Home{29, 9, 11};
  ASSERT_TRUE(checkDeck(d));
  EXPECT_EQ(d.profiles[0].pages[0].style, "g");
  EXPECT_EQ(key0(d).style, "plain");
  EXPECT_TRUE(key0(d).home);
}

TEST(Validation, CutsNamesWithoutSplittingCharacters) {
  Deck d = small();
  // A cut at 40 bytes would leave the first of the two bytes of é, so the cut moves back to 39.
  d.profiles[0].name = std::string(39, 'a') + "é";  // 41 bytes; the é would be cut in two
  // The € has three bytes, and a cut at 60 would keep one of them, so the whole character goes.
  key0(d).label = std::string(59, 'b') + "€";       // 62 bytes
  ASSERT_TRUE(checkDeck(d));
  EXPECT_EQ(d.profiles[0].name, std::string(39, 'a'));
  EXPECT_EQ(key0(d).label, std::string(59, 'b'));
}

TEST(Validation, StarterLayoutPassesUnchanged) {
  Deck d = starterDeck();
  // checkDeck repairs in place, so the copy is needed to show that it found nothing to repair.
  const Deck before = d;
  EXPECT_TRUE(checkDeck(d));
  EXPECT_EQ(d, before);
}

TEST(Validation, ActionCheckAcceptsAbsentAndDropsStepsOfOtherKinds) {
  std::optional<Action> none;
  // A key without an action is valid, so an empty optional passes.
  EXPECT_TRUE(checkAction(none, 0));
  Action a = act("page");
  a.steps = List<Action>{act("key")};
  EXPECT_TRUE(checkAction(a, 0));
  // The list returns to its unset state, which is written as null, and is not merely emptied to
  // [].
  EXPECT_TRUE(a.steps.writesNull());
  Action sw = act("switch");
  EXPECT_TRUE(checkAction(sw, 0));
  // The second argument tells where the action stands: the same switch passes at 0, as a key's own
  // action, and is refused at 1, as a step.
  EXPECT_EQ(checkAction(sw, 1).error(), "an on / off key cannot be a step");
}

TEST(Validation, SaveThatCannotBeReadIsRefusedAsUnreadable) {
  // A wrong type counts also in keys past those the reading keeps.
  std::string keys;
  // Every key claims slot 0, which would be refused as a layout, and each entry ends in a comma.
  // Closing the list straight after them is therefore bad JSON, and being unreadable must win over
  // the slot clash.
  for (int i = 0; i < 500; ++i) keys += R"({"id":"k)" + std::to_string(i) + R"(","slot":0},)";
  const std::string cases[] = {
      "",
      R"({"deck":)",
      R"({"deck":{"profiles":[{"id":"p","cols":6,"rows":3,"pages":[{"keys":[)" + keys + "]}]}]}}",
      R"({"deck":{"profiles":[{"id":"p","cols":6,"rows":3,"pages":[{"keys":[)" + keys + R"({"id":7}]}]}]}})",
      R"({"deck":[]})",
      R"({"base":1,"deck":{}})",
  };
  for (const std::string& body : cases) {
    // Some bodies hold 500 keys; the start is enough to tell which one failed.
    SCOPED_TRACE(body.substr(0, 60));
    Result<LayoutSave> save = readLayoutSave(body);
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error(), "That layout could not be read.");
  }
  // The same 500 keys with a proper last one can be read, so the answer is now the layout's own
  // fault: the second key already lies on the first.
  Result<LayoutSave> tooMany = readLayoutSave(R"({"deck":{"profiles":[{"id":"p","cols":6,"rows":3,"pages":[{"keys":[)" +
                                              keys + R"({"id":"last"}]}]}]}})");
  EXPECT_EQ(tooMany.error(), "Not saved: a key is outside the grid or on top of another key");
}

}  // namespace
}  // namespace orv
