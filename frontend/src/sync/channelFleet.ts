/**
 * Background sync of every synced channel folder on this computer except the one on screen. A
 * pass plans each bound folder (its identity record, its owner and account) and starts or stops one
 * background session per folder; a failed folder backs off (30 s, doubling to 10 min) and is tried
 * again by the retry timer. Unsent local changes of a stopped session are kept for the next
 * session of the same channel and account, here or on screen. Each folder's state is published to
 * the channel reports.
 */
import type { FleetEntry } from "./channelSyncState";

const FIRST_BACK_OFF_MS = 30_000;
const LAST_BACK_OFF_MS = 600_000;
const SESSION_CHECK_MS = 60_000;

/** Why a folder is paused. */
export type PauseReason = "signed-out" | "lapsed";

/** A folder's published state. */
export type FolderState = Exclude<FleetEntry, { kind: "paused" }> | { kind: "paused"; reason: PauseReason };

/** A note a session had not sent. */
export interface UnsentChange {
  docId: string;
  relPath: string;
}

/** What the fleet needs of a background channel sync session. */
export interface FleetSession {
  start(auth: unknown, options: unknown): Promise<{ ok: boolean; reason?: string }>;
  stop(): Promise<void>;
  unsentLocalChanges(): UnsentChange[];
  requeueLocalChanges(list: UnsentChange[]): void;
  handleLocalFilesChanged(changes: { path: string; kind?: string }[]): void;
  reconnectChannel(): void;
  announcePresence?(): void;
  configWritesSettled(): Promise<unknown>;
}

/** The callbacks a background session calls on the fleet. */
export interface FleetSessionHost {
  onVaultStatus(status: string): void;
  sessionRejected(): void;
  sessionFailed(error: unknown): void;
  activityStatus(): string;
  openNote(): null;
}

/** An account of the current server, as the fleet sees it. */
export interface FleetAccount {
  userId: string;
  status: "lapsed" | "signed-in" | "offline" | "signed-out";
  /** The account's sync handle, when signed in. */
  handle: unknown;
  /** The account's session, when signed in. */
  session: unknown;
  /** Asks whether the session still holds. */
  revalidate(): Promise<"valid" | "gone" | "unreachable">;
  /** The ids of the channels the account may reach; throws when the list cannot be read. */
  listVaults(): Promise<string[]>;
}

/** The channel on screen, which the fleet never runs. */
interface OnScreenChannel {
  key: string | null;
  path: string;
  vaultId: string | null;
  userId: string | null;
}

/** The session a background folder gets: its account, the channel and the host. */
export interface BackgroundInput {
  account: FleetAccount;
  vault: {
    orgId: string;
    orgName?: string;
    vaultId: string;
    name: string;
    path: string;
    epoch: { vault: string; epoch: unknown };
  };
  host: FleetSessionHost;
  onScreen: false;
}

/** What the page gives the fleet. */
export interface FleetInputs {
  /** The bound folders of the active account: channel id and folder path. */
  candidates(): { vaultId: string; path: string }[];
  /** The user id recorded as the owner of the channel's folder here, or null. */
  folderAccount(vaultId: string): string | null;
  /** The folder's identity record (null when absent, or when it names another server). */
  peekStamp(path: string): Promise<Record<string, unknown> | null>;
  folderPresence(path: string): Promise<"present" | "missing" | "unknown">;
  account(userId: string): FleetAccount | null;
  onScreen(): OnScreenChannel | null;
  openBackground(path: string): Promise<{ key: string; epoch: unknown }>;
  closeBackground(key: string): Promise<void>;
  /** Makes the folder's session, at once or once the sync engine's code has loaded. */
  makeSession(input: BackgroundInput): FleetSession | Promise<FleetSession>;
  /** The account's stored activity status. */
  activityStatus(userId: string): string;
  publish(states: Record<string, FolderState>): void;
  /** The channel's last `synced` time here. */
  recordSynced?(vaultId: string, at: number): void;
  channelName?(vaultId: string): string | null;
  workspaceName?(orgId: string): string | null;
  /** True while the folder is being renamed or moved. */
  heldBack?(path: string): boolean;
  announceSecond?(path: string, syncingFolder: string): void;
  announceGone?(path: string, why: "away" | "missing"): void;
  detachGone?(entry: {
    vaultId: string;
    userId: string;
    path: string;
    name: string | null;
    orgName: string | null;
  }): Promise<void>;
  accountsChanged?(): void;
  dropAccountListings?(userId: string): Promise<void>;
  now?(): number;
  setTimeout?(fn: () => void, ms: number): unknown;
  clearTimeout?(handle: unknown): void;
  log?(message: string, error?: unknown): void;
}

