// The accounts signed in on this computer: several per sync server, one active. Tokens live in
// the operating system's credential store through the host; the list of accounts in local
// storage. Signing out keeps the old token aside until the server has revoked it.
import * as commands from "../native/commands";
import { openUrl } from "../native/shellHelpers";
import {
  exchangeDesktopCode,
  getSession,
  signIn,
  signOut,
  signUp,
  type ServerSession,
  type ServerUser,
} from "./endpoints";
import { ServerClient, isDefinitiveRefusal, isNetworkError, normaliseServerUrl, serverAddress } from "./serverClient";
import { keychainEntryUnreadable, withKeychainSentence } from "./keychainText";

type AccountStatus = "expired" | "signed-in" | "unreachable";

export interface Account {
  serverUrl: string;
  userId: string;
  email: string;
  name: string;
  client: ServerClient;
  key: string;
  session: ServerSession | null;
  status: AccountStatus;
  organisations: unknown[];
}

interface IndexEntry {
  server: string;
  userId: string;
  email: string;
  name: string;
  orgs?: unknown[];
}
interface AccountIndex {
  version: 1;
  accounts: IndexEntry[];
  active: Record<string, string>;
}

/** The host's credential store, as the manager uses it. */
export interface SecretStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

/** The host's half of a browser sign-in and the server address setting. */
export interface SignInHost {
  listen(): Promise<{ port: number; state: string }>;
  awaitCode(provider: string): Promise<string>;
  openBrowser(url: string): Promise<void>;
  getServerUrl(): Promise<string | null>;
  setServerUrl(url: string): Promise<void>;
}

const INDEX_KEY = "context.accounts";
const PENDING_KEY = "context.pendingRevocations";
const NOT_HELD = "That account is not signed in on this computer.";
const OTHER_USER = "The server answered for a different account. Please sign in again.";

/** "<server>|<userId>". */
export const accountKey = (server: string, userId: string): string => `${normaliseServerUrl(server)}|${userId}`;
const sessionKey = (key: string) => `session-v3:${key}`;
const revokeKey = (id: string) => `revoke-v1:${id}`;
const sameEmail = (a: string | null | undefined, b: string | null | undefined): boolean => {
  const x = (a ?? "").trim().toLowerCase();
  const y = (b ?? "").trim().toLowerCase();
  return x !== "" && x === y;
};
const orgRecord = (o: unknown) => {
  const r = (typeof o === "object" && o !== null ? o : {}) as Record<string, unknown>;
  const pick = (k: string) => (r[k] === undefined ? null : r[k]);
  return {
    id: pick("id"),
    name: pick("name"),
    colour: pick("colour"),
    role: pick("role"),
    joinedAt: pick("joinedAt"),
    position: pick("position"),
    accent: pick("accent"),
    personal: pick("personal"),
  };
};

/** Local storage, or an in-memory map where it is unavailable or refuses. */
function safeStorage(storage: Storage | undefined): Pick<Storage, "getItem" | "setItem" | "removeItem"> {
  const memory = new Map<string, string>();
  return {
    getItem: (k) => {
      try {
        if (storage) return storage.getItem(k);
      } catch {
        // fall through to memory
      }
      return memory.get(k) ?? null;
    },
    setItem: (k, v) => {
      try {
        if (storage) return storage.setItem(k, v);
      } catch {
        // fall through to memory
      }
      memory.set(k, v);
    },
    removeItem: (k) => {
      try {
        if (storage) return storage.removeItem(k);
      } catch {
        // fall through to memory
      }
      memory.delete(k);
    },
  };
}

const hostSecrets: SecretStore = {
  get: (k) => withKeychainSentence(() => commands.keychainGet(k)),
  set: (k, v) => withKeychainSentence(() => commands.keychainSet(k, v)),
  delete: (k) => withKeychainSentence(() => commands.keychainDelete(k)),
};

const nativeSignIn: SignInHost = {
  listen: async () => (await commands.googleOauthListen()) as unknown as { port: number; state: string },
  awaitCode: async (provider) => (await commands.googleOauthAwait(provider)) as unknown as string,
  openBrowser: (url) => openUrl(url),
  getServerUrl: () => commands.getServerUrl(),
  setServerUrl: (url) => commands.setServerUrl(url),
};

const base64url = (bytes: Uint8Array): string =>
  btoa(String.fromCharCode(...bytes))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");

