// The picture operations on real folders: the path rule, reading, the guarded write, move and
// trash, the census with known digests reused, the sync record, and the leftover sweep.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/atomic_writer.h"
#include "base/sha256.h"
#include "notes/file_types.h"
#include "pictures/picture_census.h"
#include "pictures/picture_paths.h"
#include "pictures/picture_writing.h"
#include "support/file_rights.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace tavlen::pictures {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

// Lists one level, hidden names included, so a temporary file left behind would show. Sorting is
// needed because the iterator gives no fixed order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets access and modification time in whole seconds. The census counts in milliseconds, so 1'000
// here is 1'000'000 in a known row.
void set_mtime_seconds(const fs::path& path, long seconds) {
  struct utimbuf times{seconds, seconds};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(PicturePaths, TheRuleRefusesEveryFormThatIsNotAPlainPictureName) {
  const auto& list = notes::default_file_types();
  // The groups are: empty and absolute paths, backslashes, empty or dotted parts, folders that are
  // hidden or left out by name, hidden files, names starting with ~$, and types that are not
  // pictures.
  for (const char* bad : {"", "/a.png", "a\\b.png", "a//b.png", "a.png/", "./a.png", "a/../b.png", ".git/a.png",
                          "build/a.png", "a/.b.png", "a/~$b.png", "note.md", "data.json", "archive.zip"})
    EXPECT_FALSE(is_picture_path(list, bad)) << bad;
  // The extension may be in capitals and a PDF counts as a picture. A lone ~ is allowed, so it
  // takes the pair ~$ to be refused.
  for (const char* good : {"Photos/A.PNG", "scan.pdf", "a/b/c.webp", "~.png"})
    EXPECT_TRUE(is_picture_path(list, good)) << good;
}

TEST(PictureRead, AnswersBytesUpToTheLimitAndRefusesFoldersLinksAndMissingFiles) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  // The limit itself is still allowed; one byte more is refused.
  write_text(root / "exact.png", std::string(kReadLimit, 'x'));
  write_text(root / "over.png", std::string(kReadLimit + 1, 'x'));
  // A folder with a picture's name passes the path rule, so it has to be caught by looking at what
  // is on disk.
  fs::create_directories(root / "x.png");
  write_text(dir / "outside.png", "o");
  fs::create_symlink(root / "exact.png", root / "link.png");
  EXPECT_EQ(read_picture(root, "exact.png").value().size(), kReadLimit);
  EXPECT_EQ(read_picture(root, "over.png").error(), "picture larger than the 20 MB the server takes");
  EXPECT_EQ(read_picture(root, "x.png").error(), "not a picture file in the channel");
  // A link is never followed: the channel path check refuses it before it is looked at.
  EXPECT_EQ(read_picture(root, "link.png").error(), "a linked folder or file inside the channel is not followed");
  EXPECT_EQ(read_picture(root, "gone.png").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_picture(root, "n.md").error(), "not a picture path");
  // The path rule turns this away because of the `..`, whatever may lie there.
  EXPECT_EQ(read_picture(root, "../outside.png").error(), "not a picture path");
}