interface Entry {
  vaultId: string;
  path: string;
  orgId: string;
  userId: string;
  account: FleetAccount;
  key: string | null;
  session: FleetSession | null;
  retired: boolean;
  checking: boolean;
  /** The start was refused for its sign-in (401): the account's session may have ended. */
  signInRefused?: boolean;
}

type Plan =
  { start: true; orgId: string; userId: string; account: FleetAccount } | { start: false; state: FolderState };

const pair = (vaultId: string, userId: string) => `${vaultId}\u0000${userId}`;
const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The page's fleet of background channel sessions. */
export class ChannelFleet {
  private readonly running = new Map<string, Entry>();
  private readonly states = new Map<string, FolderState>();
  private readonly gone = new Set<string>();
  private readonly unsent = new Map<string, Map<string, string>>();
  private readonly toldSecond = new Set<string>();
  private readonly toldGone = new Set<string>();
  private readonly sessionChecked = new Map<string, number>();
  private readonly pausedFor = new Map<string, PauseReason>();
  private readonly backOff = new Map<string, { delay: number; until: number }>();
  private readonly stopping = new Map<string, Promise<void>>();
  private readonly checks = new Set<Promise<unknown>>();
  private retry: { handle: unknown; at: number; generation: number } | null = null;
  private generation = 0;
  private chain: Promise<void> = Promise.resolve();
  private ended = false;

  constructor(private readonly inputs: FleetInputs) {}

  private now = () => (this.inputs.now ?? Date.now)();
  private log = (message: string, error?: unknown) => (this.inputs.log ?? console.warn)(message, error);

  /** Runs a pass after the passes already asked for. */
  sync(notBefore = -Infinity): Promise<void> {
    return this.between(() => this.pass(notBefore)).catch((error) => this.log("[fleet] a pass failed", error));
  }

  /** Runs `task` between passes. */
  between<T>(task: () => Promise<T> | T): Promise<T> {
    const run = this.chain.then(task);
    this.chain = run.then(
      () => {},
      () => {},
    );
    return run;
  }

  /** Waits for the passes and the background checks under way. */
  async settled(): Promise<void> {
    for (;;) {
      const before = this.chain;
      await Promise.all([before, ...this.checks, ...this.stopping.values()]);
      if (before === this.chain && this.checks.size === 0 && this.stopping.size === 0) return;
    }
  }

  stateOf = (path: string): FolderState | null => this.states.get(path) ?? null;
  folderStates = (): Record<string, FolderState> => Object.fromEntries(this.states);
  syncingPaths = (): string[] => [...this.running.keys()];

  /** Claims the channel for `path`; refused with the other folder when one runs it for the same user. */
  claim(vaultId: string, userId: string, path: string): { ok: true } | { ok: false; syncingFolder: string } {
    for (const entry of this.running.values())
      if (entry.vaultId === vaultId && entry.userId === userId && entry.path !== path)
        return { ok: false, syncingFolder: entry.path };
    return { ok: true };
  }