/** A PKCE pair: a 32-byte verifier and its S256 challenge, both URL-safe Base64 without padding. */
async function pkcePair(): Promise<{ verifier: string; challenge: string }> {
  const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return { verifier, challenge: base64url(new Uint8Array(digest)) };
}

const stamp = () =>
  Date.now().toString(36) + Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join("");

/** Keeps the accounts of one page. */
export class AccountManager {
  private serverUrl: string;
  private readonly makeClient: (baseUrl: string, token?: string | null) => ServerClient;
  private readonly storage: ReturnType<typeof safeStorage>;
  private readonly secrets: SecretStore;
  private readonly host: SignInHost;
  private held: Account[] = [];
  private activeAccountKey: string | null = null;
  private revoking: Promise<void> = Promise.resolve();
  private anonymous: ServerClient;
  private carried: string | null = null;

  constructor(
    options: {
      serverUrl?: string;
      makeClient?: (baseUrl: string, token?: string | null) => ServerClient;
      storage?: Storage;
      secrets?: SecretStore;
      host?: SignInHost;
    } = {},
  ) {
    this.serverUrl = serverAddress(options.serverUrl);
    this.makeClient = options.makeClient ?? ((baseUrl, token) => new ServerClient({ baseUrl, token }));
    this.storage = safeStorage(options.storage ?? (typeof localStorage === "undefined" ? undefined : localStorage));
    this.secrets = options.secrets ?? hostSecrets;
    this.host = options.host ?? nativeSignIn;
    this.anonymous = this.makeClient(this.serverUrl);
  }

  // ---- reading ----

  /** The active account's client, else the anonymous one. */
  get api(): ServerClient {
    return this.activeAccount()?.client ?? this.anonymous;
  }
  getServerUrl(): string {
    return this.serverUrl;
  }
  accounts(): Account[] {
    return [...this.held];
  }
  storedAccounts(): { server: string; userId: string }[] {
    return this.readIndex().accounts.map(({ server, userId }) => ({ server, userId }));
  }
  account(key: string): Account | undefined {
    return this.held.find((a) => a.key === key);
  }
  accountWithEmail(email: string): Account | undefined {
    return this.held.find((a) => sameEmail(a.email, email));
  }
  activeAccount(): Account | undefined {
    return this.activeAccountKey === null ? undefined : this.account(this.activeAccountKey);
  }
  activeKey(): string | null {
    return this.activeAccountKey;
  }
  carriedOver(): string | null {
    return this.carried;
  }

  /** Makes an account active and records it as its server's active user. */
  activate(key: string): void {
    const account = this.account(key);
    if (!account) throw new Error(NOT_HELD);
    this.activeAccountKey = key;
    const index = this.readIndex();
    index.active[account.serverUrl] = account.userId;
    this.writeIndex(index);
  }

  // ---- start ----

  /** Loads the server address and every account of it; answers the active account's session. */
  async init(): Promise<ServerSession | null> {
    try {
      this.serverUrl = serverAddress(await this.host.getServerUrl());
    } catch {
      // A failing read keeps the current address.
    }
    this.anonymous = this.makeClient(this.serverUrl);
    this.held = [];
    this.activeAccountKey = null;
    await this.carryOver();
    const index = this.readIndex();
    for (const entry of index.accounts.filter((e) => e.server === this.serverUrl)) {
      const account = this.newAccount(entry.userId, entry.email, entry.name);
      account.organisations = entry.orgs ?? [];
      this.held.push(account);
      await this.restore(account);
    }
    const activeUser = index.active[this.serverUrl];
    const byUser = this.held.find((a) => a.userId === activeUser);
    const chosen =
      (byUser && byUser.status !== "expired" ? byUser : undefined) ??
      this.held.find((a) => a.status === "signed-in") ??
      byUser ??
      this.held[0];
    this.activeAccountKey = chosen?.key ?? null;
    void this.revokePending();
    return this.activeAccount()?.session ?? null;
  }

  /** Stores the address (the default when empty) and starts again. */
  async setServerUrl(address: string): Promise<ServerSession | null> {
    await this.host.setServerUrl(serverAddress(address));
    return this.init();
  }

  // ---- sign-in ----

  async signIn(body: { email: string; password: string }): Promise<ServerUser> {
    const answer = await signIn(this.makeClient(this.serverUrl), body);
    if (answer.token) this.activate((await this.adopt(answer.user, answer.token)).account.key);
    return answer.user;
  }

