/*
 * Covers the whole life of a RemoteNotice: building it from a code and arguments, reading it from
 * a JSON message or an old plain text, adding it to a message, and encoding, decoding and
 * translating it. RemoteNotice::make is the gate the other paths are measured against, and most
 * expected values are built with it. The translation tests run on small tables in a temporary
 * directory, except the last one, which reads the shipped tables to show that a translated battery
 * line can be recognised again.
 */
#include "host/notices/remote_notice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "l10n/translations.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

using nlohmann::json;

// Lets the case tables write arguments as plain literals and still hand over a vector of strings.
std::vector<std::string> args(std::initializer_list<const char*> values) {
  return {values.begin(), values.end()};
}

struct MakeCase {
  std::string name;
  std::string code;
  std::vector<std::string> arguments;
  bool accepted;
};

// Three rules decide: the code is in the catalogue, the number of arguments equals the entry's
// count, and each argument has an allowed form. The size limit is inclusive at 4096 bytes. A
// percentage must be written the canonical way, 0 to 100 without sign, blank, fraction or leading
// zero, so "7" passes and "07" does not. The same "05" is fine for app.opened, whose argument is
// free text.
TEST(RemoteNoticeTest, MakeAcceptsOnlyWhatTheCatalogueAllows) {
  const std::vector<MakeCase> cases = {
      {"no arguments", "pair.expired", {}, true},
      {"one argument", "file.saved", args({"report.pdf"}), true},
      {"unknown code", "pair.unknown", {}, false},
      {"empty code", "", {}, false},
      {"argument too many", "pair.expired", args({"x"}), false},
      {"argument missing", "file.saved", {}, false},
      {"arguments too many", "file.saved", args({"a", "b"}), false},
      {"4096-byte argument", "file.failed", {std::string(4096, 'x')}, true},
      {"4097-byte argument", "file.failed", {std::string(4097, 'x')}, false},
      {"volume 100", "widget.volume", args({"100"}), true},
      {"volume 0", "widget.volume", args({"0"}), true},
      {"volume 7", "widget.volume", args({"7"}), true},
      {"volume 101", "widget.volume", args({"101"}), false},
      {"volume -1", "widget.volume", args({"-1"}), false},
      {"volume -0", "widget.volume", args({"-0"}), false},
      {"volume 05", "widget.volume", args({"05"}), false},
      {"volume 07", "widget.volume", args({"07"}), false},
      {"volume +5", "widget.volume", args({"+5"}), false},
      {"volume blank 5", "widget.volume", args({" 5"}), false},
      {"volume 7.0", "widget.volume", args({"7.0"}), false},
      {"volume empty", "widget.volume", args({""}), false},
      {"volume 1000", "widget.volume", args({"1000"}), false},
      {"battery AC 100", "mac.batteryAC", args({"100"}), true},
      {"battery AC 101", "mac.batteryAC", args({"101"}), false},
      {"battery DC 0", "mac.batteryDC", args({"0"}), true},
      {"battery DC 05", "mac.batteryDC", args({"05"}), false},
      {"plain text argument is not a percentage", "app.opened", args({"05"}), true},
  };
  for (const MakeCase& c : cases) {
    const auto notice = RemoteNotice::make(c.code, c.arguments);
    EXPECT_EQ(notice.has_value(), c.accepted) << c.name;
    // Accepted input has to come back unchanged; make neither trims nor rewrites arguments.
    if (notice) {
      EXPECT_EQ(notice->code(), c.code) << c.name;
      EXPECT_EQ(notice->arguments(), c.arguments) << c.name;
    }
  }
}