  /** Stops every session at `path` or `key`, and waits for stops under way at either. */
  async handOver(key: string | null, path: string | null): Promise<void> {
    const stops = [...this.running.values()]
      .filter((e) => e.path === path || (key !== null && e.key === key))
      .map((e) => this.stopEntry(e, null));
    await Promise.all([
      ...stops,
      ...[path, key].flatMap((k) => (k !== null && this.stopping.has(k) ? [this.stopping.get(k)!] : [])),
    ]);
  }

  /** The channel now syncs on screen for the user: it is no longer gone. */
  onScreenEnabled(vaultId: string, userId: string): void {
    this.gone.delete(pair(vaultId, userId));
  }

  /** A folder went away: its sessions stop; answers whether any did. */
  async folderGone(keyOrPath: string): Promise<boolean> {
    const entries = [...this.running.values()].filter((e) => e.key === keyOrPath || e.path === keyOrPath);
    for (const e of entries) {
      this.backOff.delete(e.path);
      this.announceGone(e.path, "missing");
    }
    await Promise.all(entries.map((e) => this.stopEntry(e, { kind: "not-synced", reason: "its folder is not there" })));
    return entries.length > 0;
  }

  /** Hands a watcher batch to the running session of that channel. */
  route(changes: { path: string; kind?: string }[], vaultKey: string): void {
    for (const e of this.running.values())
      if (e.key === vaultKey && !e.retired) e.session?.handleLocalFilesChanged(changes);
  }

  reconnect(path: string): void {
    this.running.get(path)?.session?.reconnectChannel();
  }

  presenceChanged(): void {
    for (const e of this.running.values()) e.session?.announcePresence?.();
  }

  /** Stops the account's background channels with `paused` {reason}, then drops its listings. */
  async stopAccount(userId: string, reason: PauseReason): Promise<void> {
    const entries = [...this.running.values()].filter((e) => e.userId === userId);
    for (const e of entries) this.pausedFor.set(e.path, reason);
    await Promise.all(entries.map((e) => this.stopEntry(e, { kind: "paused", reason })));
    await this.inputs
      .dropAccountListings?.(userId)
      .catch((error) => this.log("[fleet] dropping listings failed", error));
  }

  /** Keeps unsent changes for the next session of the channel and user (later entries win). */
  keepUnsent(vaultId: string, userId: string, list: UnsentChange[]): void {
    if (list.length === 0) return;
    const key = pair(vaultId, userId);
    const kept = this.unsent.get(key) ?? new Map<string, string>();
    for (const change of list) kept.set(change.docId, change.relPath);
    this.unsent.set(key, kept);
  }

  /** Takes (and forgets) the unsent changes kept for the channel and user. */
  takeUnsent(vaultId: string, userId: string): UnsentChange[] {
    const key = pair(vaultId, userId);
    const kept = this.unsent.get(key);
    this.unsent.delete(key);
    return kept === undefined ? [] : [...kept].map(([docId, relPath]) => ({ docId, relPath }));
  }

  /** Waits for the record writes of every running session. */
  async configWritesSettled(): Promise<void> {
    await Promise.all([...this.running.values()].map((e) => e.session?.configWritesSettled()));
  }

  /** Stops every session and the retry timer for good. */
  async stopAll(): Promise<void> {
    this.ended = true;
    this.disarm();
    await Promise.all([...this.running.values()].map((e) => this.stopEntry(e, null)));
  }