TEST(PictureWrite, CreatesOnlyWhereNothingIsAndReplacesOnlyTheContentTheCallerSaw) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  // Create into folders that are not there yet; nothing hidden stays behind.
  EXPECT_EQ(write_picture(root, "a/b/p.png", "one", std::nullopt).value(), WriteOutcome::written);
  EXPECT_EQ(read_text(root / "a/b/p.png"), "one");
  // The exact list shows that neither a temporary file nor a held copy stayed behind.
  EXPECT_EQ(names_in(root / "a/b"), std::vector<std::string>{"p.png"});
  // Create where a file, a folder or a link is: exists, nothing changes.
  fs::create_directories(root / "dir.png");
  // The link points nowhere, so a check that follows links would call the name free. The write
  // must see the link itself.
  fs::create_symlink(root / "nowhere", root / "dangling.png");
  for (const char* taken : {"a/b/p.png", "dir.png"})
    EXPECT_EQ(write_picture(root, taken, "two", std::nullopt).value(), WriteOutcome::exists) << taken;
  EXPECT_EQ(write_picture(root, "dangling.png", "two", std::nullopt).error(),
            "a linked folder or file inside the channel is not followed");
  // The link is still a link, so it was neither replaced nor written through.
  EXPECT_TRUE(fs::is_symlink(root / "dangling.png"));
  EXPECT_EQ(read_text(root / "a/b/p.png"), "one");
  // Replace: the right digest writes; upper case, another content's digest, "" or a missing file do not.
  const std::string sha = base::sha256_hex("one");
  // The digest is compared as text in lower case, so the same digest in capitals counts as
  // different content.
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  for (const std::string& stale : {upper, base::sha256_hex("other"), std::string()})
    EXPECT_EQ(write_picture(root, "a/b/p.png", "two", stale).value(), WriteOutcome::changed);
  // A digest says that the caller saw a picture there. When it is gone the answer is `changed`,
  // and the write does not turn into a create.
  EXPECT_EQ(write_picture(root, "a/b/missing.png", "two", sha).value(), WriteOutcome::changed);
  EXPECT_EQ(read_text(root / "a/b/p.png"), "one");
  // The right digest still works after the refusals above, so they left the content untouched.
  EXPECT_EQ(write_picture(root, "a/b/p.png", "two", sha).value(), WriteOutcome::written);
  EXPECT_EQ(read_text(root / "a/b/p.png"), "two");
  EXPECT_EQ(names_in(root / "a/b"), std::vector<std::string>{"p.png"});
}

// What the picture's name held each time its folder was flushed.
fs::path g_flush_probe;
std::vector<std::string> g_at_flush;

TEST(PictureWrite, TheFolderIsFlushedOnceTheNewContentIsUnderThePicturesName) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  // Made beforehand, so the flushes noted are those of two plain writes and not of making a
  // folder.
  fs::create_directories(root / "a");
  g_flush_probe = root / "a/p.png";
  g_at_flush.clear();
  // Notes what the name holds at the moment of the flush. A flush that came before the new file
  // took its name would leave "(none)" or the old text.
  base::install_folder_flush_seam([](int) -> std::expected<void, std::string> {
    g_at_flush.push_back(fs::exists(g_flush_probe) ? read_text(g_flush_probe) : "(none)");
    return {};
  });
  // Both results are kept and looked at only after the hook is out, since `value()` throws on an
  // error and would skip the removal.
  const auto created = write_picture(root, "a/p.png", "one", std::nullopt);
  const auto replaced = write_picture(root, "a/p.png", "two", base::sha256_hex("one"));
  base::install_folder_flush_seam(nullptr);
  EXPECT_EQ(created.value(), WriteOutcome::written);
  EXPECT_EQ(replaced.value(), WriteOutcome::written);
  // One entry for each write, already with the new content: the flush has to follow the change of
  // name, or a crash could lose it after the caller was told of success.
  EXPECT_EQ(g_at_flush, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(names_in(root / "a"), std::vector<std::string>{"p.png"});
}

TEST(PictureWrite, RefusesInOrderBeforeTouchingTheDisk) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  // One byte over the limit, and used with a bad path first: the answer there names the path, so
  // the path rule comes before the size.
  const std::string too_big(kWriteLimit + 1, 'x');
  EXPECT_EQ(write_picture(root, "n.md", too_big, std::nullopt).error(), "not a picture path");
  EXPECT_EQ(write_picture(root, "p.png", too_big, std::nullopt).error(), "picture larger than the server ever took");
  // A picture of exactly the limit is written.
  EXPECT_EQ(write_picture(root, "p.png", std::string(kWriteLimit, 'x'), std::nullopt).value(), WriteOutcome::written);
  EXPECT_EQ(write_picture(root / "gone", "p.png", "x", std::nullopt).error(),
            "This channel's folder is no longer at " + (root / "gone").string() + ". Nothing was written.");
  // Folders inside the channel are made on demand, but the channel's own folder must not be. A
  // channel that was moved or unmounted would otherwise come back as an empty folder.
  EXPECT_FALSE(fs::exists(root / "gone"));
}

