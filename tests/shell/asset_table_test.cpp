/*
 * Checks the asset table in two ways: the one embedded in the binary, with the real frontend, and
 * a small one assembled here from two brotli streams. Lookup turns a request path into an entry,
 * and reading unpacks that entry's slice of the blob and compares it with the recorded size. The
 * helpers compute a script's hash and compress test data independently of the table, so the
 * expected values do not come from the code under test.
 */
#include "shell/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace tavlen::shell {
namespace {

std::string sha256_base64(const std::string& text) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // A 32-byte digest becomes 44 base64 characters, and EVP_EncodeBlock adds a closing zero byte,
  // so 45 bytes are used. The returned length leaves that zero out.
  unsigned char encoded[64];
  int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n));
}

std::vector<unsigned char> brotli(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the room available and comes back as the bytes written, which is why the buffer is
  // cut to it afterwards.
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(EmbeddedAssetTable, EveryEntryDecompressesToItsSizeAndTheRootIsTheEntryPage) {
  const AssetTable& table = AssetTable::embedded();
  // Without this an empty table would let the loop below pass with nothing checked.
  ASSERT_GT(table.size(), 0u) << "frontend/dist was not built when this binary was (make frontend)";
  for (const AssetEntry& entry : table.entries()) {
    auto bytes = table.read(entry);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->size(), entry.size) << entry.path;
  }
  const AssetEntry* root = table.find("/");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->path, "/index.html");
  // Query and fragment are ignored in the lookup, and the same entry is returned, since pointers
  // are compared here.
  EXPECT_EQ(table.find("/index.html?token=abc#x"), root);
  EXPECT_EQ(root->content_type, "text/html; charset=utf-8");
  EXPECT_NE(table.read(*root)->find("<div id=\"root\">"), std::string::npos);
  EXPECT_NE(table.find("/icon.png"), nullptr);
}

TEST(EmbeddedAssetTable, ListsTheHashOfEveryInlineScriptOfTheEntryPage) {
  const AssetTable& table = AssetTable::embedded();
  const AssetEntry* root = table.find("/");
  ASSERT_NE(root, nullptr);
  std::string html = *table.read(*root);
  int inline_scripts = 0;
  // Classic inline scripts are written "<script>" with no attributes; module scripts have a src.
  for (std::size_t at = html.find("<script>"); at != std::string::npos; at = html.find("<script>", at + 1)) {
    // The opening tag has 8 characters. The hash covers exactly what stands between the tags,
    // blanks and line breaks included, because a browser hashes the same text.
    std::size_t begin = at + 8;
    std::size_t end = html.find("</script>", begin);
    ASSERT_NE(end, std::string::npos);
    ++inline_scripts;
    std::string source = "'sha256-" + sha256_base64(html.substr(begin, end - begin)) + "'";
    auto hashes = table.script_hashes();
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), source), hashes.end()) << source;
  }
  // Guards against a page in which the search finds no script and so checks nothing.
  EXPECT_GE(inline_scripts, 1);
}

TEST(AssetTable, FindsOnlyWholePathsAndRefusesBrokenStreams) {
  const std::string page = "<!doctype html><p>hi</p>";
  const std::string script = "console.log(1)";
  std::vector<unsigned char> blob = brotli(page);
  // Taken before the second stream is appended, so it is both the length of the page's stream and
  // the offset of the script's.
  std::size_t script_at = blob.size();
  auto compressed_script = brotli(script);
  blob.insert(blob.end(), compressed_script.begin(), compressed_script.end());
  // Each row gives path, content type, offset, compressed length and unpacked size. The last three
  // broken cases differ in one way each: long.js claims one byte less than it unpacks to,
  // outside.js starts 2 bytes before the end but asks for 10, and short.js lacks the final 3 bytes
  // of its stream.
  const AssetEntry entries[] = {
      {"/a.js", "text/javascript", script_at, compressed_script.size(), script.size()},
      {"/index.html", "text/html", 0, script_at, page.size()},
      {"/long.js", "text/javascript", script_at, compressed_script.size(), script.size() - 1},
      {"/outside.js", "text/javascript", blob.size() - 2, 10, 5},
      {"/short.js", "text/javascript", script_at, compressed_script.size() - 3, script.size()},
  };
  AssetTable table(entries, blob, {});
  EXPECT_EQ(*table.read(*table.find("/")), page);
  EXPECT_EQ(*table.read(*table.find("/a.js")), script);
  // Paths are compared whole and are not tidied up first: a prefix, a longer name, a missing or
  // doubled slash and a parent step all find nothing.
  for (const char* missing : {"/a", "/a.jsx", "a.js", "/../a.js", "/assets/", "//a.js"}) {
    EXPECT_EQ(table.find(missing), nullptr) << missing;
  }
  // A stream longer or shorter than its entry says, or one that lies outside the blob.
  for (const char* broken : {"/long.js", "/short.js", "/outside.js"}) {
    auto read = table.read(*table.find(broken));
    ASSERT_FALSE(read) << broken;
    // The message has to name the asset, so a broken entry can be told from its neighbours.
    EXPECT_NE(read.error().find(broken), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace tavlen::shell
