/**
 * Following shared-note links: `openNoteLink` finds the note's workspace and channel (asking to
 * switch accounts when only another stored account has it), switches there, waits until the
 * channel's registry knows the note and opens it. A link that cannot be followed yet (signed out,
 * the channel's folder still to be chosen) is remembered and opened later (`openPendingNoteLink`).
 */
import { parseNoteLink, type NoteLink } from "../rules/appLinks";
import { syncToken } from "../server/endpoints";
import type { AppState } from "./appStateTypes";
import { dismissNotice, notify } from "../bridge/notices";
import { errorText, type ServerScope } from "./serverScope";
import type { Account, AccountManager } from "./syncParts";

export interface NoteLinkActions {
  openNoteLink(url: string): Promise<void>;
  answerNoteLinkAsk(): Promise<void>;
  dismissNoteLinkAsk(): void;
  /** Opens the remembered link, when there is one (only one of `orgId` when given). */
  openPendingNoteLink(orgId?: string): Promise<void>;
}

/** The question whether to switch to another account that has the note's workspace. */
export interface NoteLinkAsk {
  url: string;
  key: string;
  email: string;
  signedIn: boolean;
}

/** The actions of other groups a link follows, looked up on the store when they are called. */
export interface LinkNeeds {
  refreshVault?(options?: Record<string, unknown>): Promise<void>;
  setActiveOrganization?(orgId: string, options: { vaultId: string }): Promise<void>;
  switchAccount(key: string, options: { land: boolean }): Promise<void>;
  setAuthPrompt?(prompt: AppState["authPrompt"]): void;
  openNoteByPath?(path: string): Promise<void>;
}

/** How long a link waits (ms): before the syncing notice, between looks, and before giving up. */
export interface LinkWaits {
  noticeMs: number;
  pollMs: number;
  giveUpMs: number;
  busyGiveUpMs: number;
}
const LINK_WAITS: LinkWaits = { noticeMs: 1_000, pollMs: 300, giveUpMs: 20_000, busyGiveUpMs: 90_000 };

export interface NoteLinkContext {
  set(partial: Partial<AppState>): void;
  get(): AppState & LinkNeeds;
  scope: ServerScope;
  accounts: AccountManager;
  waits?: LinkWaits;
}

export const SIGN_IN_FOR_NOTE = "Sign in to open this shared note. It will open right after you sign in";
export const NO_ACCESS = "That note is in a channel you don't have access to";
const OTHER_ACCOUNT = "Sign in with another account";
export const UNREACHABLE_NOTE =
  "Couldn't reach the server to fetch that note. Check your connection and open the link again";
export const NOTE_NOT_OPENED = "Couldn't open that note. You may not have access to it";
export const folderFirst = (channel: string) =>
  `Choose a folder for “${channel}”. The shared note will open once it's set`;
export const syncingFor = (channel: string) => `Opening shared note: syncing “${channel}”…`;

const BUSY_PHASES = new Set(["registering", "uploading", "downloading"]);
const OFFLINE_STATES = new Set(["offline", "connecting", "error"]);
const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
const holds = (account: Account, orgId: string) =>
  account.organisations.some((o) => (o as { id?: unknown } | null)?.id === orgId);

