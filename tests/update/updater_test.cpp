/*
 * Checks the steps of an update that need no network: the refusals of install_update and
 * check_for_update, and the clean-up at start-up. The fixture lays out a program folder with a
 * release file and settings that are good in every respect, and each test spoils one thing in a
 * copy, in the offer or on disk. Listing the scratch folder then shows that nothing was added or
 * removed.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/file_rights.h"
#include "support/scratch_folder.h"
#include "update/signing_fixture.h"

namespace tavlen::update {
namespace {

namespace fs = std::filesystem;

// What install refuses before it downloads anything: each leaves the program's folder as it was.
class UpdaterInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    fs::create_directories(root_ / "tavlen");
    std::ofstream(root_ / "tavlen" / kReleaseFile) << R"({"version":"0.6.2"})";
    // A loopback address with nothing expected to answer: a step that went to the network would
    // fail with another text than the one compared.
    settings_.endpoint = "https://127.0.0.1:1/latest.json";
    settings_.pubkey = signer_.public_key_text();
    settings_.running_version = "0.6.2";
    settings_.program_folder = root_ / "tavlen";
  }

  // The signature is made over the release file, not a package. It only has to parse, since these
  // tests stop before there is a download to verify.
  UpdateOffer offer(std::string version) {
    return UpdateOffer{std::move(version), std::nullopt, std::nullopt, "https://127.0.0.1:1/p.tar.gz",
                       signer_.sign(root_ / "tavlen" / kReleaseFile)};
  }

  std::vector<fs::path> entries() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) out.push_back(e.path());
    // Directory iteration has no fixed order, so the lists are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::ScratchFolder scratch_;
  fs::path root_;
  TestSigner signer_;
  UpdaterSettings settings_;
};

TEST_F(UpdaterInstallTest, RefusalsBeforeTheDownloadChangeNothing) {
  const auto before = entries();
  const std::string running = "the update v";
  // An equal version is refused as well as an older one.
  EXPECT_EQ(install_update(settings_, offer("0.6.2"), {}).error(), "the update v0.6.2 is not newer than the running v0.6.2");
  EXPECT_EQ(install_update(settings_, offer("0.6.1"), {}).error(), "the update v0.6.1 is not newer than the running v0.6.2");
  UpdateOffer unsigned_offer = offer("0.7.0");
  unsigned_offer.signature = "";
  EXPECT_EQ(install_update(settings_, unsigned_offer, {}).error(),
            "the update's signature is not valid: it has fewer than four lines");
  UpdaterSettings no_key = settings_;
  no_key.pubkey = "";
  EXPECT_TRUE(install_update(no_key, offer("0.7.0"), {}).error().starts_with("the updater's public key is not valid"));
  UpdateOffer plain = offer("0.7.0");
  // Host, port and path stay as they were, so the refusal can only come from the scheme.
  plain.url = "http://127.0.0.1:1/p.tar.gz";
  EXPECT_EQ(install_update(settings_, plain, {}).error(),
            "the update package could not be fetched: its address does not use https");
  EXPECT_EQ(entries(), before);
}

TEST_F(UpdaterInstallTest, AFolderThatIsNoPackageOrNotWritableIsNotUpdated) {
  // The release file lies one level down, in tavlen, so the parent folder does not pass for an
  // installed package.
  UpdaterSettings build = settings_;
  build.program_folder = root_;
  const std::string not_package =
      "this copy runs from " + root_.string() + ", which is not an installed package, so it cannot update itself";
  EXPECT_EQ(install_update(build, offer("0.7.0"), {}).error(), not_package);
  // Nor does it ask the update host: the endpoint here would refuse the connection.
  EXPECT_EQ(check_for_update(build).error(), not_package);
  // Root writes any folder, so the install runs in a child that has given that up.
  fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_exec);
  // Signing reads the release file, which still works because the folder has only lost its write
  // permission.
  const UpdateOffer offered = offer("0.7.0");
  // Both outcomes become text, so an install that wrongly went through shows up as "installed" in
  // the comparison.
  auto answer = testing::answer_without_rights_override([&] {
    auto installed = install_update(settings_, offered, {});
    return installed ? std::string("installed") : installed.error();
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "the folder " + root_.string() +
                         " is not writable for you (it may belong to a system package), so Tavlen cannot update "
                         "itself there; install the new version the way you installed this one");
  // Removing entries from a folder needs write permission on it, so the scratch folder gets its
  // permissions back.
  fs::permissions(root_, fs::perms::owner_all);
  EXPECT_EQ(entries(), (std::vector<fs::path>{root_ / "tavlen", root_ / "tavlen" / kReleaseFile}));
}

TEST_F(UpdaterInstallTest, StartUpRemovesWhatAnEarlierUpdateLeftBeside) {
  fs::create_directories(root_ / "tavlen.previous" / "lib");
  fs::create_directories(root_ / ".tavlen-update-0.7.0");
  std::ofstream(root_ / ".tavlen-update-1a2b.tar.gz") << "x";
  std::ofstream(root_ / "notes.md") << "mine";
  // It is given the program folder but clears that folder's siblings: the .previous folder and the
  // .tavlen-update- entries, whether folder or archive. An unrelated neighbour such as notes.md
  // stays.
  tidy_after_update(root_ / "tavlen");
  EXPECT_EQ(entries(), (std::vector<fs::path>{root_ / "notes.md", root_ / "tavlen", root_ / "tavlen" / kReleaseFile}));
}

}  // namespace
}  // namespace tavlen::update
