/*
 * Checks the program's fixed configuration, the shell operations granted to the page, the content
 * security policy and the headers on asset answers. The tests share one context, built on first
 * use and only read afterwards. The policy is first pinned as a full string, and the asset tests
 * then compare headers with what the same policy function returns, so they test that the right
 * door and hashes were passed. They need the frontend's built assets in the binary.
 */
#include "shell/application_configuration.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace tavlen::shell {
namespace {

// The static local is built by the first caller and lives until the program ends, so the
// references the tests take from it stay valid.
const AppContext& context() {
  static const AppContext c = build_app_context();
  return c;
}

// Returns the first header with exactly this name, case included. The marker for a missing header
// differs from an empty value, so a failed comparison shows which of the two happened.
std::string header(const AssetAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

TEST(ApplicationConfiguration, HoldsTheProgramsFixedDescription) {
  const ApplicationConfiguration& c = context().config;
  EXPECT_EQ(c.product_name, "Tavlen");
  EXPECT_EQ(c.version, "0.6.2");
  EXPECT_EQ(c.identifier, "com.orvek.tavlen");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.content, "index.html");
  EXPECT_EQ(c.window.title, "Tavlen");
  EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(720, 480));
  EXPECT_FALSE(c.window.visible);
  EXPECT_TRUE(c.window.decorations);
  EXPECT_FALSE(c.window.transparent);
  EXPECT_EQ(c.plugins.deep_link_schemes, std::vector<std::string>{"orvekvault"});
  // Must stop the test on a mismatch, as the lines below index the first endpoint.
  ASSERT_EQ(c.plugins.updater_endpoints.size(), 1u);
  EXPECT_TRUE(c.plugins.updater_endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.plugins.updater_endpoints[0].ends_with("/production/latest.json"));
  // The updater's key: a minisign public key, its comment line and key line in one base64 text.
  ASSERT_EQ(c.plugins.updater_pubkey.size(), 152u);
  unsigned char decoded[120] = {};
  // The length is passed as a literal, so the size check above has to hold first. 152 characters
  // are 38 groups of four and decode to at most 114 bytes, which fit the 120-byte buffer. The
  // returned count includes bytes standing for base64 padding, which does not disturb the checks
  // on the start and the middle of the text.
  int n = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(c.plugins.updater_pubkey.data()), 152);
  std::string text(reinterpret_cast<char*>(decoded), static_cast<std::size_t>(n));
  EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key ")) << text;
  EXPECT_NE(text.find("\nRW"), std::string::npos);
  EXPECT_EQ(c.bundle.icons.size(), 5u);
}

// Names have to match exactly: window:show is granted, but the same name with a trailing space is
// refused, and so is the empty name.
TEST(ApplicationConfiguration, GrantsThePageOnlyTheListedShellOperations) {
  const PermissionCatalogue& p = context().permissions;
  for (const char* granted : {"window:show", "window:set-focus", "clipboard:write-text", "deep-link:get-current",
                              "dialog:open", "fs:read-text-file", "opener:open-url", "process:restart"}) {
    EXPECT_TRUE(p.allows(granted)) << granted;
  }
  // A second window, writing files, running programs, reading the clipboard.
  for (const char* refused : {"window:create", "webview:create-webview-window", "fs:write-file", "fs:remove",
                              "shell:execute", "shell:spawn", "clipboard:read-text", "window:show ", ""}) {
    EXPECT_FALSE(p.allows(refused)) << refused;
  }
}

// Only the frame source depends on the door: the window names its page origin in full, while the
// served page uses 'self'. Script hashes are optional and go into script-src right behind 'self'.
TEST(ContentSecurityPolicy, IsTheConfiguredPolicyWithFramesFromTheLocalFileOrigin) {
  const auto& config = context().config;
  EXPECT_EQ(content_security_policy(config, Door::window),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: asset://localhost data: blob: https:; "
            "connect-src 'self' ipc: ipc://localhost https: wss: http://localhost:* ws://localhost:* "
            "http://127.0.0.1:* ws://127.0.0.1:*; font-src 'self' data:; object-src 'none'; base-uri 'self'; "
            "frame-src tavlen://localhost");
  // Channel files come from the page's own origin in the window, and frames from nothing wider.
  EXPECT_TRUE(content_security_policy(config, Door::window).ends_with("; frame-src " + std::string(kWindowPageOrigin)));
  std::string served = content_security_policy(config, Door::serve);
  EXPECT_TRUE(served.ends_with("; frame-src 'self'")) << served;
  const std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
  std::string with_hashes = content_security_policy(config, Door::window, hashes);
  // The separators on both sides are part of the search, so the hashes must be in script-src
  // itself and be the last thing in it.
  EXPECT_NE(with_hashes.find("; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; "), std::string::npos) << with_hashes;
}

TEST(AssetAnswers, CarryThePolicyEveryTimeAndTheScriptHashesOnHtml) {
  const AppContext& c = context();
  AssetAnswer page = answer_asset_request(c, Door::window, "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  // The html page is answered with the hashes of its inline scripts in the policy; the script and
  // the missing file further down get the policy without them.
  EXPECT_EQ(header(page, "Content-Security-Policy"),
            content_security_policy(c.config, Door::window, c.assets->script_hashes()));
  EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff");

  // Built file names are not written into the test, so it takes a script from the table; with
  // several, the last one wins.
  const AssetEntry* script = nullptr;
  for (const auto& entry : c.assets->entries()) {
    if (entry.path.ends_with(".js")) script = &entry;
  }
  ASSERT_NE(script, nullptr);
  AssetAnswer js = answer_asset_request(c, Door::serve, script->path);
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.content_type, "text/javascript; charset=utf-8");
  // The entry's size is the decompressed one, so equality means the body was unpacked before being
  // sent.
  EXPECT_EQ(js.body.size(), script->size);
  EXPECT_EQ(header(js, "Content-Security-Policy"), content_security_policy(c.config, Door::serve));

  // A 404 still carries the policy, as plain text and for the door that was asked.
  AssetAnswer missing = answer_asset_request(c, Door::window, "/no/such/file.js");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(header(missing, "Content-Security-Policy"), content_security_policy(c.config, Door::window));
}

}  // namespace
}  // namespace tavlen::shell
