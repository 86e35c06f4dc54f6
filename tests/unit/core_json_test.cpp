// The JSON layer and the layout and settings records' JSON form.
#include <gtest/gtest.h>

#include "core/deck.hpp"
#include "core/settings.hpp"
#include "core/starter.hpp"

namespace orv {
namespace {

Deck fullDeck() {
  Action step;
  step.T = "key";
  step.Key = "c";
  step.Mods = List<std::string>{"cmd"};
  Action a;
  a.T = "multi";
  a.Path = "/p";
  a.URL = "http://x";
  a.Text = "t";
  a.Enter = true;
  a.Key = "k";
  a.Mods = List<std::string>{"shift", "alt"};
  a.Media = "mute";
  a.Ms = 250;
  a.Steps = List<Action>{step, step};
  a.To = "next";
  a.Name = "n";
  a.Off = "o";
  a.Status = "s";
  a.Poll = 30;
  a.Via = "ha";
  a.Method = "PUT";
  a.Hdr = "X-A: 1";
  Key k;
  k.ID = "k1";
  k.Slot = 3;
  k.Label = "Two\nlines \"quoted\" é";
  k.Icon = "emoji:😀";
  k.Color = "#112233";
  k.Live = "timer";
  k.Secs = 60;
  k.Sc = "sc";
  k.Fill = true;
  k.Style = "plain";
  k.Home = Home{2, 1, 0};
  k.Action = a;
  Key bare;
  bare.ID = "k2";
  Page page;
  page.Keys = List<Key>{k, bare};
  page.Style = "d";
  Page empty;
  empty.Keys.present();
  Profile p;
  p.ID = "p";
  p.Name = "Name";
  p.Color = "#abcdef";
  p.Cols = 4;
  p.Rows = 2;
  p.Apps = List<std::string>{"com.apple.Safari", "Mail"};
  p.Pages = List<Page>{page, empty};
  Deck d;
  d.Version = 3;
  d.Profiles = List<Profile>{p};
  d.Follow = true;
  d.Saved = "2026-03-04T05:06:07.5+01:00";
  return d;
}

TEST(Json, LayoutRoundTripKeepsEveryMember) {
  const Deck d = fullDeck();
  const std::string text = json::indented(d);
  Deck back;
  ASSERT_TRUE(json::decode(text, back));
  EXPECT_EQ(back, d);
  EXPECT_EQ(json::indented(back), text);
  EXPECT_EQ(json::decode(json::compact(d), back), true);
  EXPECT_EQ(back, d);
}

TEST(Json, EmptyMembersAreLeftOutAndComeBackEmpty) {
  Deck d;
  d.Profiles = List<Profile>{Profile{}};
  d.Profiles[0].Pages = List<Page>{Page{}};
  Key k;
  k.ID = "k0";
  Action a;
  a.T = "key";
  k.Action = a;
  d.Profiles[0].Pages[0].Keys = List<Key>{k};
  EXPECT_EQ(json::compact(d),
            R"({"version":0,"profiles":[{"id":"","name":"","cols":0,"rows":0,"pages":[{"keys":[)"
            R"({"id":"k0","slot":0,"label":"","action":{"t":"key"}}]}]}],"follow":false})");
}

TEST(Json, FilesAreIndentedByOneSpace) {
  Settings s;
  s.Port = 8851;
  s.PairCode = "ab";
  s.ShortCode = "012345";
  s.HA = HAConn{"http://ha", "tok"};
  EXPECT_EQ(json::indented(s),
            "{\n \"port\": 8851,\n \"devices\": null,\n \"pairCode\": \"ab\",\n \"shortCode\": \"012345\",\n"
            " \"ha\": {\n  \"url\": \"http://ha\",\n  \"token\": \"tok\"\n }\n}");
  s.Devices.present();
  EXPECT_NE(json::indented(s).find("\"devices\": [],"), std::string::npos);
  s.Devices.push_back({"key", "Tablet", "2026-01-01T00:00:00Z", ""});
  EXPECT_NE(json::indented(s).find("\"devices\": [\n  {\n   \"key\": \"key\","), std::string::npos);
}

TEST(Json, NamesMatchWithoutCaseAndUnknownMembersAreSkipped) {
  Key k;
  ASSERT_TRUE(json::decode(R"({"ID":"a","Label":"L","SLOT":4,"whatever":{"x":[1,2]},"label2":"no"})", k));
  EXPECT_EQ(k.ID, "a");
  EXPECT_EQ(k.Label, "L");
  EXPECT_EQ(k.Slot, 4);
  // Both spellings name the same member; the later one wins.
  Key both;
  ASSERT_TRUE(json::decode(R"({"label":"exact","LABEL":"upper"})", both));
  EXPECT_EQ(both.Label, "upper");
  Settings s;
  ASSERT_TRUE(json::decode(R"({"paircode":"x","HUEDISCOVERY":"http://d"})", s));
  EXPECT_EQ(s.PairCode, "x");
  EXPECT_EQ(s.HueDiscovery, "http://d");
}

TEST(Json, ActionAbsentOrNullIsNoAction) {
  Key a, b;
  ASSERT_TRUE(json::decode(R"({"id":"x"})", a));
  ASSERT_TRUE(json::decode(R"({"id":"x","action":null,"home":null})", b));
  EXPECT_FALSE(a.Action);
  EXPECT_FALSE(b.Action);
  EXPECT_FALSE(b.Home);
}

TEST(Json, WrongTypeLeavesMemberEmptyAndReadsTheRest) {
  Key k;
  EXPECT_FALSE(json::decode(R"({"id":"x","slot":"three","label":"L","secs":1.5,"fill":1})", k));
  EXPECT_EQ(k.ID, "x");
  EXPECT_EQ(k.Slot, 0);
  EXPECT_EQ(k.Label, "L");
  EXPECT_EQ(k.Secs, 0);
  EXPECT_FALSE(k.Fill);
  Deck d;
  EXPECT_FALSE(json::decode(R"({"version":2,"profiles":{"not":"a list"}})", d));
  EXPECT_EQ(d.Version, 2);
  EXPECT_TRUE(d.Profiles.empty());
}

TEST(Json, TextThatIsNotJsonChangesNothing) {
  Settings s;
  s.Port = 7;
  EXPECT_FALSE(json::decode(R"({"port": 9, "pairCode": )", s));
  EXPECT_EQ(s.Port, 7);
  EXPECT_FALSE(json::decode("", s));
  EXPECT_FALSE(json::decode("[1,2]", s));
}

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
  k.ID = std::string("a\x01\"\\\t\xff", 6);
  k.Label = "ü — \xE2\x80\xA8";
  const std::string out = json::compact(k);
  EXPECT_NE(out.find(R"("id":"a\u0001\"\\\t\ufffd")"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("label":"ü — \u2028")"), std::string::npos) << out;
  Key back;
  ASSERT_TRUE(json::decode(out, back));
  EXPECT_EQ(back.Label, k.Label);
}

TEST(Json, MapsAreWrittenInKeyOrder) {
  std::map<std::string, bool> m{{"b", true}, {"a", false}, {"c", true}};
  EXPECT_EQ(json::compact(m), R"({"a":false,"b":true,"c":true})");
}

TEST(Json, SameKeyIdOnTwoPagesSurvivesTheRoundTrip) {
  Deck d = starterDeck();
  Key copy = d.Profiles[0].Pages[0].Keys[0];
  Page second;
  second.Keys = List<Key>{copy};
  d.Profiles[0].Pages.push_back(second);
  Deck back;
  ASSERT_TRUE(json::decode(json::indented(d), back));
  EXPECT_EQ(back.Profiles[0].Pages[1].Keys[0].ID, d.Profiles[0].Pages[0].Keys[0].ID);
  EXPECT_EQ(back, d);
}

}  // namespace
}  // namespace orv