  async signUp(body: { name: string; email: string; password: string }): Promise<ServerUser> {
    const answer = await signUp(this.makeClient(this.serverUrl), body);
    if (answer.token) this.activate((await this.adopt(answer.user, answer.token)).account.key);
    return answer.user;
  }

  /** Browser sign-in through the host's loopback listener and a PKCE code exchange. */
  async signInWithProvider(
    provider: "google" | "microsoft",
    options: { loginHint?: string } = {},
  ): Promise<{ account: Account; already: boolean; user: ServerUser }> {
    const { port, state } = await this.host.listen();
    const redirect = `http://127.0.0.1:${port}/cb?state=${encodeURIComponent(state)}`;
    const { verifier, challenge } = await pkcePair();
    const query = new URLSearchParams({
      provider,
      redirect,
      code_challenge: challenge,
      code_challenge_method: "S256",
    });
    if (options.loginHint) query.set("login_hint", options.loginHint);
    const url = `${this.serverUrl}/api/desktop-auth/start?${query.toString()}`;
    try {
      await this.host.openBrowser(url);
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : "failed to open the browser";
      throw Object.assign(new Error(message), { browserNotOpened: true, url });
    }
    const code = await this.host.awaitCode(provider);
    const answer = await exchangeDesktopCode(this.makeClient(this.serverUrl), code, verifier);
    return this.adopt(answer.user, answer.token);
  }

  async signInWithGoogle(): Promise<ServerUser> {
    return (await this.signInWithProvider("google")).user;
  }

  /** Files a sign-in's token under its account. */
  private async adopt(
    user: ServerUser,
    token: string,
  ): Promise<{ account: Account; already: boolean; user: ServerUser }> {
    const key = accountKey(this.serverUrl, user.id);
    const existing = this.account(key);
    const already = existing?.status === "signed-in";
    const probe = this.makeClient(this.serverUrl, token);
    const session = await getSession(probe).catch(() => null);
    if (session && session.user.id !== user.id) {
      probe.setToken(null);
      console.warn(`[auth] a sign-in for ${key} answered for another user; nothing filed`);
      throw new Error(OTHER_USER);
    }
    // A token stored for this account before (its read failed at the start, or another sign-in
    // filed it) is kept to be revoked rather than left valid on the server; a failing read fails
    // the sign-in before anything is replaced.
    const stored = await this.secrets.get(sessionKey(key)).catch((error: unknown) => {
      if (keychainEntryUnreadable(error)) return null;
      throw error;
    });
    const keptOld = stored && stored !== token ? await this.keepToRevoke(key, stored) : false;
    await this.secrets.set(sessionKey(key), token);
    if (keptOld) void this.revokePending();
    let account = existing;
    if (account) account.client.setToken(token);
    else {
      account = this.newAccount(user.id, user.email, user.name ?? "");
      account.client.setToken(token);
      this.held.push(account);
    }
    account.session = session;
    account.status = session ? "signed-in" : "unreachable";
    if (session) {
      if (session.user.email) account.email = session.user.email;
      account.name = session.user.name ?? account.name;
      void this.revokePending();
    }
    this.upsertIndex(account);
    if (this.activeAccountKey === null) this.activate(account.key);
    return { account, already, user };
  }

  // ---- sessions ----

  async currentSession(): Promise<ServerSession | null> {
    const account = this.activeAccount();
    return account ? this.readSession(account) : null;
  }

  async sessionOf(key: string): Promise<ServerSession | null> {
    const account = this.account(key);
    return account ? this.readSession(account) : null;
  }

  async revalidateSession(key: string | null = this.activeAccountKey): Promise<"valid" | "gone" | "unreachable"> {
    const account = key === null ? undefined : this.account(key);
    if (!account) return "gone";
    let session: ServerSession | null;
    try {
      session = await getSession(account.client);
    } catch {
      return "unreachable";
    }
    if (session && session.user.id === account.userId) {
      account.session = session;
      account.status = "signed-in";
      void this.revokePending();
      return "valid";
    }
    if (session) this.misfiled(account);
    await this.expire(account);
    void this.revokePending();
    return "gone";
  }