TEST(PictureMoveAndTrash, MoveOnlyWithTheRightDigestToAFreeNameAndTrashChecksTheStampAfterTheDigest) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  write_text(root / "p.png", "p");
  write_text(root / "q.png", "q");
  const std::string sha = base::sha256_hex("p");
  EXPECT_FALSE(move_picture(root, "p.png", "q.png", sha).value());  // taken
  EXPECT_FALSE(move_picture(root, "p.png", "p.png", sha).value());  // its own name
  // The target is free here, so the wrong digest alone is what stops the move.
  EXPECT_FALSE(move_picture(root, "p.png", "new/p.png", base::sha256_hex("q")).value());
  EXPECT_EQ(read_text(root / "q.png"), "q");
  // The folder `new` does not exist yet and is made by the move.
  EXPECT_TRUE(move_picture(root, "p.png", "new/p.png", sha).value());
  EXPECT_FALSE(fs::exists(root / "p.png"));
  EXPECT_EQ(read_text(root / "new/p.png"), "p");
  // A missing channel folder is an error with words, unlike a taken name or a wrong digest, which
  // answer false.
  EXPECT_EQ(move_picture(root / "gone", "p.png", "r.png", sha).error(),
            "This channel's folder is no longer at " + (root / "gone").string() + ". Nothing was written.");
  // Trash: a wrong digest answers false whatever the stamp; the right one meets the stamp check.
  EXPECT_FALSE(trash_picture(root, "new/p.png", base::sha256_hex("q"), ".bad").value());
  // A stamp that starts with a dot and an empty one are both refused. The picture stays where it
  // is, which the successful call below depends on.
  EXPECT_EQ(trash_picture(root, "new/p.png", sha, ".bad").error(), "invalid trash stamp");
  EXPECT_EQ(trash_picture(root, "new/p.png", sha, "").error(), "invalid trash stamp");
  EXPECT_TRUE(trash_picture(root, "new/p.png", sha, "s1").value());
  EXPECT_FALSE(fs::exists(root / "new/p.png"));
  // The path inside the channel is kept below the stamp, so the folder `new` appears there again.
  EXPECT_EQ(read_text(root / ".context/trash/s1/new/p.png"), "p");
}

TEST(PictureLinks, WritesMovesTrashAndTheRecordRefuseLinkedFoldersAndNothingLandsOutside) {
  ScratchFolder dir;
  // The channel is a subfolder here, so that the folder its links lead to can lie beside it and
  // truly outside.
  const fs::path root = dir / "channel";
  const fs::path outside = dir / "outside";
  fs::create_directories(root);
  // A `trash` folder is ready at the target, so a trash call that followed the link would find a
  // place to put the picture.
  fs::create_directories(outside / "trash");
  write_text(outside / "q.png", "q");
  // A record that could be read or overwritten through the linked `.context`.
  write_text(outside / "picture-sync.json", "{\"secret\":1}");
  fs::create_directory_symlink(outside, root / ".context");
  fs::create_directory_symlink(outside, root / "pics");
  write_text(root / "p.png", "p");
  const std::string p_sha = base::sha256_hex("p");
  const std::string q_sha = base::sha256_hex("q");
  // Taken before any call, to be compared once all of them have been refused.
  const std::vector<std::string> before = names_in(outside);
  const std::string refused = "a linked folder or file inside the channel is not followed";

  EXPECT_EQ(write_picture(root, "pics/new.png", "n", std::nullopt).error(), refused);
  // `deeper` does not exist. The link has to be noticed before missing folders are made, or one
  // would be created outside.
  EXPECT_EQ(write_picture(root, "pics/deeper/new.png", "n", std::nullopt).error(), refused);
  // The digest is the right one for the file behind the link, so nothing but the link can be the
  // reason for the refusal.
  EXPECT_EQ(write_picture(root, "pics/q.png", "n", q_sha).error(), refused);
  EXPECT_EQ(move_picture(root, "p.png", "pics/p.png", p_sha).error(), refused);
  // The link is on the source side this time. Following it would take a file away from the outside
  // folder.
  EXPECT_EQ(move_picture(root, "pics/q.png", "q.png", q_sha).error(), refused);
  EXPECT_EQ(trash_picture(root, "pics/q.png", q_sha, "s1").error(), refused);
  EXPECT_EQ(trash_picture(root, "p.png", p_sha, "s1").error(), refused);  // the trash is in `.context`
  // The record lives in `.context`, so both writing and reading it meet the link.
  EXPECT_EQ(write_picture_record(root, "{}").error(), refused);
  EXPECT_EQ(read_picture_record(root).error(), refused);

  // This list goes one level deep, which is why the trash folder and the contents are looked at
  // separately below.
  EXPECT_EQ(names_in(outside), before);
  EXPECT_TRUE(fs::is_empty(outside / "trash"));
  EXPECT_EQ(read_text(outside / "q.png"), "q");
  EXPECT_EQ(read_text(outside / "picture-sync.json"), "{\"secret\":1}");
  EXPECT_EQ(read_text(root / "p.png"), "p");
  // No temporary file was left in the channel either, and both links are still there.
  EXPECT_EQ(names_in(root), (std::vector<std::string>{".context", "p.png", "pics"}));
}