// These are comparisons of optionals, and two empty ones are equal. The codes and arguments used
// here must therefore stay valid, or the first check would hold without comparing any notice.
TEST(RemoteNoticeTest, EqualityComparesCodeAndEveryArgument) {
  EXPECT_EQ(RemoteNotice::make("app.opened", args({"Files"})),
            RemoteNotice::make("app.opened", args({"Files"})));
  EXPECT_NE(RemoteNotice::make("app.opened", args({"Files"})),
            RemoteNotice::make("app.opened", args({"Terminal"})));
  EXPECT_NE(RemoteNotice::make("app.opened", args({"Files"})),
            RemoteNotice::make("app.failed", args({"Files"})));
}

// Reading is strict about types and lenient only about a missing argument list, which counts as
// empty. That makes window.arranged valid without the key, whereas file.saved then lacks its one
// argument and is refused. An explicit null is not the same as a missing key and is refused too.
TEST(RemoteNoticeTest, FromMessageReadsTheNoticeKeys) {
  struct Case {
    std::string name;
    json message;
    std::optional<RemoteNotice> expected;
  };
  const std::vector<Case> cases = {
      {"code with arguments",
       {{"messageCode", "file.saved"}, {"messageArguments", {"a.txt"}}},
       RemoteNotice::make("file.saved", args({"a.txt"}))},
      {"absent arguments count as none",
       {{"messageCode", "window.arranged"}},
       RemoteNotice::make("window.arranged")},
      {"absent arguments for a code that takes one", {{"messageCode", "file.saved"}}, {}},
      {"null arguments", {{"messageCode", "window.arranged"}, {"messageArguments", nullptr}}, {}},
      {"arguments not an array",
       {{"messageCode", "file.saved"}, {"messageArguments", "a.txt"}},
       {}},
      {"argument not a string", {{"messageCode", "file.saved"}, {"messageArguments", {1}}}, {}},
      {"code not a string", {{"messageCode", 1}, {"messageArguments", json::array()}}, {}},
      {"no code", {{"messageArguments", json::array()}}, {}},
      {"not an object", json::array({"messageCode", "window.arranged"}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteNotice::fromMessage(c.message), c.expected) << c.name;
}

// Two ways lead from text to notice: an exact match with an argument-free catalogue text, or the
// fixed battery line with a percentage in it. Case, blanks and the ending all count, and the
// ending picks mac.batteryAC or mac.batteryDC. The number obeys the same rule as in make, so "085"
// and "101" give nothing.
TEST(RemoteNoticeTest, FromLegacyTextMatchesArgumentFreeTextsAndBatteryLines) {
  struct Case {
    std::string text;
    std::optional<RemoteNotice> expected;
  };
  const std::vector<Case> cases = {
      {"Érvénytelen vagy túl gyakori parancs.", RemoteNotice::make("command.invalid")},
      {"Mac muted", RemoteNotice::make("audio.muted")},
      {"Opened %@", {}},  // texts with arguments are never matched
      {"Mac muted ", {}},
      {"mac muted", {}},
      {"", {}},
      {"Akkumulátor: 85% · Töltőn", RemoteNotice::make("mac.batteryAC", args({"85"}))},
      {"Akkumulátor: 100% · Akkumulátoron", RemoteNotice::make("mac.batteryDC", args({"100"}))},
      {"Akkumulátor: 0% · Akkumulátoron", RemoteNotice::make("mac.batteryDC", args({"0"}))},
      {"Akkumulátor: 101% · Töltőn", {}},
      {"Akkumulátor: 085% · Töltőn", {}},
      {"Akkumulátor: +5% · Töltőn", {}},
      {"Akkumulátor: -0% · Töltőn", {}},
      {"Akkumulátor: % · Töltőn", {}},
      {"Akkumulátor:85% · Töltőn", {}},
      {"Akkumulátor: 85% · töltőn", {}},
      {"Akkumulátor: 85%", {}},
      {"Battery: 85% · On power", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteNotice::fromLegacyText(c.text), c.expected) << c.text;
}

// The order of precedence is a valid code, then a recognised text, then no change. Every other key
// of the message is kept, and input that is not an object comes back as it was.
TEST(RemoteNoticeTest, WithNoticeAddsKeysOnlyWhereTheRulesSaySo) {
  struct Case {
    std::string name;
    json message;
    json expected;
  };
  // The text here belongs to window.arranged, so the case can tell whether the code or the text
  // decided.
  const json validSaved = {{"type", "file"},
                           {"messageCode", "file.saved"},
                           {"messageArguments", {"a.txt"}},
                           {"message", "Ablak elrendezve"}};
  // file.saved needs one argument and gets none, so the code is invalid, and the text is in no
  // catalogue entry. With nothing to replace it, even the invalid code stays.
  const json invalidSaved = {{"type", "error"},
                             {"messageCode", "file.saved"},
                             {"messageArguments", json::array()},
                             {"message", "Something else"}};
  const std::vector<Case> cases = {
      {"catalogue text gets its code",
       {{"type", "error"}, {"message", "Érvénytelen vagy túl gyakori parancs."}},
       {{"type", "error"},
        {"message", "Érvénytelen vagy túl gyakori parancs."},
        {"messageCode", "command.invalid"},
        {"messageArguments", json::array()}}},
      {"battery line gets its percentage",
       {{"type", "systemInfo"}, {"message", "Akkumulátor: 85% · Töltőn"}},
       {{"type", "systemInfo"},
        {"message", "Akkumulátor: 85% · Töltőn"},
        {"messageCode", "mac.batteryAC"},
        {"messageArguments", {"85"}}}},
      {"a valid code wins over the text", validSaved, validSaved},
      {"a valid code without arguments gets none added",
       {{"type", "ok"}, {"messageCode", "widget.done"}},
       {{"type", "ok"}, {"messageCode", "widget.done"}}},
      {"an invalid code with an unknown text stays as it is", invalidSaved, invalidSaved},
      {"an invalid code with a catalogue text is replaced",
       {{"messageCode", "file.saved"}, {"message", "Ablak elrendezve"}},
       {{"messageCode", "window.arranged"},
        {"message", "Ablak elrendezve"},
        {"messageArguments", json::array()}}},
      {"a text with placeholders is not matched",
       {{"type", "error"}, {"message", "Opened %@"}},
       {{"type", "error"}, {"message", "Opened %@"}}},
      {"a message that is not text", {{"message", 7}}, {{"message", 7}}},
      {"no message",
       {{"type", "cursor"}, {"cursorSequence", 3}},
       {{"type", "cursor"}, {"cursorSequence", 3}}},
      {"not an object", json::array({"Mac muted"}), json::array({"Mac muted"})},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoteNotice::withNotice(c.message), c.expected) << c.name;
}

// Unlike withNotice, attach does not look at what the message already holds: both notice keys are
// replaced, even an argument list of the wrong type, and "type" is left alone.
TEST(RemoteNoticeTest, AttachOverwritesEarlierNoticeKeys) {
  const json message = {{"messageCode", "x"}, {"messageArguments", {1, 2}}, {"type", "ok"}};
  EXPECT_EQ(RemoteNotice::attach(message, *RemoteNotice::make("app.opened", args({"Files"}))),
            (json{{"messageCode", "app.opened"}, {"messageArguments", {"Files"}}, {"type", "ok"}}));
}

// The cut is made at 4000 bytes first, and whatever remains of a split character then becomes a
// single U+FFFD. With 3999 letters and a two-byte character, one stray byte is left over, so the
// result is 3999 + 3 = 4002 bytes. A result may thus exceed 4000 slightly.
TEST(RemoteNoticeTest, ArgumentCutsAtFourThousandBytesWithoutBreakingCharacters) {
  // U+FFFD in UTF-8, three bytes long.
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string name;
    std::string detail;
    std::string expected;
  };
  std::string twoByte;
  // 2000 characters of two bytes are exactly 4000 bytes, so nothing may be cut.
  for (int i = 0; i < 2000; ++i) twoByte += "é";
  const std::vector<Case> cases = {
      {"short text whole", "Permission denied", "Permission denied"},
      {"5000 ASCII bytes", std::string(5000, 'a'), std::string(4000, 'a')},
      {"2000 two-byte characters fit exactly", twoByte, twoByte},
      {"two-byte character cut", std::string(3999, 'a') + "é",
       std::string(3999, 'a') + replacement},
      {"three-byte character cut", std::string(3998, 'a') + "€b",
       std::string(3998, 'a') + replacement},
      {"three-byte character ending at the cut", std::string(3997, 'a') + "€b",
       std::string(3997, 'a') + "€"},
      {"four-byte character cut after one byte", std::string(3999, 'a') + "😀",
       std::string(3999, 'a') + replacement},
      {"four-byte character cut after three bytes", std::string(3997, 'a') + "😀",
       std::string(3997, 'a') + replacement},
  };
  for (const Case& c : cases) {
    const std::string argument = RemoteNotice::argument(c.detail);
    EXPECT_EQ(argument, c.expected) << c.name;
    // The room between 4000 and the 4096 that make accepts absorbs the replacement character, so a
    // shortened detail is still a valid argument.
    EXPECT_TRUE(RemoteNotice::make("file.failed", {argument})) << c.name;
  }
}

TEST(RemoteNoticeTest, EncodesCodeThenArgumentsAndDecodesBack) {
  const RemoteNotice notice = *RemoteNotice::make("media.next", args({"Spotify"}));
  // Comparing the dumped text fixes the key order as well. A plain nlohmann json object sorts its
  // keys and would put "arguments" first, so encoded() has to return a type that keeps insertion
  // order.
  EXPECT_EQ(notice.encoded().dump(), R"({"code":"media.next","arguments":["Spotify"]})");
  // Converts to the plain json type that decode is given elsewhere in these tests; the key order
  // is lost here and does not matter for reading.
  const Decoded<RemoteNotice> decoded = RemoteNotice::decode(json(notice.encoded()));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), notice);
  // Unknown keys such as "x" are ignored.
  EXPECT_EQ(
      RemoteNotice::decode(json::parse(R"({"arguments":[],"code":"pair.expired","x":1})")).value(),
      *RemoteNotice::make("pair.expired"));
}

