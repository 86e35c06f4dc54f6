// The JSON layer and the layout and settings records' JSON form.
#include <gtest/gtest.h>

#include "core/deck.hpp"
#include "core/settings.hpp"
#include "core/starter.hpp"

namespace orv {
namespace {

// Builds a layout with values in a wide range of members, so one that is lost or mixed up in
// writing or reading makes the comparison fail. The bare key and the empty page cover the opposite
// case, members with nothing in them.
Deck fullDeck() {
  Action step;
  step.kind = "key";
  step.key = "c";
  step.modifiers = List<std::string>{"cmd"};
  Action a;
  a.kind = "multi";
  a.path = "/p";
  a.url = "http://x";
  a.text = "t";
  a.enter = true;
  a.key = "k";
  a.modifiers = List<std::string>{"shift", "alt"};
  a.media = "mute";
  a.milliseconds = 250;
  // Actions nest inside actions, so this also takes the reader through its own type a second time.
  a.steps = List<Action>{step, step};
  a.target = "next";
  a.name = "n";
  a.offShortcut = "o";
  a.statusShortcut = "s";
  a.pollSeconds = 30;
  a.via = "ha";
  a.method = "PUT";
  a.headers = "X-A: 1";
  Key k;
  k.id = "k1";
  k.slot = 3;
  // The line break and the quotes must be escaped, and the é must survive as UTF-8.
  k.label = "Two\nlines \"quoted\" é";
  k.icon = "emoji:😀";
  k.color = "#112233";
  k.live = "timer";
  k.seconds = 60;
  k.shortcut = "sc";
  k.fill = true;
  k.style = "plain";
  k.home = Home{2, 1, 0};
  k.repeat = true;
  k.action = a;
  Key bare;
  bare.id = "k2";
  Page page;
  page.keys = List<Key>{k, bare};
  page.style = "d";
  Page empty;
  // Marks the list as there though empty, so it is written as [] and not as null.
  empty.keys.present();
  Profile p;
  p.id = "p";
  p.name = "Name";
  p.color = "#abcdef";
  p.columns = 4;
  p.rows = 2;
  p.apps = List<std::string>{"com.apple.Safari", "Mail"};
  p.pages = List<Page>{page, empty};
  Deck d;
  d.version = 3;
  d.profiles = List<Profile>{p};
  d.follow = true;
  // The fraction and the offset from UTC must come back as they were written, not converted to
  // another form.
  d.saved = "2026-03-04T05:06:07.5+01:00";
  return d;
}

TEST(Json, LayoutRoundTripKeepsEveryMember) {
  const Deck d = fullDeck();
  const std::string text = json::indented(d);
  Deck back;
  ASSERT_TRUE(json::decode(text, back));
  EXPECT_EQ(back, d);
  // The text is compared as well as the value, as a second check that the written form is stable.
  EXPECT_EQ(json::indented(back), text);
  // back still holds the first reading, so this also shows that decoding replaces lists instead of
  // adding to them.
  EXPECT_EQ(json::decode(json::compact(d), back), true);
  EXPECT_EQ(back, d);
}

// Some members are written even when empty or zero, such as id, slot, label and cols. Optional
// ones such as color, icon, style and secs are left out. The expected text fixes which is which,
// along with the short names "t" and "cols" and the order of the members.
TEST(Json, EmptyMembersAreLeftOutAndComeBackEmpty) {
  Deck d;
  d.profiles = List<Profile>{Profile{}};
  d.profiles[0].pages = List<Page>{Page{}};
  Key k;
  k.id = "k0";
  Action a;
  a.kind = "key";
  k.action = a;
  d.profiles[0].pages[0].keys = List<Key>{k};
  EXPECT_EQ(json::compact(d),
            R"({"version":0,"profiles":[{"id":"","name":"","cols":0,"rows":0,"pages":[{"keys":[)"
            R"({"id":"k0","slot":0,"label":"","action":{"t":"key"}}]}]}],"follow":false})");
}

TEST(Json, FilesAreIndentedByOneSpace) {
  Settings s;
  s.port = 8851;
  s.pairCode = "ab";
  s.shortCode = "012345";
  s.homeAssistant = HomeAssistantConnection{"http://ha", "tok"};
  // A list never filled or marked is written as null, and an object inside the settings is
  // indented one space further.
  EXPECT_EQ(json::indented(s),
            "{\n \"port\": 8851,\n \"devices\": null,\n \"pairCode\": \"ab\",\n \"shortCode\": \"012345\",\n"
            " \"ha\": {\n  \"url\": \"http://ha\",\n  \"token\": \"tok\"\n }\n}");
  // From here the empty list counts as present and is written as [].
  s.devices.present();
  EXPECT_NE(json::indented(s).find("\"devices\": [],"), std::string::npos);
  s.devices.push_back({"key", "Tablet", "2026-01-01T00:00:00Z", ""});
  EXPECT_NE(json::indented(s).find("\"devices\": [\n  {\n   \"key\": \"key\","), std::string::npos);
}

TEST(Json, NamesMatchWithoutCaseAndUnknownMembersAreSkipped) {
  Key k;
  // An unknown member is skipped with everything inside it, and "label2" is not taken for "label"
  // merely because it starts the same way.
  ASSERT_TRUE(json::decode(R"({"ID":"a","Label":"L","SLOT":4,"whatever":{"x":[1,2]},"label2":"no"})", k));
  EXPECT_EQ(k.id, "a");
  EXPECT_EQ(k.label, "L");
  EXPECT_EQ(k.slot, 4);
  // Both spellings name the same member; the later one wins.
  Key both;
  ASSERT_TRUE(json::decode(R"({"label":"exact","LABEL":"upper"})", both));
  EXPECT_EQ(both.label, "upper");
  Settings s;
  ASSERT_TRUE(json::decode(R"({"paircode":"x","HUEDISCOVERY":"http://d"})", s));
  EXPECT_EQ(s.pairCode, "x");
  EXPECT_EQ(s.hueDiscovery, "http://d");
}

// The member is left out when false, so files of keys that do not repeat stay as they were. Its
// absence is read as false, which makes the two forms agree.
TEST(Json, RepeatIsWrittenOnlyWhenOn) {
  Key k;
  k.id = "v";
  Action a;
  a.kind = "media";
  a.media = "volup";
  k.action = a;
  EXPECT_EQ(json::compact(k), R"({"id":"v","slot":0,"label":"","action":{"t":"media","media":"volup"}})");
  k.repeat = true;
  EXPECT_EQ(json::compact(k),
            R"({"id":"v","slot":0,"label":"","repeat":true,"action":{"t":"media","media":"volup"}})");
  // A key of a file written before keys could repeat does not repeat.
  Key older;
  ASSERT_TRUE(json::decode(R"({"id":"v","slot":0,"label":"","action":{"t":"media","media":"volup"}})", older));
  EXPECT_FALSE(older.repeat);
  Key upper;
  ASSERT_TRUE(json::decode(R"({"id":"v","Repeat":true})", upper));
  EXPECT_TRUE(upper.repeat);
}

// A missing action and a null one both leave the optional empty, and neither counts as an error.
TEST(Json, ActionAbsentOrNullIsNoAction) {
  Key a, b;
  ASSERT_TRUE(json::decode(R"({"id":"x"})", a));
  ASSERT_TRUE(json::decode(R"({"id":"x","action":null,"home":null})", b));
  EXPECT_FALSE(a.action);
  EXPECT_FALSE(b.action);
  EXPECT_FALSE(b.home);
}

// One bad member makes the result false but does not stop the reading: "label" comes after the bad
// slot and is still filled. There is no conversion, so 1.5 is not cut to 1 and the number 1 is not
// taken as true.
TEST(Json, WrongTypeLeavesMemberEmptyAndReadsTheRest) {
  Key k;
  EXPECT_FALSE(json::decode(R"({"id":"x","slot":"three","label":"L","secs":1.5,"fill":1})", k));
  EXPECT_EQ(k.id, "x");
  EXPECT_EQ(k.slot, 0);
  EXPECT_EQ(k.label, "L");
  EXPECT_EQ(k.seconds, 0);
  EXPECT_FALSE(k.fill);
  Deck d;
  // The same holds for lists: an object in place of one leaves it empty, and the version read
  // before it stays.
  EXPECT_FALSE(json::decode(R"({"version":2,"profiles":{"not":"a list"}})", d));
  EXPECT_EQ(d.version, 2);
  EXPECT_TRUE(d.profiles.empty());
}

// The port is complete in the first text, yet 7 stays: decode applies nothing when the text does
// not parse. The last text is valid JSON but has the wrong type at the top, which also fails.
TEST(Json, TextThatIsNotJsonChangesNothing) {
  Settings s;
  s.port = 7;
  EXPECT_FALSE(json::decode(R"({"port": 9, "pairCode": )", s));
  EXPECT_EQ(s.port, 7);
  EXPECT_FALSE(json::decode("", s));
  EXPECT_FALSE(json::decode("[1,2]", s));
}

// Covers the reading that rescues what it can from a damaged file. A value counts only once its
// end has been seen: 91 at the end of the text could be the start of 9100 and is dropped, while
// "9100," is kept.
TEST(Json, TextCutShortKeepsWhatWasCompleteBeforeTheFault) {
  const std::string device1 = R"({"key":"k1","name":"A","added":"t"})";
  struct Case {
    std::string text;
    std::int64_t port;
    std::vector<std::string> deviceKeys;
    std::string pairCode;
    // True only if the object was closed. When the text breaks off in its second member the whole
    // object is dropped, although its url was complete.
    bool homeAssistant;
  };
  // In the first row device k1 was closed and stays, while k2 breaks off and is left out without
  // harming the list around it.
  const Case cases[] = {
      {R"({"port": 9100, "devices": [)" + device1 + R"(, {"key":"k2","na)", 9100, {"k1"}, "", false},
      {R"({"port": 9100, "devices": [)" + device1 + R"(], "pairCode": "abc)", 9100, {"k1"}, "", false},
      {R"({"port": 9100, "pairCode": "abc", "ha": {"url": "http://h", "tok)", 9100, {}, "abc", false},
      {R"({"port": 9100, "pairCode": "abc", "ha": {"url": "http://h"}, "hue")", 9100, {}, "abc", true},
      {R"({"port": 91)", 0, {}, "", false},                         // a number cut short
      {R"({"port": 9100,)", 9100, {}, "", false},                   // its end was seen
      {std::string(R"({"port": 88)") + '\0' + '\0', 0, {}, "", false},  // a tail of zeros
      {R"({"port": 9100, "pairCode": "abc"} trailing)", 9100, {}, "abc", false},
      {R"({"port": 9100, "pairCode": tru)", 9100, {}, "", false},
      {R"({"port": 9100, "pairCode": [1, 2)", 9100, {}, "", false},  // a wrong type stays empty
      {"", 0, {}, "", false},
      {"garbage", 0, {}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Settings s;
    // False in every row, also where all members were rescued, so the caller can tell that the
    // text was damaged.
    EXPECT_FALSE(json::decodeUpToFault(c.text, s));
    EXPECT_EQ(s.port, c.port);
    std::vector<std::string> keys;
    for (const Device& d : s.devices) keys.push_back(d.key);
    EXPECT_EQ(keys, c.deviceKeys);
    EXPECT_EQ(s.pairCode, c.pairCode);
    EXPECT_EQ(s.homeAssistant.has_value(), c.homeAssistant);
  }
  // Whole text decodes as decode does, and a list at the top keeps its complete items.
  Settings whole;
  EXPECT_TRUE(json::decodeUpToFault(R"({"port": 1, "devices": [)" + device1 + "]}", whole));
  EXPECT_EQ(whole.devices.size(), 1u);
  // The cut item {"b":5 is dropped whole and the three finished ones before it stay. Blank text
  // gives no value at all.
  EXPECT_EQ(json::compact(*json::parseUpToFault(R"([1, [2, 3], {"a": 4}, {"b": 5)")), R"([1,[2,3],{"a":4}])");
  EXPECT_FALSE(json::parseUpToFault("  "));
}

// An absent list and a null one are both written as null, while an empty list stays []. A round
// trip therefore does not turn "none given" into "given but empty".
TEST(Json, NullAndEmptyListsAreKeptApart) {
  Page a, b, c;
  ASSERT_TRUE(json::decode(R"({"keys":null})", a));
  ASSERT_TRUE(json::decode(R"({"keys":[]})", b));
  ASSERT_TRUE(json::decode(R"({})", c));
  EXPECT_EQ(json::compact(a), R"({"keys":null})");
  EXPECT_EQ(json::compact(b), R"({"keys":[]})");
  EXPECT_EQ(json::compact(c), R"({"keys":null})");
}

TEST(Json, StringsAreEscapedAndInvalidBytesReplaced) {
  Key k;
  k.id = std::string("a\x01\"\\\t\xff", 6);
  // The last three bytes are U+2028, a line separator, which is written as an escape. The ü and
  // the dash stay as they are.
  k.label = "ü — \xE2\x80\xA8";
  const std::string out = json::compact(k);
  EXPECT_NE(out.find(R"("id":"a\u0001\"\\\t\ufffd")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("label":"ü — \u2028")"), std::string::npos) << out;
  Key back;
  ASSERT_TRUE(json::decode(out, back));
  // Only the label is compared, since the replaced byte in the id cannot come back.
  EXPECT_EQ(back.label, k.label);
}

// The order comes from std::map, which sorts its keys, not from the order in which they were
// inserted.
TEST(Json, MapsAreWrittenInKeyOrder) {
  std::map<std::string, bool> m{{"b", true}, {"a", false}, {"c", true}};
  EXPECT_EQ(json::compact(m), R"({"a":false,"b":true,"c":true})");
}

// Ids are not treated as unique across pages: the copy keeps its id, and neither key is dropped or
// renamed in reading.
TEST(Json, SameKeyIdOnTwoPagesSurvivesTheRoundTrip) {
  Deck d = starterDeck();
  Key copy = d.profiles[0].pages[0].keys[0];
  Page second;
  second.keys = List<Key>{copy};
  d.profiles[0].pages.push_back(second);
  Deck back;
  ASSERT_TRUE(json::decode(json::indented(d), back));
  EXPECT_EQ(back.profiles[0].pages[1].keys[0].id, d.profiles[0].pages[0].keys[0].id);
  EXPECT_EQ(back, d);
}

// Text read straight from the parser gives what reading the parsed value gives.
TEST(Json, ReadingTextAndReadingItsParsedValueAgree) {
  // Written with JSON escapes, so the reader has to put the string together from decoded pieces as
  // well as from several buffers.
  const std::string escaped = "\\u00e9\\n" + std::string(3000, 'x') + "\\\"";  // longer than one parse buffer
  const std::string cases[] = {
      json::indented(fullDeck().profiles[0].pages[0].keys[0]),
      R"({"ID":"a","Label":"L","SLOT":4,"whatever":{"x":[1,[2,{"y":null}]]},"label2":"no"})",
      R"({"id":"x","slot":"three","label":"L","secs":1.5,"fill":1,"home":[1],"action":"key"})",
      R"({"id":"x","slot":18446744073709551615,"secs":-9223372036854775808,"home":{"g":true}})",
      R"({"L\u0061bel":")" + escaped + R"(","id":")" + escaped + R"("})",
      R"({"action":{"t":"multi","steps":[{"t":"key","mods":["a",1,null]},null,7,{"steps":{}}]}})",
      R"(null)",
      R"([{"id":"x"}])",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    const auto parsed = json::parse(text);
    ASSERT_TRUE(parsed);
    Key fromValue, fromText;
    const bool valueRead = json::read(*parsed, fromValue);
    // Whether the text reads well is not the point here, only that both ways agree on it and fill
    // the key alike.
    EXPECT_EQ(json::decode(text, fromText), valueRead);
    EXPECT_EQ(json::compact(fromText), json::compact(fromValue));
  }
  Key k;
  // Index 4 is the text with the long escaped strings, so keep its place in the list. Agreement
  // alone would also hold if both ways were wrong, so this checks the actual value.
  ASSERT_TRUE(json::decode(cases[4], k));
  EXPECT_EQ(k.label, "\u00e9\n" + std::string(3000, 'x') + "\"");
}

// With plain JSON values as the map's type nothing is interpreted: nested lists, nulls, fractions
// and empty objects come out as they went in.
TEST(Json, MembersOfAnyJsonAreKeptWhole) {
  std::map<std::string, boost::json::value> m;
  ASSERT_TRUE(json::decode(R"({"a":[1,{"b":null,"c":[true,"x"]}],"d":-2.5,"e":{}})", m));
  EXPECT_EQ(json::compact(m), R"({"a":[1,{"b":null,"c":[true,"x"]}],"d":-2.5,"e":{}})");
}

// Lists held to a limit keep their first items, still read the rest for their
// types, and hold steps inside steps to their own limit.
TEST(Json, ListsHeldToALimitKeepTheirFirstItems) {
  // At most two keys per page and three steps per action, but one step in a list that is itself
  // inside a step.
  const auto limits = json::KeepLimits().atMost(&Page::keys, 2).atMost(&Action::steps, 3, 1);
  struct Case {
    std::string text;
    bool read;
    std::vector<std::string> keyIDs;
    std::vector<std::size_t> steps;  // of each kept key: its steps, and the steps of its first step
  };
  // In the second row key c is beyond the limit, yet its wrong slot still makes the result false.
  // In the sixth, five steps become 3 and the three inside the first become 1. In the last, the
  // step with the wrong type is dropped by the inner limit and still counts as a failure.
  const Case cases[] = {
      {R"({"keys":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}]})", true, {"a", "b"}, {}},
      {R"({"keys":[{"id":"a"},{"id":"b"},{"id":"c","slot":"x"}]})", false, {"a", "b"}, {}},
      {R"({"keys":[{"id":"a"},{"id":"b"},{"id":"c","action":{"steps":[1]}}]})", false, {"a", "b"}, {}},
      {R"({"keys":[{"id":"a"},{"id":"b"},"c"]})", false, {"a", "b"}, {}},
      {R"({"keys":[{"id":"a"}]} )", true, {"a"}, {}},
      {R"({"keys":[{"id":"a","action":{"steps":[{"steps":[{},{},{}]},{},{},{},{}]}}]})", true, {"a"}, {3, 1}},
      {R"({"keys":[{"id":"a","action":{"steps":[{"steps":[{},{"t":5}]}]}}]})", false, {"a"}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Page held;
    EXPECT_EQ(json::decode(c.text, held, &limits), c.read);
    std::vector<std::string> ids;
    std::vector<std::size_t> steps;
    for (const Key& k : held.keys) {
      ids.push_back(k.id);
      // Looks at the first step directly, so each kept key with an action must have at least one
      // step in these cases.
      if (k.action) steps = {k.action->steps.size(), k.action->steps[0].steps.size()};
    }
    EXPECT_EQ(ids, c.keyIDs);
    EXPECT_EQ(steps, c.steps);
    // Without limits everything is kept, and the reading succeeds or fails alike.
    Page whole;
    // The same result is expected without limits, so a limit changes what is kept but never
    // whether a text is accepted.
    EXPECT_EQ(json::decode(c.text, whole), c.read);
  }
}

}  // namespace
}  // namespace orv
