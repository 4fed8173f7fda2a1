// Waiting for the browser sign-in's code: `google_oauth_await` takes the pending receiver out of
// the sign-in slot and waits up to 185 s for the listener's one result.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/sign_in_channel.h"
#include "core/call.h"

namespace tavlen::accounts {

inline constexpr std::chrono::milliseconds kSignInWait{185'000};

// "Microsoft", "Google" or "Provider" (exact, case-sensitive match of the provider name).
std::string_view provider_label(const std::optional<std::string>& provider);

// Waits on the receiver (released when this returns, whatever the outcome).
SignInReceiver::Wait await_sign_in_code(SignInReceiver receiver, std::chrono::milliseconds timeout = kSignInWait);

// `google_oauth_await` {provider}: the code as a JSON string, or a one-line rejection.
void google_oauth_await_command(core::Call call, core::Managed& app);

}  // namespace tavlen::accounts