// The kinds separate a missing key, a null, a wrong type and content that make refuses. The last
// is reported under "code" even when the argument is at fault, as with the volume "101". A wrong
// element type inside the list is reported under "arguments", and a value that is no object has no
// key to name.
TEST(RemoteNoticeTest, DecodingReportsWhatIsWrong) {
  using Kind = DecodingError::Kind;
  struct Case {
    std::string encoded;
    Kind kind;
    std::string key;
  };
  const std::vector<Case> cases = {
      {R"({"code":"pair.unknown","arguments":[]})", Kind::dataCorrupted, "code"},
      {R"({"code":"file.saved","arguments":[]})", Kind::dataCorrupted, "code"},
      {R"({"code":"widget.volume","arguments":["101"]})", Kind::dataCorrupted, "code"},
      {R"({"arguments":[]})", Kind::keyNotFound, "code"},
      {R"({"code":"pair.expired"})", Kind::keyNotFound, "arguments"},
      {R"({"code":null,"arguments":[]})", Kind::valueNotFound, "code"},
      {R"({"code":5,"arguments":[]})", Kind::typeMismatch, "code"},
      {R"({"code":"file.saved","arguments":[5]})", Kind::typeMismatch, "arguments"},
      {R"(["pair.expired"])", Kind::typeMismatch, ""},
  };
  for (const Case& c : cases) {
    const Decoded<RemoteNotice> decoded = RemoteNotice::decode(json::parse(c.encoded));
    // Ends the test on an unexpected success, before error() is asked of a result that has none.
    ASSERT_FALSE(decoded.ok()) << c.encoded;
    EXPECT_EQ(decoded.error().kind, c.kind) << c.encoded;
    EXPECT_EQ(decoded.error().key, c.key) << c.encoded;
    // Only refused content has a fixed description; the wording for the other kinds is left open.
    if (c.kind == Kind::dataCorrupted) {
      EXPECT_EQ(decoded.error().debugDescription, "Invalid remote presentation metadata");
    }
  }
}