  private async readSession(account: Account): Promise<ServerSession | null> {
    const session = await getSession(account.client);
    if (session && session.user.id !== account.userId) {
      this.misfiled(account);
      await this.expire(account);
      return null;
    }
    account.session = session;
    if (session) account.status = "signed-in";
    return session;
  }

  private misfiled(account: Account): void {
    console.warn(`[auth] the session held for ${account.key} answers for another user; dropped for this account`);
  }

  private async expire(account: Account): Promise<void> {
    account.client.setToken(null);
    account.session = null;
    account.status = "expired";
    await this.secrets.delete(sessionKey(account.key)).catch(() => undefined);
  }

  // ---- sign-out and revocations ----

  async signOut(): Promise<void> {
    if (this.activeAccountKey !== null) await this.signOutAccount(this.activeAccountKey);
  }

  async signOutAccount(key: string): Promise<void> {
    const account = this.account(key);
    if (!account) return;
    const token = account.client.getToken();
    const kept = token ? await this.keepToRevoke(key, token) : false;
    account.client.setToken(null);
    account.session = null;
    await this.secrets.delete(sessionKey(key)).catch(() => undefined);
    this.held = this.held.filter((a) => a !== account);
    if (this.activeAccountKey === key) this.activeAccountKey = null;
    const index = this.readIndex();
    index.accounts = index.accounts.filter((e) => accountKey(e.server, e.userId) !== key);
    if (index.active[account.serverUrl] === account.userId) delete index.active[account.serverUrl];
    this.writeIndex(index);
    if (kept) void this.revokePending();
    else if (token) await signOut(this.makeClient(account.serverUrl, token)).catch(() => undefined);
  }

  /** Keeps a token of the account as "revoke-v1:<id>" and adds the id to the pending list; false when it could not. */
  private async keepToRevoke(key: string, token: string): Promise<boolean> {
    const id = `${key}#${stamp()}`;
    try {
      await this.secrets.set(revokeKey(id), token);
    } catch {
      return false;
    }
    this.writePending([...this.readPending(), id]);
    return true;
  }

  /** Signs out, on their servers, every token kept for revocation; runs one at a time. */
  revokePending(): Promise<void> {
    const run = this.revoking.then(() => this.revokeOnce());
    this.revoking = run.catch(() => undefined);
    return run;
  }

  private async revokeOnce(): Promise<void> {
    const done: string[] = [];
    for (const id of this.readPending()) {
      const server = id.includes("|") ? id.slice(0, id.lastIndexOf("|")) : "";
      let token: string | null;
      try {
        token = await this.secrets.get(revokeKey(id));
      } catch {
        continue;
      }
      let finished = !token || !server;
      if (!finished) {
        try {
          await signOut(this.makeClient(server, token));
          finished = true;
        } catch (error) {
          finished = isDefinitiveRefusal(error);
        }
      }
      if (!finished) continue;
      try {
        await this.secrets.delete(revokeKey(id));
        done.push(id);
      } catch {
        // stays pending
      }
    }
    if (done.length) this.writePending(this.readPending().filter((id) => !done.includes(id)));
  }

  /** Replaces an account's workspaces and rewrites its index entry's `orgs`. */
  rememberOrganisations(key: string, organisations: unknown[]): void {
    const account = this.account(key);
    if (!account) return;
    account.organisations = [...organisations];
    const index = this.readIndex();
    const entry = index.accounts.find((e) => accountKey(e.server, e.userId) === key);
    if (entry) {
      entry.orgs = organisations.map(orgRecord);
      this.writeIndex(index);
    }
  }

  // ---- internals ----

  private newAccount(userId: string, email: string, name: string): Account {
    return {
      serverUrl: this.serverUrl,
      userId,
      email,
      name,
      client: this.makeClient(this.serverUrl),
      key: accountKey(this.serverUrl, userId),
      session: null,
      status: "expired",
      organisations: [],
    };
  }

  private async restore(account: Account): Promise<void> {
    // A failing read is no sign of a sign-out: it fails the start, which is tried again, so the
    // account is not shown signed out and its stored token is neither dropped nor replaced. An
    // entry that can never be read counts as none, so it holds back neither the other accounts
    // nor the sign-in that replaces it.
    let token: string | null;
    try {
      token = await this.secrets.get(sessionKey(account.key));
    } catch (error) {
      if (!keychainEntryUnreadable(error)) throw error;
      token = null;
    }
    if (!token) {
      account.status = "expired";
      return;
    }
    account.client.setToken(token);
    let session: ServerSession | null;
    try {
      session = await getSession(account.client);
    } catch {
      account.status = "unreachable";
      return;
    }
    if (!session || session.user.id !== account.userId) {
      if (session) this.misfiled(account);
      await this.expire(account);
      return;
    }
    account.session = session;
    account.status = "signed-in";
    if (session.user.email) account.email = session.user.email;
    account.name = session.user.name ?? account.name;
  }