export function noteLinkActions(ctx: NoteLinkContext): NoteLinkActions {
  const { set, get, scope, accounts } = ctx;
  const waits = ctx.waits ?? LINK_WAITS;
  let pending: { url: string; link: NoteLink } | null = null;

  const remember = (url: string, link: NoteLink) => void (pending = { url, link });
  const hasWorkspace = (orgId: string) => get().organizations.some((o) => o.id === orgId);

  /** Another stored account with the workspace: the first signed in, else the first expired. */
  function otherAccountWith(orgId: string): Account | undefined {
    const others = accounts.accounts().filter((a) => a.key !== accounts.activeKey() && holds(a, orgId));
    return others.find((a) => a.status === "signed-in") ?? others.find((a) => a.status === "expired");
  }

  /** Asks to switch to another account that has the workspace, else says the note is out of reach. */
  function noAccess(url: string, link: NoteLink): void {
    const other = otherAccountWith(link.orgId);
    if (other !== undefined) {
      const ask: NoteLinkAsk = { url, key: other.key, email: other.email, signedIn: other.status === "signed-in" };
      set({ noteLinkAsk: ask });
      return;
    }
    notify(NO_ACCESS, "error", {
      action: {
        label: OTHER_ACCOUNT,
        run: () => {
          remember(url, link);
          get().setAuthPrompt?.("another-account");
        },
      },
    });
  }

  /** The path the registry maps the document to, or undefined. */
  const pathOf = (docId: string) => {
    for (const [path, id] of get().docIdByPath) if (id === docId) return path;
    return undefined;
  };

  async function waitForNote(docId: string, channel: string): Promise<string | undefined> {
    const started = Date.now();
    let notice: number | null = null;
    try {
      for (;;) {
        const path = pathOf(docId);
        if (path !== undefined) return path;
        const waited = Date.now() - started;
        if (notice === null && waited >= waits.noticeMs) notice = notify(syncingFor(channel), "neutral", { ttl: 0 });
        const state = get();
        const busy = state.switchingVault !== null || BUSY_PHASES.has(state.syncProgress?.phase ?? "");
        if (waited >= (busy ? waits.busyGiveUpMs : waits.giveUpMs)) return undefined;
        await sleep(Math.min(waits.pollMs, Math.max(1, waits.noticeMs - waited)));
      }
    } finally {
      if (notice !== null) dismissNotice(notice);
    }
  }

  async function follow(url: string, link: NoteLink): Promise<void> {
    const state = get();
    if (state.authStatus !== "signed-in") {
      remember(url, link);
      if (state.authStatus === "signed-out") {
        get().setAuthPrompt?.("note-link");
        notify(SIGN_IN_FOR_NOTE, "neutral");
      }
      return;
    }
    if (!hasWorkspace(link.orgId)) await get().refreshVault?.();
    if (!hasWorkspace(link.orgId)) return noAccess(url, link);

    const client = scope.client();
    let vaultId: string;
    try {
      if (client === null) throw new Error("Not signed in");
      vaultId = (await syncToken(client, link.docId)).vaultId;
    } catch {
      return noAccess(url, link);
    }
    const listed = get().vaults.find((v) => v.id === vaultId);
    const channel = listed?.name ?? "the channel";
    const onScreen = scope.channelId();
    const onScreenOrg = get().vaults.find((v) => v.id === onScreen)?.orgId ?? null;
    if (onScreen !== vaultId || onScreenOrg !== link.orgId) {
      await get().setActiveOrganization?.(link.orgId, { vaultId });
      const prompt = get().pendingVaultFolder as { vaultId?: unknown } | null;
      if (prompt?.vaultId === vaultId) {
        remember(url, link);
        notify(folderFirst(channel), "neutral");
        return;
      }
    }
    const path = await waitForNote(link.docId, channel);
    if (path !== undefined) return get().openNoteByPath?.(path);
    const offline = get().syncEnabled && OFFLINE_STATES.has(get().syncStatus);
    notify(offline ? UNREACHABLE_NOTE : NOTE_NOT_OPENED, "error");
  }

  return {
    async openNoteLink(url) {
      const link = parseNoteLink(url);
      if (link !== null) await follow(url, link);
    },

    async answerNoteLinkAsk() {
      const ask = get().noteLinkAsk as NoteLinkAsk | null;
      if (ask === null) return;
      set({ noteLinkAsk: null });
      const link = parseNoteLink(ask.url);
      if (link === null) return;
      try {
        await get().switchAccount(ask.key, { land: false });
        if (!ask.signedIn || accounts.activeAccount()?.status !== "signed-in") return remember(ask.url, link);
        await follow(ask.url, link);
      } catch (error) {
        notify(`Couldn't open that note: ${errorText(error)}`, "error");
      }
    },

    dismissNoteLinkAsk() {
      set({ noteLinkAsk: null });
    },

    async openPendingNoteLink(orgId) {
      if (pending === null || (orgId !== undefined && pending.link.orgId !== orgId)) return;
      const { url, link } = pending;
      pending = null;
      await follow(url, link);
    },
  };
}
