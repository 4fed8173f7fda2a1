#include "core/log_scrub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlen::core {
namespace {

#define FSI "\xE2\x81\xA8"
#define PDI "\xE2\x81\xA9"

LogKey test_key() {
  LogKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 1);
  return key;
}

// The expected text: every «name» stands for the pseudonym of name.
std::string expand(std::string_view pattern) {
  constexpr std::string_view kOpen = "\xC2\xAB", kClose = "\xC2\xBB";
  std::string out;
  std::size_t at = 0;
  while (true) {
    std::size_t open = pattern.find(kOpen, at);
    if (open == std::string_view::npos) break;
    std::size_t close = pattern.find(kClose, open);
    out += pattern.substr(at, open - at);
    std::size_t start = open + kOpen.size();
    out += log_name_pseudonym(test_key(), pattern.substr(start, close - start));
    at = close + kClose.size();
  }
  out += pattern.substr(at);
  return out;
}

struct ScrubCase {
  const char* label;
  std::string input;
  std::string expected;  // with «name» for pseudonyms
};

void run_cases(const std::vector<ScrubCase>& cases) {
  for (const ScrubCase& c : cases) {
    EXPECT_EQ(scrub_log_text(test_key(), c.input), expand(c.expected)) << c.label;
  }
}

TEST(ScrubLogText, IsolatedNames) {
  run_cases({
      {"blanks, commas and brackets make one name", "[vault] opened " FSI "My Notes, (draft) [2]" PDI " ok",
       "[vault] opened «My Notes, (draft) [2]» ok"},
      {"two names", FSI "a" PDI " to " FSI "b" PDI, "«a» to «b»"},
      {"unclosed mark runs to the end", "moved " FSI "Ideas/x y. and more", "moved «Ideas/x y. and more»"},
      {"closing mark alone stays", "a " PDI " b", "a " PDI " b"},
      {"empty name", "[x] " FSI PDI "!", "[x] «»!"},
  });
}

TEST(ScrubLogText, QuotedText) {
  run_cases({
      {"quoted relative path", "[notes] moved \"Projects/plan.md\" done",
       "[notes] moved \"«Projects/plan.md»\" done"},
      {"quoted plain words stay", "said \"hello world\" twice", "said \"hello world\" twice"},
      {"quote without partner before the line feed", "a \"b\nc \"d/e.md\" f",
       "a \"b\nc \"«d/e.md»\" f"},
      {"lone quote at the end", "broken \"", "broken \""},
  });
}

TEST(ScrubLogText, Urls) {
  run_cases({
      {"path and query become one pseudonym",
       "fetch https://tiles.example.org:8443/a/b?x=1 done",
       "fetch https://tiles.example.org:8443/«a/b?x=1» done"},
      {"host only", "see https://example.org", "see https://example.org"},
      {"a single slash", "see https://example.org/ now", "see https://example.org/ now"},
      {"any case", "HTTPS://Example.ORG/Path", "HTTPS://Example.ORG/«Path»"},
      {"ends at a bracket", "(http://h.example/p/q) x", "(http://h.example/«p/q») x"},
      {"user info becomes its pseudonym", "GET https://ana:s3cret@sync.example.org:443/v1/docs failed",
       "GET https://«ana:s3cret»@sync.example.org:443/«v1/docs» failed"},
      {"user info without a path", "at wss://ana@host.example.", "at wss://«ana»@host.example."},
      {"last @ splits user info", "x https://a@b@host.example/", "x https://«a@b»@host.example/"},
      {"unicode white space ends the path", "https://x.org/a\xC2\xA0" "b",
       "https://x.org/«a»\xC2\xA0" "b"},
      {"ideographic space too", "https://x.org/a\xE3\x80\x80tail", "https://x.org/«a»\xE3\x80\x80tail"},
      {"no boundary after a letter of another script", "\xC3\xA9https://x.org/a",
       "\xC3\xA9https://x.org/a"},
  });
}

TEST(ScrubLogText, PathsInRunningText) {
  run_cases({
      {"drive path with a blank, then a size", "[io] read C:\\Users\\me\\My notes.md (12 KB)",
       "[io] read «C:\\Users\\me\\My notes.md» (12 KB)"},
      {"absolute path then words", "saved /home/ana/plan.md and more words",
       "saved «/home/ana/plan.md» and more words"},
      {"upper-case four-letter extension is a plain end", "/data/photo.JPEG is big",
       "«/data/photo.JPEG» is big"},
      {"no letters: stays, and the walk goes on", "/2024/10: then /tmp/x.md",
       "/2024/10: then «/tmp/x.md»"},
      {"drive letter, colon and slash at the end", "drive C:/", "drive «C:/»"},
      {"drive letter and colon alone", "drive C:", "drive C:"},
      {"home path ends at a comma", "~/notes/a b.md, then", "«~/notes/a b.md», then"},
      {"network path", "open \\\\server\\share\\x.txt", "open «\\\\server\\share\\x.txt»"},
      {"ends at an em dash", "/srv/data \xE2\x80\x94 failed", "«/srv/data» \xE2\x80\x94 failed"},
      {"ends at a hyphen separator", "/srv/data - failed", "«/srv/data» - failed"},
      {"ends at a colon and blank", "(/var/x: gone)", "(«/var/x»: gone)"},
      {"after an equals sign", "root=/home/ana", "root=«/home/ana»"},
      {"a letter after the extension keeps the name going", "/a/notes.md\xC3\xA9 rest",
       "«/a/notes.md\xC3\xA9 rest»"},
      {"mid-word slash is no start", "and/or", "«and/or»"},
  });
}

