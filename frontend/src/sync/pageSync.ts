/**
 * The page's sync: one screen sync manager for the channel on screen and one fleet for every other
 * synced channel here, both making their channel sessions through one maker and sharing one set
 * of budgets. The screen's sessions take over from the fleet: before one starts, the fleet's
 * session of that folder stops (its unsent changes kept), and the screen session queues what was
 * kept; when it stops, what it had not sent is kept for the fleet's next session of the channel.
 */
import type { VaultGuard } from "../native/guard";
import type { ChannelFleet, FleetAccount, FleetSession, FleetSessionHost, UnsentChange } from "./channelFleet";
import type { ChannelSyncReports } from "./channelSyncReports";
import type { SessionVault } from "./channelSyncSession";
import type { ScreenSession, SessionHost } from "./screenSyncManager";
import type { SyncBudgets } from "./syncBudgets";
import { SyncLog } from "./syncLog";

/** The channel session the page runs, on screen or in the background. */
export type PageSession = ScreenSession & FleetSession;

/** What the maker of a channel session is given. */
export interface ChannelSessionInput<A> {
  /** The page's account the channel syncs for. */
  account: A;
  vault: SessionVault;
  /** The guard of the channel's host calls: its epoch on screen, its key and epoch in the background. */
  guard: VaultGuard;
  host: SessionHost | FleetSessionHost;
  onScreen: boolean;
  budget: SyncBudgets;
  /** The page's channel reports, which the session writes its own into. */
  reports: ChannelSyncReports;
}

/** A made channel session with its registry. */
interface MadeSession<R> {
  session: PageSession;
  registry: R;
}

/** Makes one channel's session with its registry, at once or once the sync engine's code has loaded. */
export type ChannelSessionMaker<A, R> = (input: ChannelSessionInput<A>) => MadeSession<R> | Promise<MadeSession<R>>;

/** `then` of a value that may come at once: a value made at once is used at once. */
export function onceMade<T, U>(made: T | Promise<T>, use: (value: T) => U): U | Promise<U> {
  return made instanceof Promise ? made.then(use) : use(made);
}

/** The channel the store hands the screen, in either form it has (a channel record, or the open folder). */
interface ScreenChannel {
  path: string;
  epoch?: number | null;
  key?: string;
  orgId?: string;
  vaultId?: string | null;
  name?: string;
  orgName?: string;
  seedIfEmpty?: boolean;
}

/** The fleet's side of a hand-over. */
type HandOverFleet = Pick<ChannelFleet, "handOver" | "onScreenEnabled" | "keepUnsent" | "takeUnsent">;