TEST(PictureCensus, ReusesKnownDigestsListsTooBigAndSortsByBytes) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  write_text(root / "a.png", "a");
  write_text(root / "B.png", "b");
  write_text(root / "a/b.png", "ab");
  // A picture of exactly the write limit is hashed like the others. One byte more puts `big.png`
  // in the separate list, without a row.
  write_text(root / "exact.png", std::string(kWriteLimit, 'x'));
  write_text(root / "big.png", std::string(kWriteLimit + 1, 'x'));
  // None of these may show up in the census: they lie in hidden or left-out folders, are hidden
  // themselves, or are not pictures.
  for (const char* hidden : {".context/c.png", ".git/g.png", "node_modules/n.png", "build/b.png", ".d.png", "n.md"})
    write_text(root / hidden, "h");
  fs::create_directories(root / "elsewhere");
  write_text(root / "elsewhere/l.png", "l");
  // The real folder is inside the channel, so its picture must be listed once, under `elsewhere`,
  // and not again through the link. The linked file `alias.png` is passed over as well.
  fs::create_directory_symlink(root / "elsewhere", root / "linked");
  fs::create_symlink(root / "a.png", root / "alias.png");
  set_mtime_seconds(root / "a.png", 1'000);
  // Five seconds before 1970. The census reports such times as 0, so the row for B.png with its
  // time of 1 is the one that misses by a millisecond.
  set_mtime_seconds(root / "B.png", -5);
  // A row that matches size and time keeps its text; one a millisecond off is read again; of two
  // rows for one path the later counts.
  std::vector<Known> known{{"a.png", 1, 1'000'000, "first"},
                           {"a.png", 1, 1'000'000, "kept as sent"},
                           {"B.png", 1, 1, "stale"}};
  PictureCensus census = run_picture_census(root, known);
  std::vector<std::string> paths;
  for (const auto& row : census.pictures) paths.push_back(row.path);
  // Capitals sort before small letters in byte order, so B.png leads. A dot (0x2e) comes before a
  // slash (0x2f), which puts `a.png` ahead of `a/b.png`.
  EXPECT_EQ(paths, (std::vector<std::string>{"B.png", "a.png", "a/b.png", "elsewhere/l.png", "exact.png"}));
  EXPECT_EQ(census.pictures[0].mtime_ms, 0);  // before 1970
  EXPECT_EQ(census.pictures[0].sha256, base::sha256_hex("b"));
  // The text is no digest at all, which proves that the row was reused and the file not hashed.
  EXPECT_EQ(census.pictures[1].sha256, "kept as sent");
  EXPECT_EQ(census.pictures[2].sha256, base::sha256_hex("ab"));
  EXPECT_EQ(census.too_big, std::vector<std::string>{"big.png"});
  EXPECT_TRUE(census.unreadable.empty());
  // The writer is given made-up values: the quote in the path is escaped, and a negative time is
  // written as it stands.
  EXPECT_EQ(write_picture_census(PictureCensus{{{"p\"", 2, -1, "h"}}, {"t"}, {}}),
            R"({"pictures":[{"path":"p\"","size":2,"mtimeMs":-1,"sha256":"h"}],"tooBig":["t"],"unreadable":[]})");
}