  private async pass(notBefore: number): Promise<void> {
    if (this.ended) return;
    const screen = this.inputs.onScreen();
    const claimed = new Map<string, string>();
    if (screen?.vaultId && screen.userId) claimed.set(pair(screen.vaultId, screen.userId), screen.path);
    for (const e of this.running.values())
      if (!claimed.has(pair(e.vaultId, e.userId))) claimed.set(pair(e.vaultId, e.userId), e.path);

    const wanted = new Set<string>();
    const deferred: string[] = [];
    const candidates = [...this.inputs.candidates()].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    const paths = new Set(candidates.map((c) => c.path));
    for (const c of candidates) {
      if (screen !== null && c.path === screen.path) continue;
      if (this.inputs.heldBack?.(c.path)) {
        this.setState(c.path, { kind: "not-synced", reason: "its folder is being renamed" });
        continue;
      }
      const plan = await this.plan(c.vaultId, c.path);
      if (this.ended) return;
      if (!plan.start) {
        this.toldSecond.delete(c.path);
        const running = this.running.get(c.path);
        if (running) await this.stopEntry(running, plan.state);
        else this.setState(c.path, plan.state);
        continue;
      }
      const owner = claimed.get(pair(c.vaultId, plan.userId));
      if (owner !== undefined && owner !== c.path) {
        this.setState(c.path, { kind: "second-folder", syncingFolder: owner });
        if (!this.toldSecond.has(c.path)) {
          this.toldSecond.add(c.path);
          this.inputs.announceSecond?.(c.path, owner);
        }
        continue;
      }
      claimed.set(pair(c.vaultId, plan.userId), c.path);
      wanted.add(c.path);
      if (this.running.has(c.path)) continue;
      const off = this.backOff.get(c.path);
      if (off !== undefined && (off.until > this.now() || off.until > notBefore)) {
        deferred.push(c.path);
        continue;
      }
      await this.startFolder(c.vaultId, c.path, plan);
    }
    for (const e of [...this.running.values()]) if (!wanted.has(e.path)) await this.stopEntry(e, null);
    for (const path of [...this.backOff.keys()]) if (!paths.has(path)) this.backOff.delete(path);
    for (const path of deferred)
      if (!this.running.has(path)) this.armRetry(Math.max(this.backOff.get(path)!.until, this.now()));
  }

  private async plan(vaultId: string, path: string): Promise<Plan> {
    const notSynced = (reason: string): Plan => ({ start: false, state: { kind: "not-synced", reason } });
    const stamp = await this.inputs.peekStamp(path).catch(() => null);
    if (stamp === null) {
      const presence = await this.inputs.folderPresence(path).catch(() => "present" as const);
      if (presence !== "present") {
        this.announceGone(path, presence === "unknown" ? "away" : "missing");
        return notSynced(presence === "unknown" ? "its disk isn't connected" : "its folder is not there");
      }
      this.toldGone.delete(path);
    } else this.toldGone.delete(path);
    const orgId = stamp?.organizationId;
    if (stamp === null || stamp.serverVaultId !== vaultId || typeof orgId !== "string" || orgId === "")
      return notSynced("not stamped for its channel");
    const owner = this.inputs.folderAccount(vaultId);
    const recorded = typeof stamp.accountUserId === "string" && stamp.accountUserId !== "" ? stamp.accountUserId : null;
    if (owner !== null && recorded !== null && owner !== recorded) return notSynced("its accounts disagree");
    const userId = owner ?? recorded;
    if (userId === null) return notSynced("no account recorded");
    if (this.gone.has(pair(vaultId, userId))) return { start: false, state: { kind: "gone" } };
    const account = this.inputs.account(userId);
    if (account?.status === "offline") return notSynced("offline");
    if (account === null || account.status !== "signed-in" || !account.handle || !account.session) {
      const reason = account?.status === "lapsed" ? "lapsed" : (this.pausedFor.get(path) ?? "signed-out");
      return { start: false, state: { kind: "paused", reason } };
    }
    this.pausedFor.delete(path);
    return { start: true, orgId, userId, account };
  }