/** What the screen's maker needs of the page. */
export interface ScreenMakerInputs<A extends { userId: string }, R> {
  make: ChannelSessionMaker<A, R>;
  budget: SyncBudgets;
  reports: ChannelSyncReports;
  fleet: () => HandOverFleet;
  /** The server channel bound to a folder here, when the channel record does not say. */
  boundChannel(path: string): string | null;
  /** The active workspace, when the channel record does not say. */
  activeWorkspace(): string | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** A session that never syncs: the screen's session before any channel is enabled. */
function idleSession(): PageSession {
  const log = new SyncLog();
  return {
    start: async () => ({ ok: false, reason: "no channel" }),
    stop: async () => {},
    isActive: () => false,
    isEnabled: () => false,
    isSyncable: () => false,
    willSync: () => false,
    vaultStatusAsSync: () => "offline",
    syncLog: () => log,
    onSyncLog: () => () => {},
    logStatus() {},
    currentScope: () => null,
    owns: () => false,
    setViewing() {},
    announcePresence() {},
    handleLocalFilesChanged() {},
    handlePicturesChanged() {},
    unsentLocalChanges: () => [],
    requeueLocalChanges() {},
    reconnectChannel() {},
    configWritesSettled: async () => {},
  };
}

/**
 * The screen sync manager's `makeSession`: a session for the account and channel (the idle one
 * when either is missing or the folder is bound to no server channel), wrapped so that it takes the
 * channel over from the fleet when it starts and leaves its unsent changes to the fleet when it stops.
 */
export function screenSessionMaker<A extends { userId: string }, R>(inputs: ScreenMakerInputs<A, R>) {
  return (input: {
    account: unknown;
    vault: unknown;
    host: SessionHost;
  }): { session: PageSession; registry: R | null } | Promise<{ session: PageSession; registry: R | null }> => {
    const account = isRecord(input.account) && typeof input.account.userId === "string" ? (input.account as A) : null;
    const channel =
      isRecord(input.vault) && typeof input.vault.path === "string" ? (input.vault as unknown as ScreenChannel) : null;
    if (account === null || channel === null) return { session: idleSession(), registry: null };
    const vaultId = channel.vaultId || inputs.boundChannel(channel.path);
    const orgId = channel.orgId || inputs.activeWorkspace();
    if (!vaultId || !orgId) return { session: idleSession(), registry: null };
    const epoch = typeof channel.epoch === "number" ? channel.epoch : null;
    const made = inputs.make({
      account,
      vault: {
        orgId,
        path: channel.path,
        epoch,
        vaultId,
        name: channel.name ?? channel.path.split(/[\\/]/).filter(Boolean).pop() ?? channel.path,
        ...(channel.orgName ? { orgName: channel.orgName } : {}),
        seedIfEmpty: channel.seedIfEmpty ?? false,
      },
      guard: epoch,
      host: input.host,
      onScreen: true,
      budget: inputs.budget,
      reports: inputs.reports,
    });
    return onceMade(made, ({ session, registry }) => ({
      session: handingOver(session, {
        vaultId,
        userId: account.userId,
        path: channel.path,
        key: channel.key ?? null,
        fleet: inputs.fleet,
      }),
      registry,
    }));
  };
}

interface HandOver {
  vaultId: string;
  userId: string;
  path: string;
  key: string | null;
  fleet: () => HandOverFleet;
}

/** The session a screen session wraps (the one its open-note manager binds to). */
export const innerSession = (session: PageSession): PageSession => wrapped.get(session) ?? session;
const wrapped = new WeakMap<PageSession, PageSession>();

/** The screen's session around the real one, with the hand-over at its start and stop. */
function handingOver(session: PageSession, h: HandOver): PageSession {
  let stopped = false;
  const outer: PageSession = {
    ...forwarded(session),
    async start(auth, options) {
      await h.fleet().handOver(h.key, h.path);
      if (stopped) return { ok: false, reason: "channel changed" };
      const answer = await session.start(auth, options);
      if (answer.ok && !stopped) {
        const fleet = h.fleet();
        fleet.onScreenEnabled(h.vaultId, h.userId);
        const kept: UnsentChange[] = fleet.takeUnsent(h.vaultId, h.userId);
        if (kept.length > 0) session.requeueLocalChanges(kept);
      }
      return answer;
    },
    stop() {
      const stopping = session.stop();
      if (!stopped) {
        stopped = true;
        h.fleet().keepUnsent(h.vaultId, h.userId, session.unsentLocalChanges());
      }
      return stopping;
    },
  };
  wrapped.set(outer, session);
  return outer;
}

/** Every method of the session, bound to it. */
function forwarded(session: PageSession): PageSession {
  return {
    start: (auth, options) => session.start(auth, options),
    stop: () => session.stop(),
    isActive: () => session.isActive(),
    isEnabled: () => session.isEnabled(),
    isSyncable: () => session.isSyncable(),
    willSync: (path) => session.willSync(path),
    vaultStatusAsSync: () => session.vaultStatusAsSync(),
    syncLog: () => session.syncLog(),
    onSyncLog: (listener) => session.onSyncLog(listener),
    logStatus: (status) => session.logStatus(status),
    currentScope: () => session.currentScope(),
    owns: (scope) => session.owns(scope),
    setViewing: (path, localId) => session.setViewing(path, localId),
    announcePresence: () => session.announcePresence(),
    sendVoice: (header, pcm) => session.sendVoice?.(header, pcm) ?? false,
    setItemColor: async (path, colour) => (await session.setItemColor?.(path, colour)) ?? false,
    setPresenceName: (name) => session.setPresenceName?.(name),
    handleLocalFilesChanged: (changes) => session.handleLocalFilesChanged(changes),
    handlePicturesChanged: (paths) => session.handlePicturesChanged(paths),
    isRemovalQueued: (path) => session.isRemovalQueued?.(path) ?? false,
    unsentLocalChanges: () => session.unsentLocalChanges(),
    requeueLocalChanges: (list) => session.requeueLocalChanges(list),
    reconnectChannel: () => session.reconnectChannel(),
    configWritesSettled: () => session.configWritesSettled(),
    // The screen's own seams, where the session has them.
    ...(session.retrySync ? { retrySync: () => session.retrySync!() } : {}),
    ...(session.resetNoteHistory ? { resetNoteHistory: (docId: string) => session.resetNoteHistory!(docId) } : {}),
    ...(session.syncFailures ? { syncFailures: () => session.syncFailures!() } : {}),
    ...(session.retryDoc ? { retryDoc: (docId: string) => session.retryDoc!(docId) } : {}),
  };
}

/** The fleet's `makeSession` over the page's maker: the background channel under its key and epoch. */
export function fleetSessionMaker<A, R>(
  make: ChannelSessionMaker<A, R>,
  budget: SyncBudgets,
  reports: ChannelSyncReports,
): (input: {
  account: FleetAccount;
  vault: Omit<SessionVault, "epoch"> & { epoch: { vault: string; epoch: unknown } };
  host: FleetSessionHost;
}) => FleetSession | Promise<FleetSession> {
  return ({ account, vault, host }) => {
    const epoch = typeof vault.epoch.epoch === "number" ? vault.epoch.epoch : 0;
    const made = make({
      account: account.handle as A,
      vault: { ...vault, epoch },
      guard: { vault: vault.epoch.vault, epoch },
      host,
      onScreen: false,
      budget,
      reports,
    });
    return onceMade(made, ({ session }) => session);
  };
}