// Pictures to hash are read in batches on a few threads, over more pictures than a batch and more
// folders than a batch holds open: each row carries its own file's digest, and known rows between
// them keep theirs.
TEST(PictureCensus, HashesManyPicturesInManyFoldersEachToItsOwnDigest) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  std::vector<Known> known;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 300; ++i) {
    // The pictures are dealt out over 37 folders, so neighbours in number lie in different ones,
    // and the number in the name keeps each path unique.
    const std::string rel = "f" + std::to_string(i % 37) + "/p" + std::to_string(i) + ".png";
    // Each content is different, so a digest that landed on the wrong row would not match.
    write_text(root / rel, "picture " + std::to_string(i));
    // Every fifth picture gets a matching row, which makes 60 known ones among 240 to be hashed.
    if (i % 5 == 0) {
      set_mtime_seconds(root / rel, 3'000);
      // The size is asked from the disk because it varies with the number: "picture 5" has 9 bytes
      // and "picture 100" has 11.
      known.push_back({rel, fs::file_size(root / rel), 3'000'000, "known " + std::to_string(i)});
      expected[rel] = "known " + std::to_string(i);
    } else {
      expected[rel] = base::sha256_hex("picture " + std::to_string(i));
    }
  }
  PictureCensus census = run_picture_census(root, known);
  std::map<std::string, std::string> got;
  for (const auto& row : census.pictures) got[row.path] = row.sha256;
  // Comparing whole maps catches missing and extra paths as well as swapped digests.
  EXPECT_EQ(got, expected);
  // Hashing on several threads may finish in any order, so the rows have to be put in path order
  // all the same.
  EXPECT_TRUE(std::is_sorted(census.pictures.begin(), census.pictures.end(),
                             [](const Known& a, const Known& b) { return a.path < b.path; }));
  EXPECT_TRUE(census.unreadable.empty());
}

// A picture that cannot be read is answered from its matching row without being opened; without
// such a row it is named unreadable, as is a folder that cannot be listed.
TEST(PictureCensus, AnUnreadablePictureWithAMatchingRowIsNotOpened) {
  ScratchFolder dir;
  const fs::path root = dir / "channel";
  write_text(root / "known.png", "k");
  write_text(root / "unknown.png", "u");
  write_text(root / "shut/in.png", "i");
  // 2'000 seconds is the 2'000'000 ms of the row below, and the size of 1 matches too.
  set_mtime_seconds(root / "known.png", 2'000);
  fs::permissions(root / "known.png", fs::perms::none);
  fs::permissions(root / "unknown.png", fs::perms::none);
  // A folder without rights cannot be listed, so the census has no way to know of `in.png` and can
  // name only the folder.
  fs::permissions(root / "shut", fs::perms::none);
  // A process allowed to override file rights, such as root, would read these files anyway, and
  // the test would show nothing. The census therefore runs without that ability.
  auto answer = testing::answer_without_rights_override([&] {
    PictureCensus census = run_picture_census(root, {{"known.png", 1, 2'000'000, "from the row"}});
    // Rows and unreadable names are packed into one line, with a bar between the two lists, so a
    // single string carries the whole result.
    std::string line;
    for (const auto& row : census.pictures) line += row.path + "=" + row.sha256 + ";";
    line += "|";
    for (const auto& path : census.unreadable) line += path + ";";
    return line;
  });
  // Given back before the assertion, which may end the test, so the scratch folder can still be
  // cleared.
  fs::permissions(root / "shut", fs::perms::owner_all);
  ASSERT_TRUE(answer) << answer.error();
  // The folder is marked by its trailing slash, and the two unreadable names come in sorted order.
  EXPECT_EQ(*answer, "known.png=from the row;|shut/;unknown.png;");
}

TEST(PictureRecord, StoresAnyJsonTextByteForByteAndRefusesTheRest) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  // A channel without a record is a normal state and gives an empty value, not an error.
  EXPECT_EQ(read_picture_record(root).value(), std::nullopt);
  // Nothing at all, an object left open, and a complete object followed by a stray word: the whole
  // text has to be one JSON value.
  for (const char* bad : {"", "{", "{} word"}) {
    auto refused = write_picture_record(root, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().starts_with("picture record: ")) << refused.error();
  }
  // The text is checked before the disk is touched, so a refused record does not even create the
  // folder.
  EXPECT_FALSE(fs::exists(root / ".context"));
  // Any JSON value will do, not just an object. Outer spaces, inner spacing, key order and the
  // last line break must come back unchanged, so the text cannot be parsed and written anew.
  for (const char* good : {"null", "42", "[1,2]", "  {}  ", "{\"b\": 1,  \"a\": 2}\n"}) {
    ASSERT_TRUE(write_picture_record(root, good)) << good;
    EXPECT_EQ(read_picture_record(root).value(), std::optional<std::string>(good));
  }
  // Put there past the writer. This byte cannot begin any JSON text, so the read reports an error,
  // which differs from having no record.
  write_text(root / ".context/picture-sync.json", "\xff");
  EXPECT_FALSE(read_picture_record(root).has_value());
  // Reading from a channel folder that is gone looks the same as having no record, while writing
  // there is an error.
  EXPECT_EQ(read_picture_record(root / "gone").value(), std::nullopt);
  EXPECT_EQ(write_picture_record(root / "gone", "{}").error(),
            "This channel's folder is no longer at " + (root / "gone").string() + ". Nothing was written.");
  EXPECT_FALSE(fs::exists(root / "gone"));
}

