/*
 * Checks that a key and a signature in minisign's text form are read, and that a file passes only
 * with the key and signature made for it. The fixture writes a small file and a fresh key pair
 * signs it; both texts go through their parsers and the results meet in verify_file. Refusals are
 * compared by exact text, so rewording a message fails here.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_folder.h"
#include "update/signing_fixture.h"

namespace tavlen::update {
namespace {

namespace fs = std::filesystem;

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(file_, std::ios::binary) << "the package's bytes"; }

  testing::ScratchFolder folder_;
  // Initialised from folder_, so it must stay declared after it.
  fs::path file_ = folder_ / "package.tar.gz";
  TestSigner signer_;
};

TEST_F(MinisignTest, AFileSignedWithTheKeyVerifies) {
  auto key = parse_public_key(signer_.public_key_text());
  ASSERT_TRUE(key) << key.error();
  auto signature = parse_signature(signer_.sign(file_));
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_TRUE(verify_file(*key, *signature, file_));
}

TEST_F(MinisignTest, EveryChangeToFileKeyOrCommentIsRefused) {
  auto key = parse_public_key(signer_.public_key_text());
  ASSERT_TRUE(key);
  const std::string signed_text = signer_.sign(file_);

  // One byte appended after signing changes the file's hash; the signature text is untouched and
  // still parses.
  std::ofstream(file_, std::ios::binary | std::ios::app) << "!";
  auto signature = parse_signature(signed_text);
  ASSERT_TRUE(signature);
  EXPECT_EQ(verify_file(*key, *signature, file_).error(), "the update's signature does not match the download");

  // Opening without app truncates, so the file is again what was signed and the next refusals can
  // only come from the key.
  std::ofstream(file_, std::ios::binary) << "the package's bytes";
  TestSigner other;
  auto other_key = parse_public_key(other.public_key_text());
  ASSERT_TRUE(other_key);
  EXPECT_EQ(verify_file(*other_key, *signature, file_).error(), "the update's signature was made with another key");
  // The same key id with another key: the signature itself fails.
  other_key->key_id = key->key_id;
  EXPECT_EQ(verify_file(*other_key, *signature, file_).error(), "the update's signature does not match the download");

  // The trusted comment is covered by a second signature, so the file's own signature still holds
  // here and only the comment check fails.
  Signature changed = *signature;
  changed.trusted_comment += " and more";
  EXPECT_EQ(verify_file(*key, changed, file_).error(), "the update's trusted comment does not match its signature");
}

TEST_F(MinisignTest, TextsThatAreNoKeyOrSignatureAreRefusedWithTheirReason) {
  EXPECT_EQ(parse_public_key("not base64 at all!").error(), "the updater's public key is not valid: it is not base64");
  // Both base64 layers decode, but four characters carry at most three bytes, too few for a key id
  // and a key.
  EXPECT_EQ(parse_public_key(TestSigner::base64("untrusted comment: x\nRWQ=\n")).error(),
            "the updater's public key is not valid: it is not an Ed25519 key");
  EXPECT_EQ(parse_signature(TestSigner::base64("untrusted comment: x\n")).error(),
            "the update's signature is not valid: it has fewer than four lines");
  EXPECT_EQ(parse_signature("").error(), "the update's signature is not valid: it has fewer than four lines");
  // The key the application ships with reads as a key.
  EXPECT_TRUE(parse_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMkYwRDA0MzJDOTYyNTEyRApSV1F0VVdMSk1nUU5MMTUxMmF0RGZjK0FQNW8"
      "0d3BHMFZ5NGoxeDlzUFZnOVJGL2xQZjdMTVlGLwo="));
}

}  // namespace
}  // namespace tavlen::update
