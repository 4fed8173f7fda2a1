/**
 * The store's real sync parts: the screen sync manager and the channel fleet over one channel
 * session maker, one set of budgets and one channel reports model. The fleet reads the accounts
 * of the current server and the channel on screen from the store once it exists. The sessions'
 * code is a chunk of its own, fetched when the first channel that syncs starts (or ahead, once the
 * page is idle, where a channel here syncs): until then a session being made is a promise.
 */
import type { GoneFolderActions } from "./goneFolders";
import { notify } from "../bridge/notices";
import { renamePath } from "../native/commands";
import { listVaults, syncToken } from "../server/endpoints";
import type { Account } from "../server/accounts";
import type { ServerClient } from "../server/serverClient";
import type { InAppDelete } from "../sync/channelRegistry";
import { ChannelFleet, type FleetAccount } from "../sync/channelFleet";
import { ChannelSyncReports } from "../sync/channelSyncReports";
import { hostFleetInputs } from "../sync/fleetInputs";
import { OpenNoteSession, type OpenNoteEngine, type OpenNoteHost } from "../sync/openNoteSession";
import {
  fleetSessionMaker,
  innerSession,
  onceMade,
  screenSessionMaker,
  type ChannelSessionInput,
  type ChannelSessionMaker,
  type PageSession,
} from "../sync/pageSync";
import { ScreenSyncManager, type ScreenNote, type ScreenRegistry, type SessionHost } from "../sync/screenSyncManager";
// The engine's code is a chunk of its own, loaded when the first channel that syncs starts.
import type * as SessionAssembly from "../sync/sessionAssembly";
import type { AssembledSession } from "../sync/sessionAssembly";
import type { SyncSocket } from "../sync/vaultSyncClient";
import { readServerMap } from "../sync/storageKeys";
import { syncBudgets, type SyncBudgets } from "../sync/syncBudgets";
import type { AppState } from "./appStateTypes";
import type { ChannelSyncDotActions } from "./channelSyncDots";
import { homeShown } from "./folderWork";
import { storeFleet, type AccountManager, type ChannelRegistry, type Fleet, type ScreenSync } from "./syncParts";

/** The registry of a real channel session, as far as the store moves notes through it. */
export interface LiveRegistry extends ScreenRegistry {
  registerNote(
    path: string,
    title: string | null,
    localDocId?: string,
    options?: { madeHere?: boolean; stillThere?: () => Promise<boolean> },
  ): Promise<{ docId: string } | null>;
  noteMadeHere?(path: string): void;
  holdWhileNamed?(path: string): void;
  namedNow?(path: string): void;
  moveInApp(
    from: string,
    to: string,
    moveOnDisk: (from: string, to: string) => Promise<unknown>,
  ): Promise<{ kind: "moved" } | { kind: "pending" } | { kind: "refused"; words: string; back: boolean }>;
  configWritesSettled(): Promise<unknown>;
  deletePath(path: string): Promise<void>;
  deleteInApp(path: string, revisions: ReadonlyMap<string, string>): Promise<InAppDelete>;
  registerFolder(path: string, name: string): Promise<string | null>;
  getFolderId(path: string): string | undefined;
}

/** A made session with what the store's registry needs of it. */
interface LiveSession extends PageSession {
  handleRegistryChanged?(reason: string): void;
}

export interface LiveSyncOptions {
  accounts: AccountManager;
  /** Makes one channel's real session and registry; the real parts by default. */
  make?: ChannelSessionMaker<Account, LiveRegistry>;
  /** The sockets in place of the page's WebSocket (Node). */
  sockets?: { channel(url: string): SyncSocket; note: unknown };
  /** The store's state, once the store is made. */
  state(): AppState | null;
  budget?: SyncBudgets;
  reports?: ChannelSyncReports;
  /** The store's actions for background folders gone or out of reach, once the store is made. */
  gone?(): Pick<GoneFolderActions, "followBackgroundFolderGone" | "detachLostChannel"> | null;
  /** The store's taker of the reports model's snapshots (the rail's sync dots), once the store is made. */
  syncDots?(): ChannelSyncDotActions | null;
}

/** The store's view of a session's registry: moves go through the registry and the disk together. */
function storeRegistry(registry: LiveRegistry, session: LiveSession, epoch: number | null): ChannelRegistry {
  return {
    registerNote: async (path, title, localId, options) =>
      (await registry.registerNote(path, title, localId ?? undefined, options))?.docId ?? null,
    noteMadeHere: (path) => registry.noteMadeHere?.(path),
    holdWhileNamed: (path) => registry.holdWhileNamed?.(path),
    namedNow: (path) => registry.namedNow?.(path),
    async moveNote(from, to) {
      const answer = await registry.moveInApp(from, to, (a, b) => renamePath(a, b, epoch));
      if (answer.kind === "refused") return { moved: !answer.back, why: answer.words };
      return { moved: true };
    },
    docIdOf: (path) => registry.getMapping(path)?.docId,
    configWritesSettled: async () => void (await registry.configWritesSettled()),
    requestPull: (reason) => session.handleRegistryChanged?.(reason),
    deletePath: (path) => registry.deletePath(path),
    deleteInApp: (path, revisions) => registry.deleteInApp(path, revisions),
    registerFolder: async (path) => void (await registry.registerFolder(path, path.split("/").pop() ?? path)),
    folderIdOf: (path) => registry.getFolderId(path),
  };
}