TEST(PictureLeftovers, TemporaryNamesAlwaysGoHeldCopiesOnlyWhenThePictureHoldsTheSameBytes) {
  ScratchFolder dir;
  const fs::path& root = dir.path();
  const auto& list = notes::default_file_types();
  const WriteNames names = picture_write_names("a.png");
  // Two calls for one picture give different names, so two writes at once do not share a temporary
  // file.
  EXPECT_NE(names.temporary, picture_write_names("a.png").temporary);
  // The name alone decides for a temporary file; nothing has been written to the folder yet.
  EXPECT_TRUE(picture_leftover_state(list, root, names.temporary));
  // What fails in turn: a base name that is not a picture, an empty base name, a missing middle
  // part, capitals in that part, and no leading dot. Being strict here keeps the sweep away from
  // files that users named themselves.
  for (const char* not_ours : {".notes.md.0123abcd.picture-tmp", "..0123abcd.picture-tmp", ".a.png.picture-tmp",
                               ".a.png.0123ABCD.picture-tmp", "a.png.0123abcd.picture-tmp"})
    EXPECT_FALSE(picture_leftover_state(list, root, not_ours)) << not_ours;
  // A held copy may be the last one of its content, so it stays as long as no picture beside it
  // has the same bytes.
  write_text(root / names.held, "same");
  EXPECT_FALSE(picture_leftover_state(list, root, names.held));  // no picture beside it
  write_text(root / "a.png", "same");
  EXPECT_TRUE(picture_leftover_state(list, root, names.held));
  // Four bytes again but other ones, so equal size is not enough. The next content differs in
  // length too.
  write_text(root / "a.png", "diff");
  EXPECT_FALSE(picture_leftover_state(list, root, names.held));
  write_text(root / "a.png", "longer");
  EXPECT_FALSE(picture_leftover_state(list, root, names.held));

  // The sweep at open removes the old temporary file and the old held copy that matches its picture.
  ScratchFolder channel;
  const WriteNames b = picture_write_names("b.png");
  write_text(channel / "sub/b.png", "b");
  write_text(channel / "sub" / b.temporary, "new");
  write_text(channel / "sub" / b.held, "b");
  write_text(channel / "sub/c.png", "c");
  const WriteNames c = picture_write_names("c.png");
  // Differs from c.png, so this held copy must survive the sweep although it is old.
  write_text(channel / "sub" / c.held, "other");
  // A second set of names for the same picture, of which the temporary one is left with its
  // present time, like a write still going on.
  const WriteNames fresh = picture_write_names("b.png");
  write_text(channel / "sub" / fresh.temporary, "now");
  // Makes these three old and leaves `fresh` out, so age is the one thing that sets the two
  // temporary files apart.
  for (const auto& old : {b.temporary, b.held, c.held}) set_mtime_seconds(channel / "sub" / old, 1'000);
  vaults::SweepOutcome swept = sweep_channel_leftovers(channel.path());
  // The two are b's old temporary file and its held copy, which has the same "b" as the picture.
  EXPECT_EQ(swept.removed, 2u);
  std::vector<std::string> left{c.held, fresh.temporary, "b.png", "c.png"};
  // The random part of the names decides their order, so the expected list is sorted the same way
  // as the listing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(channel / "sub"), left);
}

}  // namespace
}  // namespace tavlen::pictures