  private async startFolder(vaultId: string, path: string, plan: Plan & { start: true }): Promise<void> {
    const entry: Entry = {
      vaultId,
      path,
      orgId: plan.orgId,
      userId: plan.userId,
      account: plan.account,
      key: null,
      session: null,
      retired: false,
      checking: false,
    };
    this.running.set(path, entry);
    this.setState(path, { kind: "starting" });
    let opened: { key: string; epoch: unknown };
    try {
      opened = await this.inputs.openBackground(path);
    } catch (error) {
      entry.retired = true;
      this.running.delete(path);
      return this.restartLater(entry, `could not open: ${errorText(error)}`);
    }
    entry.key = opened.key;
    const screen = this.inputs.onScreen();
    const other = [...this.running.values()].find((e) => e !== entry && e.key === opened.key);
    if (screen?.key === opened.key || other !== undefined) {
      entry.retired = true;
      this.running.delete(path);
      await this.inputs.closeBackground(opened.key).catch(() => {});
      if (other !== undefined) this.setState(path, { kind: "second-folder", syncingFolder: other.path });
      else this.setState(path, null);
      return;
    }
    const host: FleetSessionHost = {
      onVaultStatus: (status) => {
        if (entry.retired) return;
        if (status === "synced") {
          this.backOff.delete(path);
          this.inputs.recordSynced?.(vaultId, this.now());
        } else if (status === "no-access") this.track(this.checkAccess(entry));
      },
      sessionRejected: () => void this.track(this.checkSession(entry)),
      // Told only by a start that throws, which then answers not ok and is put off below. A start
      // refused for its sign-in is judged there: the account's ended session pauses the channel
      // instead of counting as a fault to retry.
      sessionFailed: (error) => {
        if ((error as { status?: unknown } | null)?.status === 401) entry.signInRefused = true;
      },
      activityStatus: () => this.inputs.activityStatus(entry.userId),
      openNote: () => null,
    };
    let made: FleetSession | Promise<FleetSession>;
    try {
      made = this.inputs.makeSession({
        account: plan.account,
        vault: {
          orgId: plan.orgId,
          ...(this.inputs.workspaceName?.(plan.orgId) ? { orgName: this.inputs.workspaceName(plan.orgId)! } : {}),
          vaultId,
          name: this.inputs.channelName?.(vaultId) ?? path.split(/[\\/]/).filter(Boolean).pop() ?? path,
          path,
          epoch: { vault: opened.key, epoch: opened.epoch },
        },
        host,
        onScreen: false,
      });
      if (made instanceof Promise) made = await made;
    } catch (error) {
      if (entry.retired) return;
      return this.restartLater(entry, `no session: ${errorText(error)}`);
    }
    // Stopped while the session was being made: it never starts.
    if (entry.retired) return void (await made.stop().catch(() => {}));
    entry.session = made;
    let answer: { ok: boolean; reason?: string };
    try {
      answer = await entry.session.start(plan.account.session, { activeOrganizationId: plan.orgId });
    } catch (error) {
      answer = { ok: false, reason: errorText(error) };
    }
    if (entry.retired) return;
    if (!answer.ok && entry.signInRefused === true) {
      await this.checkSession(entry);
      if (entry.retired) return;
    }
    if (!answer.ok) return this.restartLater(entry, answer.reason ?? "its start failed");
    this.setState(path, { kind: "syncing" });
    const kept = this.takeUnsent(vaultId, entry.userId);
    if (kept.length > 0) entry.session.requeueLocalChanges(kept);
  }

  private stopEntry(entry: Entry, state: FolderState | null): Promise<void> {
    const already = this.stopping.get(entry.path);
    if (entry.retired && already) return already.then(() => this.setState(entry.path, state));
    entry.retired = true;
    if (this.running.get(entry.path) === entry) this.running.delete(entry.path);
    const run = (async () => {
      const session = entry.session;
      if (session !== null) {
        const pending = session.stop();
        this.keepUnsent(entry.vaultId, entry.userId, session.unsentLocalChanges());
        await pending.catch((error) => this.log(`[fleet] stopping ${entry.path} failed`, error));
      }
      if (entry.key !== null) await this.inputs.closeBackground(entry.key).catch(() => {});
      this.setState(entry.path, state);
    })();
    const keys = [entry.path, ...(entry.key === null ? [] : [entry.key])];
    for (const k of keys) this.stopping.set(k, run);
    return run.finally(() => {
      for (const k of keys) if (this.stopping.get(k) === run) this.stopping.delete(k);
    });
  }