/**
 * The store's members in front of the session's registry: every other member is the registry's
 * own, its methods bound to it, so that the screen reads the registry's map through the same object.
 */
function inFrontOf<R extends object, S extends object>(registry: R, store: S): R & S {
  return new Proxy(registry, {
    get(target, key) {
      if (key in store) return (store as Record<PropertyKey, unknown>)[key];
      const value: unknown = Reflect.get(target, key, target);
      return typeof value === "function" ? (value as (...args: unknown[]) => unknown).bind(target) : value;
    },
    has: (target, key) => key in store || key in target,
  }) as R & S;
}

/** An open-note manager with no live session: the note opens locally with its own presence. */
function localNote(host: OpenNoteHost): ScreenNote {
  return new OpenNoteSession({ engine: () => null, host });
}

/** The open note's engine: the assembled session with its registry, document store and client. */
function openNoteEngine(
  made: AssembledSession,
  vaultId: string,
  client: ServerClient,
  noteSession: OpenNoteEngine["noteSession"],
): OpenNoteEngine {
  const { session, registry, store } = made;
  const pathOf = (docId: string) => registry.pathForDocId(docId) ?? docId;
  return {
    isSyncable: () => session.isSyncable(),
    registry: {
      // A note renamed here whose move the server has not taken yet opens as the note it is.
      getMapping: (path) => registry.noteAt(path) ?? null,
      heldEdits: (docId) => registry.heldEdits.has(docId),
    },
    holdsUnsettledEdits: (docId) => session.holdsUnsettledEdits(docId),
    // The editor's live session is the open note's one writer: the channel's inbound updates of it
    // are left to that session, and the drains skip it.
    setSuppressedDoc: (docId) => {
      session.setSuppressedDoc(docId);
      store.setSuppressedDoc(docId);
    },
    forgetEmptyVerdict: (docId) => session.forgetEmptyVerdict(docId),
    client: {
      syncToken: (docId) => syncToken(client, docId) as Promise<{ token: string; readOnly?: boolean }>,
      getBaseUrl: () => client.getBaseUrl(),
      getToken: () => client.getToken(),
    },
    heldOnUnlock: (docId) => session.heldOnUnlock(docId, pathOf(docId)),
    reportOpenDocState: (docId, state) => session.reportOpenDocState(docId, state),
    confirmOpenDocPushed: (docId) => session.confirmOpenDocPushed(docId),
    releaseForOpen: (docId) => store.release(docId),
    settleHeldForOpen: async (docId) => void (await session.settleHeldForOpen(docId, pathOf(docId))),
    holdDocUntil: (docId, until) => void store.holdUntil(docId, until),
    // On the note's lane, which a move made here takes before it moves the file (`holdDocWhile`),
    // after it has marked its source: a seeding either ends before the file moves or sees the move.
    seedUnlessMoving: (docId, seed) =>
      store.releaseWhile(docId, async () => {
        const path = registry.pathForDocId(docId);
        if (path !== undefined && !registry.isOwnMoveSource(path)) await seed();
      }),
    rejoinDoc: (docId) => session.rejoinDoc(docId),
    changedAfterSession: (docId) => session.handleExternalMerge(docId),
    closedWithUnsentEdits: (docId) => session.closedWithUnsentEdits(docId),
    holdApart: (docId) => session.holdApartForEditor(docId),
    presenceIdentity: () => session.presenceIdentity(),
    scope: { vaultId },
    noteSession,
  };
}

/**
 * The sync engine's code, fetched once: a failed fetch is asked for again by the next caller.
 */
function engineCode(): () => Promise<typeof SessionAssembly> {
  let code: Promise<typeof SessionAssembly> | null = null;
  return () =>
    (code ??= import("../sync/sessionAssembly").catch((error: unknown) => {
      code = null;
      throw error;
    }));
}

const FLEET_STATUS: Record<string, FleetAccount["status"]> = {
  "signed-in": "signed-in",
  expired: "lapsed",
  unreachable: "offline",
};

