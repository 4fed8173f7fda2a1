// Channel file addresses on a registered, granted channel: one path or a list of them in one call,
// each address answering its own file, a path that leaves the channel through a link refused (as
// null within a list, the others still answered), and the argument forms that are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "shell/channel_file_origin.h"
#include "support/file_text.h"
#include "support/handler_call.h"
#include "support/registered_channel.h"
#include "support/scratch_folder.h"
#include "vaults/scope_grants.h"
#include "vaults/vault_state.h"

namespace tavlen::shell {
namespace {

namespace fs = std::filesystem;
using core::Answer;

class ChannelFileUrls : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_text(dir / "channel" / "a.png", "picture a");
    testing::write_text(dir / "channel" / "sub" / "b.md", "note b");
    testing::write_text(dir / "outside.png", "not in the channel");
    fs::create_symlink(dir / "outside.png", dir / "channel" / "away.png");
    channel = testing::register_channel(vaults::vault_state(app).vault_registry, dir / "channel");
    grant = vaults::grant_folder_scopes(fs::canonical(dir / "channel"));
  }

  Answer call(const std::string& args) {
    return testing::call_handler(app, &channel_file_url_command, "channel_file_url", args);
  }
  // The body served for an address.
  static std::string served(const json::Value& address) {
    EXPECT_TRUE(address.as_string()) << "not an address";
    return served(std::string(address.as_string().value_or("")));
  }
  static std::string served(const std::string& address) {
    AssetAnswer answer = answer_channel_file(address, "same-origin");
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body;
  }

  testing::ScratchFolder dir;
  core::Managed app;
  testing::RegisteredChannel channel;
  std::shared_ptr<const vaults::ScopeGrant> grant;
};

TEST_F(ChannelFileUrls, AListIsAnsweredInItsOrderWithNullForAPathTheChannelRefuses) {
  Answer answer = call(R"({"relPaths":["sub/b.md","away.png","a.png","sub/b.md"]})");
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.data;
  auto list = json::parse(answer.data);
  ASSERT_TRUE(list && list->is_array()) << answer.data;
  const auto& items = *list->as_array();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(items[1].is_null());
  EXPECT_EQ(served(items[0]), "note b");
  EXPECT_EQ(served(items[2]), "picture a");
  EXPECT_EQ(served(items[3]), "note b");
  EXPECT_NE(*items[0].as_string(), *items[3].as_string());

  Answer one = call(R"({"relPath":"a.png"})");
  ASSERT_EQ(one.kind, Answer::Kind::json) << one.data;
  EXPECT_EQ(served(*json::parse(one.data)), "picture a");
  Answer refused = call(R"({"relPath":"away.png"})");
  EXPECT_EQ(refused.kind, Answer::Kind::error);
  EXPECT_EQ(call(R"({"relPaths":[]})").data, "[]");
}

TEST_F(ChannelFileUrls, BothFormsNeitherOrTooManyPathsAreRefused) {
  for (const char* args : {R"({"relPath":"a.png","relPaths":["a.png"]})", "{}"}) {
    Answer answer = call(args);
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.data, "channel_file_url takes either relPath or relPaths.") << args;
  }
  std::string many = R"({"relPaths":[)";
  for (int i = 0; i <= 10'000; ++i) many += i == 0 ? R"("a.png")" : R"(,"a.png")";
  Answer answer = call(many + "]}");
  EXPECT_EQ(answer.kind, Answer::Kind::error);
  EXPECT_EQ(answer.data, "channel_file_url takes at most 10000 paths at once.");
  EXPECT_TRUE(call(R"({"relPaths":["a.png",1]})").data.starts_with("invalid args `relPaths`"));
}

// A file's document runs no script of the page's origin; every file but a PDF is sandboxed as well,
// and a PDF is not, so that the web view's viewer can run in it.
TEST_F(ChannelFileUrls, APdfIsAnsweredUnsandboxedAndEveryOtherFileSandboxed) {
  testing::write_text(dir / "channel" / "doc.pdf", "%PDF-1.4");
  testing::write_text(dir / "channel" / "pic.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  for (auto [rel, type, sandboxed] : {std::tuple{"doc.pdf", "application/pdf", false},
                                      std::tuple{"pic.svg", "image/svg+xml", true},
                                      std::tuple{"a.png", "image/png", true}}) {
    auto address = channel_file_address(dir / "channel", rel);
    ASSERT_TRUE(address) << address.error();
    AssetAnswer answer = answer_channel_file(*address, "same-origin");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.content_type, type);
    std::map<std::string, std::string> headers(answer.headers.begin(), answer.headers.end());
    const std::string& policy = headers["Content-Security-Policy"];
    EXPECT_TRUE(policy.starts_with("default-src 'none';")) << policy;
    EXPECT_EQ(policy.find("script-src"), std::string::npos) << policy;
    EXPECT_EQ(policy.ends_with("; sandbox"), sandboxed) << rel << ": " << policy;
    EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff") << rel;
  }
}

}  // namespace
}  // namespace tavlen::shell
