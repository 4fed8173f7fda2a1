/*
 * Packs small folder trees with the system's tar and checks what unpack_package makes of them. A
 * good package arrives without its top folder and with the program still executable; a refused one
 * must leave no target folder at all. The fixture's source tree is shared by the archives of a
 * test, so what a test adds to it is in each later pack of that folder until it is removed.
 */
#include "update/package_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scratch_folder.h"

namespace tavlen::update {
namespace {

namespace fs = std::filesystem;

class PackageArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "src" / "tavlen" / "lib");
    std::ofstream(folder_ / "src" / "tavlen" / "tavlen") << "#!/bin/sh\necho tavlen 0.7.0\n";
    // Tar records this mode in the archive; the test of the executable bit depends on it.
    fs::permissions(folder_ / "src" / "tavlen" / "tavlen", fs::perms::owner_all);
    std::ofstream(folder_ / "src" / "tavlen" / "lib" / "module.so") << "module";
  }

  // Packs `names` (relative to src/) with the system's tar, in the order given.
  fs::path pack(const std::string& names, const std::string& flags = "") {
    // The counter gives each archive its own name (package-1, package-2), so one test can pack
    // several times without overwriting.
    const fs::path archive = folder_ / ("package-" + std::to_string(++packed_) + ".tar.gz");
    // The paths are quoted, but flags and names are not: the shell has to split "other tavlen"
    // into two arguments. Tar's messages are dropped, so a failure shows only through the exit
    // status.
    const std::string command = "tar -czf '" + archive.string() + "' -C '" + (folder_ / "src").string() + "' " +
                                flags + " " + names + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return archive;
  }

  testing::ScratchFolder folder_;
  int packed_ = 0;
};

TEST_F(PackageArchiveTest, UnpacksTheTopFolderKeepingTheProgramExecutable) {
  const fs::path into = folder_ / "unpacked";
  auto unpacked = unpack_package(pack("tavlen"), into, 1 << 20);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_TRUE(fs::is_regular_file(into / "lib" / "module.so"));
  struct stat info {};
  ASSERT_EQ(::stat((into / "tavlen").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  // With the top folder dropped, tavlen/tavlen lands as the file into/tavlen; had it been kept,
  // the program would be here.
  EXPECT_FALSE(fs::exists(into / "tavlen" / "tavlen"));
}

TEST_F(PackageArchiveTest, RefusedPackagesLeaveNothingBehind) {
  fs::create_symlink("/etc/passwd", folder_ / "src" / "tavlen" / "link");
  fs::create_directories(folder_ / "src" / "other");
  std::ofstream(folder_ / "src" / "other" / "file") << "x";
  const fs::path into = folder_ / "unpacked";
  struct Case {
    fs::path archive;
    std::string reason;
  };
  const fs::path truncated = folder_ / "truncated.tar.gz";
  fs::copy_file(pack("tavlen/tavlen tavlen/lib", "--no-recursion"), truncated);
  const fs::path garbage = folder_ / "garbage.tar.gz";
  std::ofstream(garbage) << std::string(2000, 'x');
  {
    // Cut a whole package short, inside a file's contents.
    const fs::path whole = pack("tavlen");
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(truncated, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  }
  const std::string prefix = "the update package could not be unpacked: ";
  // The packs run while this list is built, with the link still in the tree. "other" is named
  // before "tavlen" so that its entry is met before the link, which would be refused too. -P keeps
  // tar from stripping the part up to ".." out of the stored name.
  for (const Case& c : {Case{pack("tavlen"), "the entry tavlen/link is not a file or a folder"},
                        Case{pack("other tavlen"), "the entry other is outside the folder tavlen"},
                        Case{pack("tavlen/../other/file", "--no-recursion -P"), "the entry tavlen/../other/file has a . or .. part"},
                        Case{garbage, "an entry's header is damaged"}}) {
    auto unpacked = unpack_package(c.archive, into, 1 << 20);
    ASSERT_FALSE(unpacked) << c.reason;
    EXPECT_EQ(unpacked.error(), prefix + c.reason);
    EXPECT_FALSE(fs::exists(into));
  }
  // Without the link, the last package has only its size left to be refused for.
  fs::remove(folder_ / "src" / "tavlen" / "link");
  auto cut = unpack_package(truncated, into, 1 << 20);
  ASSERT_FALSE(cut);
  EXPECT_FALSE(fs::exists(into));
  // The program file alone has 28 bytes, so a limit of 8 is passed at once.
  auto large = unpack_package(pack("tavlen"), into, 8);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), prefix + "it unpacks to more than the largest package allowed");
  EXPECT_FALSE(fs::exists(into));
}

}  // namespace
}  // namespace tavlen::update