  private async carryOver(): Promise<void> {
    this.carried = null;
    const oldKey = `session-v2:${this.serverUrl}`;
    const token = await this.secrets.get(oldKey).catch(() => null);
    if (!token) return;
    let session: ServerSession | null;
    try {
      session = await getSession(this.makeClient(this.serverUrl, token));
    } catch {
      return;
    }
    if (!session) {
      await this.secrets.delete(oldKey).catch(() => undefined);
      return;
    }
    const key = accountKey(this.serverUrl, session.user.id);
    try {
      await this.secrets.set(sessionKey(key), token);
      if ((await this.secrets.get(sessionKey(key))) !== token) return;
    } catch {
      return;
    }
    const index = this.readIndex();
    if (!index.accounts.some((e) => e.server === this.serverUrl && e.userId === session.user.id)) {
      index.accounts.push({
        server: this.serverUrl,
        userId: session.user.id,
        email: session.user.email,
        name: session.user.name ?? "",
      });
    }
    index.active[this.serverUrl] ??= session.user.id;
    this.writeIndex(index);
    await this.secrets.delete(oldKey).catch(() => undefined);
    this.carried = session.user.id;
  }

  private upsertIndex(account: Account): void {
    const index = this.readIndex();
    const entry = index.accounts.find((e) => e.server === account.serverUrl && e.userId === account.userId);
    if (entry) {
      entry.email = account.email;
      entry.name = account.name;
    } else {
      index.accounts.push({
        server: account.serverUrl,
        userId: account.userId,
        email: account.email,
        name: account.name,
      });
    }
    this.writeIndex(index);
  }

  private readIndex(): AccountIndex {
    const empty: AccountIndex = { version: 1, accounts: [], active: {} };
    try {
      const raw = JSON.parse(this.storage.getItem(INDEX_KEY) ?? "null") as Partial<AccountIndex> | null;
      if (!raw || typeof raw !== "object") return empty;
      const accounts = (Array.isArray(raw.accounts) ? raw.accounts : []).filter(
        (e): e is IndexEntry =>
          typeof e === "object" &&
          e !== null &&
          typeof e.server === "string" &&
          typeof e.userId === "string" &&
          typeof e.email === "string",
      );
      const active = typeof raw.active === "object" && raw.active !== null ? { ...raw.active } : {};
      return { version: 1, accounts: accounts.map((e) => ({ ...e, name: e.name ?? "" })), active };
    } catch {
      return empty;
    }
  }

  private writeIndex(index: AccountIndex): void {
    this.storage.setItem(INDEX_KEY, JSON.stringify(index));
  }

  private readPending(): string[] {
    try {
      const raw = JSON.parse(this.storage.getItem(PENDING_KEY) ?? "[]") as unknown;
      return Array.isArray(raw) ? raw.filter((x): x is string => typeof x === "string") : [];
    } catch {
      return [];
    }
  }

  private writePending(ids: string[]): void {
    if (ids.length === 0) this.storage.removeItem(PENDING_KEY);
    else this.storage.setItem(PENDING_KEY, JSON.stringify(ids));
  }
}

// ---- failed browser sign-ins ----

export type SignInTrouble =
  | { kind: "browser-not-opened"; url: string }
  | { kind: "offline" }
  | { kind: "wrong-account"; signedInAs: string; invitedAs: string }
  | { kind: "no-workspace"; address: string }
  | { kind: "admin-consent"; googleAllowed: boolean }
  | { kind: "cancelled" }
  | { kind: "address-unconfirmed" }
  | { kind: "invitation-expired"; inviterName: string | undefined }
  | { kind: "failed" };