  private async restartLater(entry: Entry, reason: string): Promise<void> {
    const before = this.backOff.get(entry.path);
    const delay = before === undefined ? FIRST_BACK_OFF_MS : Math.min(LAST_BACK_OFF_MS, before.delay * 2);
    const until = this.now() + delay;
    this.backOff.set(entry.path, { delay, until });
    this.log(`[fleet] ${entry.path}: ${reason}; trying again in ${Math.round(delay / 1000)} s`);
    await this.stopEntry(entry, { kind: "not-synced", reason });
    if (!this.ended) this.armRetry(until);
  }

  private armRetry(at: number): void {
    if (this.retry !== null && this.retry.at <= at) return;
    this.disarm();
    const generation = ++this.generation;
    const set = this.inputs.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    const handle = set(
      () => {
        if (this.retry?.generation !== generation) return;
        this.retry = null;
        void this.sync(this.now());
      },
      Math.max(0, at - this.now()),
    );
    this.retry = { handle, at, generation };
  }

  private disarm(): void {
    if (this.retry === null) return;
    (this.inputs.clearTimeout ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>)))(this.retry.handle);
    this.retry = null;
  }

  /** Keeps a running check until it ends; a check that fails is logged, never left unhandled. */
  private track(check: Promise<unknown>): void {
    this.checks.add(check);
    void check
      .catch((error) => this.log("[fleet] a channel's check failed", error))
      .finally(() => this.checks.delete(check));
  }

  /** The server refused the channel: gone unless the account still lists it. */
  private async checkAccess(entry: Entry): Promise<void> {
    if (entry.checking) return;
    entry.checking = true;
    try {
      let listed: string[];
      try {
        listed = await entry.account.listVaults();
      } catch {
        if (!entry.retired) await this.restartLater(entry, "its access could not be checked");
        return;
      }
      if (entry.retired) return;
      if (listed.includes(entry.vaultId))
        return void (await this.restartLater(entry, "its channel was refused, but the channel is still listed"));
      this.gone.add(pair(entry.vaultId, entry.userId));
      await this.stopEntry(entry, { kind: "gone" });
      await this.inputs
        .detachGone?.({
          vaultId: entry.vaultId,
          userId: entry.userId,
          path: entry.path,
          name: this.inputs.channelName?.(entry.vaultId) ?? null,
          orgName: this.inputs.workspaceName?.(entry.orgId) ?? null,
        })
        .catch((error) => this.log(`[fleet] couldn't detach ${entry.path}`, error));
    } finally {
      entry.checking = false;
    }
  }

  /** The server refused the session: revalidate it at most once a minute per account. */
  private async checkSession(entry: Entry): Promise<void> {
    const last = this.sessionChecked.get(entry.userId);
    if (entry.retired || (last !== undefined && this.now() - last < SESSION_CHECK_MS)) return;
    this.sessionChecked.set(entry.userId, this.now());
    const probe = await entry.account.revalidate().catch(() => "unreachable" as const);
    if (probe !== "gone") return;
    const entries = [...this.running.values()].filter((e) => e.userId === entry.userId);
    for (const e of entries) this.pausedFor.set(e.path, "lapsed");
    await Promise.all(entries.map((e) => this.stopEntry(e, { kind: "paused", reason: "lapsed" })));
    this.inputs.accountsChanged?.();
  }

  private announceGone(path: string, why: "away" | "missing"): void {
    if (this.toldGone.has(path)) return;
    this.toldGone.add(path);
    this.inputs.announceGone?.(path, why);
  }

  private setState(path: string, state: FolderState | null): void {
    const before = this.states.get(path);
    if (state === null) {
      if (before === undefined) return;
      this.states.delete(path);
    } else {
      if (before !== undefined && JSON.stringify(before) === JSON.stringify(state)) return;
      this.states.set(path, state);
    }
    this.inputs.publish(this.folderStates());
  }
}
