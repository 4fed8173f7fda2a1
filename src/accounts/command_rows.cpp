#include "accounts/command_rows.h"

#include <array>

#include "accounts/keychain.h"
#include "accounts/oauth.h"
#include "accounts/server_url.h"
#include "accounts/sign_in_wait.h"

namespace tavlen::accounts {
namespace {

// Kept in name order. The wait holds its thread up to 185 s and the credential store blocks on
// the session bus, so they run on the blocking pool; the listen only opens a socket.
constexpr std::array kRows{
    core::CommandRow{"get_server_url", core::Run::spawned, &get_server_url_command},
    core::CommandRow{"google_oauth_await", core::Run::blocking, &google_oauth_await_command},
    core::CommandRow{"google_oauth_listen", core::Run::quick, &google_oauth_listen_command},
    core::CommandRow{"keychain_delete", core::Run::blocking, &keychain_delete_command},
    core::CommandRow{"keychain_get", core::Run::blocking, &keychain_get_command},
    core::CommandRow{"keychain_set", core::Run::blocking, &keychain_set_command},
    core::CommandRow{"set_server_url", core::Run::blocking, &set_server_url_command},
};

}  // namespace

std::span<const core::CommandRow> command_rows() { return kRows; }

}  // namespace tavlen::accounts