TEST(ScrubLogText, Words) {
  run_cases({
      {"file name then a full stop", "saved plan.md.", "saved «plan.md»."},
      {"fixed extensionless name", "see README now", "see «README» now"},
      {"mixed case stays", "see Readme now", "see Readme now"},
      {"hidden file name", "wrote .gitignore", "wrote «.gitignore»"},
      {"abbreviations", "e.g. i.e. ok", "e.g. i.e. ok"},
      {"version, time, date", "v1.2 at 12:30:05 on 2026-01-05", "v1.2 at 12:30:05 on 2026-01-05"},
      {"camel case after the dot", "called obj.toString", "called obj.toString"},
      {"number with a unit", "size 3.0KB", "size 3.0KB"},
      {"two words joined by a slash", "notes/ideas", "«notes/ideas»"},
      {"numbers and punctuation", "took 1.5 s, 20/30 done: 4.", "took 1.5 s, 20/30 done: 4."},
      {"words in brackets", "[index] (plan.md)", "[index] («plan.md»)"},
      {"extension of digits needs a letter in the stem", "x.7z and 1.7z", "«x.7z» and 1.7z"},
      {"plain message unchanged", "[lifecycle] quit requested after 8000 ms",
       "[lifecycle] quit requested after 8000 ms"},
  });
}

TEST(ScrubLogText, ExistingPseudonymsPassEveryPass) {
  run_cases({
      {"pseudonym", "[io] {n:0123456789} gone", "[io] {n:0123456789} gone"},
      {"any text from {n to }", "keep {nothing/here.md} and {n", "keep {nothing/here.md} and {n"},
      {"quoted pseudonym", "\"{n:0123456789}\"", "\"{n:0123456789}\""},
      {"other braces are delimiters", "{plan.md}", "{«plan.md»}"},
      {"scrubbing twice changes nothing more", expand("«a» /x/y.md"), expand("«a» «/x/y.md»")},
  });
}

TEST(ScrubLogText, NamesInSeveralScripts) {
  run_cases({
      {"cyrillic path", "opened /home/\xD0\xB0\xD0\xBD\xD0\xB0/\xD0\xBF\xD0\xBB\xD0\xB0\xD0\xBD.md",
       "opened «/home/\xD0\xB0\xD0\xBD\xD0\xB0/\xD0\xBF\xD0\xBB\xD0\xB0\xD0\xBD.md»"},
      {"greek file name word", "\xCE\xB9\xCE\xB4\xCE\xAD\xCE\xB5\xCF\x82.md saved",
       "«\xCE\xB9\xCE\xB4\xCE\xAD\xCE\xB5\xCF\x82.md» saved"},
      {"cjk path with no latin letter", "/\xE6\x96\x87\xE6\xA1\xA3/\xE7\xAC\x94\xE8\xAE\xB0",
       "«/\xE6\x96\x87\xE6\xA1\xA3/\xE7\xAC\x94\xE8\xAE\xB0»"},
      {"arabic-indic digits only", "at /\xD9\xA1\xD9\xA2/\xD9\xA3", "at /\xD9\xA1\xD9\xA2/\xD9\xA3"},
      {"devanagari isolated name", "[vault] " FSI "\xE0\xA4\xA8\xE0\xA5\x8B\xE0\xA4\x9F\xE0\xA5\x8D\xE0\xA4\xB8" PDI,
       "[vault] «\xE0\xA4\xA8\xE0\xA5\x8B\xE0\xA4\x9F\xE0\xA5\x8D\xE0\xA4\xB8»"},
      {"ideographic space splits words", "a\xE3\x80\x80" "b.md", "a\xE3\x80\x80«b.md»"},
      {"digits stem with a letter of another script", "\xD0\xB0" "1.2x", "«\xD0\xB0" "1.2x»"},
      {"not UTF-8", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  });
}

TEST(ScrubLogText, KnownFileNamesCountOnlyOnceRemembered) {
  EXPECT_EQ(scrub_log_text(test_key(), "ran Tavlenfile today"), "ran Tavlenfile today");
  std::vector<std::string> names = {"Tavlenfile", "", "Tavlenfile"};
  remember_file_names(names);
  EXPECT_EQ(scrub_log_text(test_key(), "ran Tavlenfile today"), expand("ran «Tavlenfile» today"));
  EXPECT_TRUE(looks_like_file_name("Tavlenfile"));
  EXPECT_FALSE(looks_like_file_name("tavlenfile"));
}

}  // namespace
}  // namespace tavlen::core
