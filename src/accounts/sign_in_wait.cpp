/*
 * Takes the pending sign-in out of the slot, blocks until its listener reports or time runs out,
 * and answers with the authorization code or an error text.
 */
#include "accounts/sign_in_wait.h"

#include "accounts/oauth.h"
#include "core/args.h"
#include "json/writer.h"

namespace tavlen::accounts {

// The match is exact, so "Google" with a capital gives "Provider"; the label appears in error
// texts only.
std::string_view provider_label(const std::optional<std::string>& provider) {
  if (provider && *provider == "microsoft") return "Microsoft";
  if (provider && *provider == "google") return "Google";
  return "Provider";
}

SignInReceiver::Wait await_sign_in_code(SignInReceiver receiver, std::chrono::milliseconds timeout) {
  // Destroyed on return, so after a timeout the listener finds its receiver gone and ends.
  SignInReceiver owned = std::move(receiver);
  return owned.wait_for(timeout);
}

void google_oauth_await_command(core::Call call, core::Managed& app) {
  auto provider = core::arg<std::optional<std::string>>(call, "provider");
  if (!provider) return call.responder.error(std::move(provider.error()));
  const std::string label(provider_label(*provider));
  std::optional<SignInReceiver> receiver;
  {
    auto slot = app.part<SignInSlot>().receiver.lock();
    // Emptying the slot means a second wait finds no listen. The lock is released before the long
    // wait, so a new listen can fill the slot meanwhile.
    receiver = std::exchange(*slot, std::nullopt);
  }
  if (!receiver) return call.responder.error("oauth: no listen in progress");
  const auto wait = await_sign_in_code(std::move(*receiver));
  switch (wait.outcome) {
    case SignInReceiver::Outcome::received: {
      if (!wait.result->ok) return call.responder.error(label + " sign-in failed: " + wait.result->text);
      std::string out;
      json::append_string(out, wait.result->text);
      return call.responder.json(std::move(out));
    }
    case SignInReceiver::Outcome::timed_out:
      return call.responder.error(label + " sign-in timed out");
    case SignInReceiver::Outcome::interrupted:
      return call.responder.error(label + " sign-in was interrupted");
  }
}

}  // namespace tavlen::accounts
