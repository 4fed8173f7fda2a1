/**
 * The store's start-up and sign-in actions: `initAuth` wires the screen sync manager into the store
 * and starts the account manager; the sign-in actions keep `authStatus` and the session. Every
 * sign-in, sign-out and connection check counts a generation; a step that finds the generation
 * changed after an await drops its answer.
 */
import { stampServerMaps } from "../sync/storageKeys";
import { clearLastVault } from "../native/commands";
import { keptHere } from "./keptHere";
import type { AppState, AuthPrompt } from "./appStateTypes";
import { channelReset, flowReset, workspaceReset } from "./appState";
import { bootMark } from "../sync/bootMarks";
import { forgetAccountRecords } from "./knownChannels";
import type { ChannelActions } from "./channelActionTypes";
import type { OpeningActions } from "./openWorkspace";
import { readActivityStatus } from "./preferences";
import { reloadTreeAndTitles } from "./treeReload";
import { notify } from "../bridge/notices";
import type { AccountManager, Fleet, ScreenSync } from "./syncParts";

export interface AuthActions {
  initAuth(): Promise<void>;
  landAfterAuth(): Promise<void>;
  signIn(email: string, password: string): Promise<void>;
  signOut(): Promise<void>;
  handleSessionExpired(key: string | null): void;
  /**
   * Signed in, a connection to the server was lost: asks the server for the session again. Out of
   * reach, the status becomes offline (the session, the channel on screen and its sync stay, and
   * the online watch takes over); a session the server no longer holds ends as an expired one.
   * One check at a time; asking during one joins it.
   */
  serverLost(): Promise<void>;
  checkConnection(): Promise<AppState["authStatus"]>;
  /**
   * Raises or closes the sign-in prompt. `target` is the channel to open once the sign-in
   * succeeds; closing the prompt forgets it and the sign-in hint.
   */
  setAuthPrompt(prompt: AuthPrompt, target?: { orgId: string; vaultId: string }): void;
  /**
   * Puts another account held here on screen: the channel on screen is closed and the account
   * activated; signed in, it lands on `orgId` (else its active workspace, else its first) unless
   * `land` is false. The active account only opens `orgId`; an unknown key changes nothing.
   */
  switchAccount(key: string, options?: { orgId?: string | null; land?: boolean }): Promise<void>;
}

