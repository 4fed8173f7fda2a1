// Password resets: POST /api/password-reset/request {email} sends a reset link to an account's
// address. The stand-in keeps the sent links in `state.resetMails` and refuses as a real mail
// set-up would: no account (404 no_account), no mail set up (`state.mail.configured` false:
// email_not_configured), a mail server that fails (`state.mail.failure`, its text: send_failed),
// and more than `state.mail.perHour` requests for one address within the hour
// (429 too_many_requests).
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  state.mail ??= { configured: true, failure: null, perHour: 3 };
  state.resetMails ??= []; // {email, at}

  router.add("POST", "/api/password-reset/request", ({ body }) => {
    const email = String(body?.email ?? "").trim();
    if (email === "") return refuse(400, "invalid_email", "An email address is required.");
    const user = state.userByEmail(email);
    if (!user) return refuse(404, "no_account", `No account uses ${email}.`);
    if (!state.mail.configured) return refuse(501, "email_not_configured", "Email is not set up on this server.");
    const hourAgo = Date.now() - 3600_000;
    const recent = state.resetMails.filter((m) => m.email === user.email && m.at > hourAgo);
    if (recent.length >= state.mail.perHour)
      return { ...refuse(429, "too_many_requests", "Reset limit reached for this address; wait 60 minutes."), headers: { "retry-after": "3600" } };
    if (state.mail.failure) return refuse(502, "send_failed", state.mail.failure);
    state.resetMails.push({ email: user.email, at: Date.now() });
    return answer(200, { status: true });
  });
}