// Translation tables written for the test, so the cases do not depend on the shipped wording.
class RemoteNoticeTextTest : public ::testing::Test {
 protected:
  // The tables are on disk before Translations is created on the directory, so it makes no
  // difference when it reads them. The keys are the catalogue's source texts, not the codes.
  // Hungarian gets one entry only, which leaves gaps for the fallback cases.
  RemoteNoticeTextTest() {
    write("en", {{"A kijelző nem ébreszthető", "The display could not be woken"},
                 {"Battery: %@%% · On power", "Battery %@%% (charging)"},
                 {"Mac muted", "Mac muted at 0%%"}});
    write("hu", {{"Battery: %@%% · On power", "Akkumulátor: %@%% · Töltőn"}});
    translations_ = std::make_unique<Translations>(dir_.path());
  }

  void write(const std::string& language, const json& table) {
    const auto folder = dir_.path() / "l10n" / language / "Localizable";
    // An output stream does not create missing folders, so without this the table would silently
    // not be written.
    std::filesystem::create_directories(folder);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when write returns.
    std::ofstream(folder / "notices.json") << table.dump();
  }

  std::string text(std::string_view code, std::vector<std::string> arguments,
                   AppLanguage language) {
    // Dereferences the result of make unchecked, so callers must pass a catalogue code with
    // matching arguments.
    return RemoteNotice::make(code, std::move(arguments))->text(*translations_, language);
  }