/** The page's screen sync manager and fleet, and the store's views of them. */
export function liveSyncParts(options: LiveSyncOptions) {
  const { accounts } = options;
  const budget = options.budget ?? syncBudgets();
  const reports = options.reports ?? new ChannelSyncReports();
  reports.subscribeReports(() => options.syncDots?.()?.setChannelSyncReports(reports.reportsSnapshot()));
  const server = () => accounts.getServerUrl();
  const serverAccounts = () => accounts.accounts().filter((a) => a.serverUrl === server());
  // The open-note engine of each assembled session, found from the session the screen binds to.
  const engines = new WeakMap<object, OpenNoteEngine>();
  const engine = engineCode();
  const make: ChannelSessionMaker<Account, LiveRegistry> =
    options.make ??
    (async (input) => {
      const { assembleChannelSession, noteSessionOf } = await engine();
      const assembled = assembleChannelSession({
        vault: input.vault,
        guard: input.guard,
        account: { userId: input.account.userId, client: input.account.client, serverUrl: input.account.serverUrl },
        budget: input.budget,
        host: input.host as SessionHost,
        onScreen: input.onScreen,
        reports: input.reports,
        ...(options.sockets ? { sockets: options.sockets } : {}),
      });
      if (input.onScreen)
        engines.set(
          assembled.session,
          openNoteEngine(assembled, input.vault.vaultId, input.account.client, noteSessionOf),
        );
      return { session: assembled.session, registry: assembled.registry };
    });
  const made = (input: ChannelSessionInput<Account>) =>
    onceMade(make(input), ({ session, registry }) => ({
      session,
      registry: inFrontOf(registry, storeRegistry(registry, session, input.vault.epoch)),
    }));
  const boundChannel = (path: string) =>
    Object.entries(readServerMap("context.vaultFolders", server())).find(([, p]) => p === path)?.[0] ?? null;
  let channelFleet: ChannelFleet | null = null;
  // The open-note manager last made, which the manager on screen replaces with each one it makes.
  let onScreenNote: ScreenNote | null = null;
  const manager = new ScreenSyncManager<LiveRegistry & ChannelRegistry>({
    makeSession: screenSessionMaker({
      make: made,
      budget,
      reports,
      fleet: () => channelFleet!,
      boundChannel,
      activeWorkspace: () => options.state()?.session?.activeOrganizationId ?? null,
    }),
    makeNote: (session, host) => {
      const before = onScreenNote;
      const engine = engines.get(innerSession(session as PageSession));
      if (engine === undefined) return (onScreenNote = localNote(host));
      const note = new OpenNoteSession({
        engine: () => engine,
        host,
        ...(options.sockets ? { sessionOptions: { WebSocket: options.sockets.note } } : {}),
      } as ConstructorParameters<typeof OpenNoteSession>[0]);
      // A note open with no channel sync as this channel's starts stays its editor's alone.
      if (before instanceof OpenNoteSession) note.shieldFrom(before);
      return (onScreenNote = note);
    },
    revalidate: (account) => accounts.revalidateSession(account.key),
  });
  channelFleet = new ChannelFleet(
    hostFleetInputs({
      server,
      reports,
      accountKeyOf: (userId) => serverAccounts().find((a) => a.userId === userId)?.key ?? null,
      account(userId) {
        const account = serverAccounts().find((a) => a.userId === userId);
        if (account === undefined) return null;
        return {
          userId,
          status: FLEET_STATUS[account.status] ?? "signed-out",
          handle: account.status === "signed-in" ? account : null,
          session: account.session,
          revalidate: () => accounts.revalidateSession(account.key),
          listVaults: async () => (await listVaults(account.client)).map((v) => String(v.id)),
        };
      },
      // The open folder is the screen's from the moment it opens, so no pass starts it in the background.
      onScreen() {
        const state = options.state();
        const vault = state?.vault ?? null;
        if (vault === null) return null;
        return {
          key: vault.key,
          path: vault.path,
          vaultId: boundChannel(vault.path),
          userId: state?.session?.user.id ?? null,
        };
      },
      makeSession: fleetSessionMaker(made, budget, reports),
      channelName: (vaultId) => options.state()?.vaults.find((v) => v.id === vaultId)?.name ?? null,
      workspaceName: (orgId) => options.state()?.organizations.find((o) => o.id === orgId)?.name ?? null,
      announceGone: (path, why) => void options.gone?.()?.followBackgroundFolderGone(path, why),
      detachGone: async (lost) => void (await options.gone?.()?.detachLostChannel(lost)),
      announceSecond: (path, syncingFolder) =>
        void notify(
          `${homeShown(path)} is a second copy of a channel that syncs from ${homeShown(syncingFolder)}. Only that folder syncs.`,
          "neutral",
          { sticky: true },
        ),
    }),
  );
  const fleet: Fleet = storeFleet(channelFleet, () => options.state()?.session?.user.id ?? null);
  const screenSync: ScreenSync = manager;
  /**
   * Fetches the engine's code ahead when a channel here syncs for a signed-in account, so that its
   * start does not wait for it; a page whose channels are all kept here never fetches it.
   */
  const fetchEngineAhead = async () => {
    const bound = Object.keys(readServerMap("context.vaultFolders", server())).length > 0;
    if (bound && serverAccounts().some((a) => a.status === "signed-in")) await engine();
  };
  return { manager, channelFleet, screenSync, fleet, reports, budget, fetchEngineAhead };
}