/** What a failed browser sign-in means for the person; first match wins. */
export function classifySignInFailure(
  error: unknown,
  context: { signedInAs?: string; invitedAs?: string; googleAllowed?: boolean; inviterName?: string } = {},
): SignInTrouble | undefined {
  if (error === undefined || error === null) return undefined;
  const e = error as { browserNotOpened?: boolean; url?: string; message?: string };
  if (e.browserNotOpened) return { kind: "browser-not-opened", url: e.url ?? "" };
  if (isNetworkError(error)) return { kind: "offline" };
  const message = String(e.message ?? error);
  const lower = message.toLowerCase();
  const noWorkspace = { kind: "no-workspace" as const, address: context.invitedAs ?? "" };
  if (lower.includes("not the recipient of the invitation")) {
    return context.signedInAs && context.invitedAs
      ? { kind: "wrong-account", signedInAs: context.signedInAs, invitedAs: context.invitedAs }
      : noWorkspace;
  }
  const code =
    /sign-in failed:\s*(admin_consent_required|not_invited|access_denied|no_session|address_unconfirmed)/i.exec(
      message,
    )?.[1];
  switch (code?.toLowerCase()) {
    case "admin_consent_required":
      return { kind: "admin-consent", googleAllowed: context.googleAllowed ?? false };
    case "not_invited":
      return noWorkspace;
    case "access_denied":
    case "no_session":
      return { kind: "cancelled" };
    case "address_unconfirmed":
      return { kind: "address-unconfirmed" };
  }
  if (lower.includes("sign-in timed out") || lower.includes("timed out waiting for sign-in"))
    return { kind: "cancelled" };
  if (lower.includes("invitation not found") || /invitation.*expired|expired.*invitation/.test(lower)) {
    return { kind: "invitation-expired", inviterName: context.inviterName };
  }
  return { kind: "failed" };
}

const PUBLISHER_DOMAIN = "tavlen.app";

/** The text an administrator gets for approving the app in Microsoft 365. */
export function adminConsentRequest(): string {
  return [
    "Please approve Tavlen for our company's Microsoft 365.",
    "",
    `Tavlen (publisher: ${PUBLISHER_DOMAIN}) lets people sign in with their work account. It asks Microsoft for these permissions, on behalf of the person signing in, and nothing else:`,
    "  openid: sign the person in",
    "  profile: read their name",
    "  email: read their email address",
    "  offline_access: keep them signed in without asking every time",
    "  User.Read: read their basic profile (name, email address, photo)",
    "",
    "It does not ask to read anyone's mail, files or calendar.",
    "",
    "In the Microsoft Entra admin centre this is an enterprise application: grant admin consent for Tavlen, or allow users to consent to it.",
  ].join("\n");
}

// ---- the session probe ----

type Probe = "valid" | "gone" | "unreachable";

/** Decides, without hammering the server, whether a rejected session is really gone. */
export class SessionProbe<A> {
  private concluded = false;
  private inFlight: Promise<void> | null = null;
  private lastAt: number | null = null;
  private generation = 0;

  constructor(
    private readonly options: {
      subject: () => A | undefined;
      probe: (account: A) => Promise<Probe>;
      onSessionGone: (account: A) => void;
      cooldownMs?: number;
      now?: () => number;
    },
  ) {}

  private now(): number {
    return (this.options.now ?? Date.now)();
  }

  /** The server rejected the session: probe it unless one ran within the cool-down. */
  reject(): Promise<void> | undefined {
    if (this.concluded) return undefined;
    if (this.inFlight) return this.inFlight;
    if (this.lastAt !== null && this.now() - this.lastAt < (this.options.cooldownMs ?? 30_000)) return undefined;
    this.lastAt = this.now();
    const account = this.options.subject();
    if (account === undefined) return undefined;
    const generation = this.generation;
    const run = this.options
      .probe(account)
      .catch((): Probe => "unreachable")
      .then((answer) => {
        if (generation !== this.generation) return;
        this.inFlight = null;
        this.lastAt = this.now();
        if (answer === "gone" && !this.concluded) {
          this.concluded = true;
          this.options.onSessionGone(account);
        }
      });
    this.inFlight = run;
    return run;
  }

  sessionGone(): boolean {
    return this.concluded;
  }

  /** Forgets the probe in flight; its answer counts for nothing. */
  abandon(): void {
    this.generation += 1;
    this.inFlight = null;
  }

  /** Abandons, forgets the conclusion and allows an immediate probe. */
  reset(): void {
    this.abandon();
    this.concluded = false;
    this.lastAt = null;
  }
}