  // Declared before translations_ and therefore destroyed after it, which keeps the directory
  // alive as long as the object built on it.
  test::TempDir dir_;
  // A pointer, because the object can only be created once the constructor has written the tables.
  std::unique_ptr<Translations> translations_;
};

TEST_F(RemoteNoticeTextTest, TranslatesAndFillsPlaceholders) {
  // Formatting turns "%@" into 50 and "%%" into one percent sign.
  EXPECT_EQ(text("mac.batteryAC", args({"50"}), AppLanguage::en), "Battery 50% (charging)");
  EXPECT_EQ(text("mac.batteryAC", args({"50"}), AppLanguage::hu), "Akkumulátor: 50% · Töltőn");
  // A language without a table falls back to English, then to the source text.
  EXPECT_EQ(text("display.wakeFailed", {}, AppLanguage::de), "The display could not be woken");
  // Neither the Hungarian nor the English table has this key, so the key itself is the result.
  EXPECT_EQ(text("window.arranged", {}, AppLanguage::hu), "Ablak elrendezve");
}

// The formatting step is skipped when there are no arguments, so a doubled percent sign in such a
// translation is shown doubled. Translators must write a single one there.
TEST_F(RemoteNoticeTextTest, LeavesTextsWithoutArgumentsUnformatted) {
  EXPECT_EQ(text("audio.muted", {}, AppLanguage::en), "Mac muted at 0%%");
}

// The shipped Hungarian wording and the pattern that fromLegacyText recognises have to stay the
// same. Changing either one alone breaks the way back from text to notice.
TEST(RemoteNoticeShippedTextTest, HungarianBatteryTextIsTheHostsOwnStatusLine) {
  const Translations shipped(test::sourceDir() / "resources");
  const RemoteNotice notice = *RemoteNotice::make("mac.batteryAC", args({"85"}));
  const std::string hungarian = notice.text(shipped, AppLanguage::hu);
  EXPECT_EQ(hungarian, "Akkumulátor: 85% · Töltőn");
  EXPECT_EQ(RemoteNotice::fromLegacyText(hungarian), notice);
  EXPECT_EQ(notice.text(shipped, AppLanguage::en), "Battery: 85% · On power");
}

}  // namespace
}  // namespace tovrane