export interface AuthContext {
  set(partial: Partial<AppState> | ((state: AppState) => Partial<AppState>)): void;
  get(): AppState & ChannelActions & AuthActions & OpeningActions;
  accounts: AccountManager;
  screenSync: ScreenSync;
  fleet: Fleet;
  /** Turns sync of the channel on screen off; a start still under way is dropped. */
  disableSync(): void;
  /** Counts a generation; answers the new one. */
  bump(): number;
  generation(): number;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function authActions(ctx: AuthContext): AuthActions {
  const { set, get, accounts, screenSync, fleet } = ctx;

  /** Opens a shared-note link remembered until sign-in. */
  const pendingLink = () =>
    (get() as { openPendingNoteLink?: () => Promise<void> }).openPendingNoteLink?.() ?? Promise.resolve();
  /** Takes up an invitation remembered until sign-in; answers whether there was one (it replaces the landing). */
  const pendingInvitation = async () =>
    (await (get() as { takeUpPendingInvitation?: () => Promise<boolean> }).takeUpPendingInvitation?.()) === true;

  function publishAccounts(): void {
    set({ accounts: accounts.accounts(), activeAccountKey: accounts.activeKey() });
  }

  /**
   * Without a session: keep only a channel kept here or one whose account is stored but unreachable.
   * A channel whose checks failed stays: closing it would also forget the note on screen.
   */
  async function withoutSession(status: "signed-out" | "offline"): Promise<void> {
    const generation = ctx.generation();
    const vault = get().vault;
    if (vault !== null) {
      const keep = status === "offline" || (await keptHere(vault.path)) !== false;
      if (ctx.generation() !== generation) return;
      if (!keep && get().vault === vault) {
        screenSync.disable();
        get().setVault(null);
      }
    }
    set({ authStatus: status, session: null, ...flowReset() });
  }

  function wireScreenSync(): void {
    screenSync.listen({
      status: (status) => get().setSyncStatus(status),
      sessionRejected: (key) => get().handleSessionExpired(key),
      pending: (pending) => get().setSyncPending(pending),
      flushed: () => get().markSynced(),
      registryChanged: () => reloadTreeAndTitles(get()),
      linksChanged: () =>
        void get()
          .refreshBacklinks({ held: true })
          .catch((e) => console.warn("[backlinks] reload failed", e)),
      notePathChanged: (from, to) => get().followNoteRename(from, to),
      noteRemoved: (path, reason, trashedTo) => {
        const open = get().openNote;
        get().pruneTabs([path]);
        if (open !== null && (open.path === path || open.path.startsWith(`${path}/`))) {
          get().closeNote();
          set({ noteRemovedByTeammate: { reason, trashedTo } });
        }
      },
      // The open note's own tab is left to the pane, which tells that its file was deleted.
      noteDeletedOnDisk: (path) => {
        if (get().openNote?.path !== path) get().pruneTabs([path]);
      },
      progress: (progress) => get().setSyncProgress(progress),
      docState: (changes) => get().patchDocSyncState(changes),
      registryMap: (change) => get().patchDocIds(change),
      noteMeta: (edited, added) => get().setNoteLastEdited(edited, added),
      colours: (colours) => get().applyVaultColors(colours),
      accessChanged: () => set({ accessChanges: get().accessChanges + 1 }),
      vaultPresence: (presence) => set({ vaultPresence: presence }),
      // A teammate's arrival, as the server names them; a name it left out reads as a new teammate.
      memberJoined: (name) =>
        (get() as { celebrateMemberJoined?: (name: string | null) => void }).celebrateMemberJoined?.(
          typeof name === "string" ? name : null,
        ),
      voice: (speakers) => set({ voiceSpeakers: speakers }),
    });
  }

  /** After a sign-in: the account's workspaces and channels, the roster and invitations behind them. */
  async function listing(): Promise<void> {
    try {
      await (get() as { refreshVault?: (o: Record<string, unknown>) => Promise<void> }).refreshVault?.({
        rosterInBackground: true,
      });
    } catch (error) {
      console.warn("[vault] vault list refresh failed", error);
    }
  }

  let losing: Promise<void> | null = null;

  // While the accounts could not be read, the retry below owns the start: a connection check then
  // has no account to ask and must not take that for a sign-out.
  let unreadAt: number | null = null;

  /**
   * Starts the account manager and settles the status from its session. Accounts that cannot be
   * read say nothing about being signed out: the channel on screen stays, the status is offline,
   * the failure is told once and the start is tried again (5 s, doubling to 5 minutes) until it
   * works or another sign-in step takes over.
   */
  async function startAccounts(generation: number, attempt: number): Promise<void> {
    if (ctx.generation() !== generation) return;
    let session: Awaited<ReturnType<AccountManager["init"]>>;
    try {
      session = await accounts.init();
    } catch (error) {
      if (ctx.generation() !== generation) return;
      unreadAt = generation;
      console.warn("[auth] the accounts on this computer could not be read; trying again", error);
      set({ authError: messageOf(error) });
      if (attempt === 0) {
        notify(`Couldn't read the accounts on this computer (${messageOf(error)}). Trying again.`, "error");
        await withoutSession("offline");
      }
      const wait = Math.min(300_000, 5_000 * 2 ** attempt);
      setTimeout(() => void startAccounts(generation, attempt + 1), wait);
      return;
    }
    bootMark("auth-resolved");
    if (ctx.generation() !== generation) return;
    unreadAt = null;
    try {
      set({ serverUrl: accounts.getServerUrl(), ...(attempt > 0 ? { authError: null } : {}) });
      if (accounts.getServerUrl() !== "") stampServerMaps(accounts.getServerUrl());
      publishAccounts();
      if (session !== null) {
        set({ authStatus: "signed-in", session, authError: null });
        await listing();
        if (ctx.generation() !== generation) return;
        if (!(await pendingInvitation())) await get().landAfterAuth();
        await pendingLink();
        return;
      }
      const active = accounts.activeAccount();
      await withoutSession(active?.status === "unreachable" ? "offline" : "signed-out");
    } catch (error) {
      set({ authError: messageOf(error) });
      await withoutSession("signed-out");
    }
  }

  return {
    async initAuth() {
      wireScreenSync();
      await startAccounts(ctx.bump(), 0);
    },

    async landAfterAuth() {
      // The channel asked for before the sign-in comes first, when the account has its workspace.
      const target = get().signInTarget;
      if (target !== null) {
        set({ signInTarget: null });
        if (get().organizations.some((o) => o.id === target.orgId))
          return get().setActiveOrganization(target.orgId, { vaultId: target.vaultId });
      }
      // The open folder's workspace: when it is the active one, sync turns on for it.
      const vault = get().vault;
      const session = get().session;
      if (vault === null || session === null) return;
      set({ landingVault: true });
      try {
        const account = accounts.activeAccount();
        const generation = ctx.generation();
        // Primed from what this computer holds, the channel syncs from then on: the note opening
        // as it primes opens once, with its live session (told only at the end of the start, the
        // pane opened it a second time, in a new editor). A note its pane showed before the sync
        // primed keeps its editor of its own until the start ends, as before.
        const onPrimed = () => {
          if (get().vault !== vault || ctx.generation() !== generation) return;
          const { openNote, openingNotePath } = get();
          if (openNote === null || openingNotePath === openNote.path) set({ syncEnabled: true });
        };
        const answer = await screenSync.enable(session, vault, { onPrimed }, account);
        if (get().vault === vault) set({ syncEnabled: answer.ok });
      } catch (error) {
        console.warn("[sync] could not turn sync on for the open folder", error);
      } finally {
        set({ landingVault: false });
      }
    },

    async signIn(email, password) {
      const generation = ctx.bump();
      set({ authError: null });
      try {
        await accounts.signIn({ email, password });
        if (ctx.generation() !== generation) return;
        const session = await accounts.currentSession();
        if (ctx.generation() !== generation) return;
        publishAccounts();
        set({ authStatus: session ? "signed-in" : "signed-out", session, authPrompt: null });
        if (session !== null) {
          await listing();
          if (ctx.generation() !== generation) return;
          if (!(await pendingInvitation())) await get().landAfterAuth();
          await get().openWelcomeIfPresent();
          await pendingLink();
        }
      } catch (error) {
        set({ authError: messageOf(error) });
        throw error;
      }
    },

    async signOut() {
      ctx.bump();
      try {
        await screenSync.registry()?.configWritesSettled();
      } catch (error) {
        console.warn("flush before sign-out failed", error);
      }
      ctx.disableSync();
      fleet.stopAll("signed-out");
      const key = accounts.activeKey();
      const user = accounts.activeAccount()?.userId;
      if (user !== undefined) await forgetAccountRecords(get().serverUrl || accounts.getServerUrl(), user);
      if (key !== null) await accounts.signOutAccount(key);
      else await accounts.signOut();
      // Everything shown for the account goes: its channel on screen, workspaces, channels and prompts.
      get().closeNote();
      get().setVault(null);
      set({
        ...channelReset(),
        ...flowReset(),
        ...workspaceReset(),
        authStatus: "signed-out",
        session: null,
        authError: null,
        authPrompt: null,
        signInHint: null,
        signInTarget: null,
      });
      await clearLastVault().catch(() => {});
      publishAccounts();
      const next = accounts.accounts().find((a) => a.status === "signed-in") ?? accounts.accounts()[0];
      if (next !== undefined) await get().switchAccount(next.key);
    },

    handleSessionExpired(key) {
      if (key !== null && key !== accounts.activeKey()) {
        fleet.stopAll("lapsed");
        publishAccounts();
        return;
      }
      if (get().authStatus !== "signed-in") return;
      ctx.bump();
      screenSync.disable();
      fleet.stopAll("lapsed");
      console.warn("[auth] server refused the session — signing out locally");
      set({ authStatus: "signed-out", session: null, syncEnabled: false, ...flowReset() });
    },

    serverLost() {
      if (losing !== null) return losing;
      if (get().authStatus !== "signed-in") return Promise.resolve();
      const generation = ctx.generation();
      const key = accounts.activeKey();
      losing = accounts
        .revalidateSession(key)
        .catch(() => "unreachable" as const)
        .then((answer) => {
          if (ctx.generation() !== generation || get().authStatus !== "signed-in" || accounts.activeKey() !== key)
            return;
          if (answer === "unreachable") {
            console.warn("[auth] the server is out of reach; offline until it answers again");
            set({ authStatus: "offline" });
          } else if (answer === "gone") get().handleSessionExpired(key);
        })
        .finally(() => (losing = null));
      return losing;
    },

    async checkConnection() {
      if (get().authStatus !== "offline" || unreadAt === ctx.generation()) return get().authStatus;
      const generation = ctx.bump();
      const answer = await accounts.revalidateSession();
      if (ctx.generation() !== generation) return get().authStatus;
      if (answer === "unreachable") return "offline";
      if (answer === "gone") {
        await withoutSession("signed-out");
        return "signed-out";
      }
      const session = await accounts.currentSession();
      if (ctx.generation() !== generation) return get().authStatus;
      set({ authStatus: "signed-in", session });
      publishAccounts();
      // A channel whose sync stayed on while the server was out of reach reconnects by itself.
      if (!(get().syncEnabled && screenSync.isEnabled())) await get().landAfterAuth();
      return "signed-in";
    },

    setAuthPrompt(prompt, target) {
      if (prompt === null) {
        if (get().authPrompt !== null) set({ authPrompt: null, signInTarget: null, signInHint: null });
      } else set({ authPrompt: prompt, ...(target ? { signInTarget: target } : {}) });
    },

    async switchAccount(key, options = {}) {
      const account = accounts.accounts().find((a) => a.key === key);
      if (account === undefined) return;
      const orgId = options.orgId ?? null;
      const land = options.land !== false;
      if (key === accounts.activeKey()) {
        if (orgId !== null && land) await get().openOrganisation(orgId);
        return;
      }
      const generation = ctx.bump();
      try {
        await screenSync.registry()?.configWritesSettled();
      } catch (error) {
        console.warn("[accounts] flush before switching account failed", error);
      }
      ctx.disableSync();
      get().closeNote();
      get().setVault(null);
      set({ ...channelReset(), ...flowReset(), ...workspaceReset(), authPrompt: null, signInHint: null });
      await clearLastVault().catch(() => {});
      accounts.activate(key);
      publishAccounts();
      set({ activityStatus: readActivityStatus(key) });
      let session: Awaited<ReturnType<AccountManager["currentSession"]>> = null;
      let unreachable = account.status === "unreachable";
      try {
        session = await accounts.currentSession();
      } catch {
        unreachable = account.status !== "expired";
      }
      if (ctx.generation() !== generation) return;
      publishAccounts();
      if (session === null) {
        if (unreachable) {
          set({ authStatus: "offline", session: null });
          if (orgId !== null && land) await get().openOrganisation(orgId);
        } else set({ authStatus: "signed-out", session: null, signInHint: account.email, authPrompt: "sign-in" });
        return;
      }
      set({ authStatus: "signed-in", session, authError: null });
      await listing();
      if (ctx.generation() !== generation || !land) return;
      const target = orgId ?? session.activeOrganizationId ?? get().organizations[0]?.id ?? null;
      if (target !== null) await get().setActiveOrganization(target);
    },
  };
}
