// Accounts and sessions: email sign-in and sign-up, the session read, sign-out, the sign-in
// methods and the browser sign-in (desktop start → loopback redirect → code exchange, PKCE S256).
import crypto from "node:crypto";
import { answer, refuse } from "../router.mjs";

export function register(router, { state }) {
  const signedIn = (user) => {
    const token = state.openSession(user.id);
    return answer(200, { user: state.publicUser(user), token }, { "set-auth-token": token });
  };

  router.add("POST", "/api/auth/sign-in/email", ({ body }) => {
    const user = state.userByEmail(body?.email ?? "");
    if (!user || user.password !== body?.password) return refuse(401, "INVALID_EMAIL_OR_PASSWORD", "Invalid email or password");
    return signedIn(user);
  });

  router.add("POST", "/api/auth/sign-up/email", ({ body }) => {
    if (!body?.email || !body?.password) return refuse(400, "INVALID_REQUEST", "Email and password are required");
    if (state.userByEmail(body.email)) return refuse(422, "USER_ALREADY_EXISTS", "User already exists");
    return signedIn(state.addUser({ email: body.email, password: body.password, name: body.name ?? "" }));
  });

  router.add("GET", "/api/auth/get-session", ({ session }) => {
    if (!session) return answer(200, null);
    const user = state.users.get(session.userId);
    return answer(200, { user: state.publicUser(user), session: { id: session.id, userId: user.id, activeOrganizationId: session.activeOrganizationId, expiresAt: session.expiresAt } });
  });

  router.add("POST", "/api/auth/sign-out", ({ token, session }) => {
    if (!session) return refuse(401, "UNAUTHORIZED", "Authentication required");
    state.expireSession(token);
    return answer(200, { success: true });
  });

  router.add("GET", "/api/auth-methods", () => answer(200, { ...state.authMethods }));

  router.add("POST", "/api/auth/update-user", ({ session, body }) => {
    if (!session) return refuse(401, "UNAUTHORIZED", "Authentication required");
    const user = state.users.get(session.userId);
    if (typeof body?.name === "string") user.name = body.name;
    return answer(200, { status: true, user: state.publicUser(user) });
  });

  router.add("POST", "/api/auth/send-verification-email", () => answer(200, { status: true }));

  // The browser's half: the start address signs the browser's user in and sends the browser
  // back to the loopback redirect with `code` (or `error`).
  router.add("GET", "/api/desktop-auth/start", ({ query }) => {
    const redirect = query.get("redirect") ?? "";
    let target;
    try {
      target = new URL(redirect);
    } catch {
      return refuse(400, "bad_redirect", "redirect must be an address");
    }
    if (target.hostname !== "127.0.0.1") return refuse(400, "bad_redirect", "redirect must be a loopback address");
    if (query.get("code_challenge_method") !== "S256" || !query.get("code_challenge")) return refuse(400, "bad_challenge", "a S256 code challenge is required");
    const hint = query.get("login_hint");
    const user = (hint && state.userByEmail(hint)) || state.browserUser || [...state.users.values()][0];
    if (state.browserError || !user) target.searchParams.set("error", state.browserError ?? "no_session");
    else {
      const code = state.newCode();
      state.desktopCodes.set(code, { userId: user.id, challenge: query.get("code_challenge") });
      target.searchParams.set("code", code);
    }
    return answer(302, null, { location: target.toString() });
  });

  router.add("POST", "/api/desktop-auth/exchange", ({ body }) => {
    const entry = state.desktopCodes.get(body?.code ?? "");
    if (!entry) return refuse(400, "invalid_code", "The sign-in code is not valid");
    state.desktopCodes.delete(body.code);
    const digest = crypto.createHash("sha256").update(String(body.code_verifier ?? "")).digest("base64url");
    if (digest !== entry.challenge) return refuse(400, "invalid_verifier", "The code verifier does not match");
    return signedIn(state.users.get(entry.userId));
  });
}
