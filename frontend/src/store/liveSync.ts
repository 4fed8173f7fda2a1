/**
 * The store's real sync parts: the screen sync manager and the channel fleet over one channel
 * session maker, one set of budgets and one channel reports model. The fleet reads the accounts
 * of the current server and the channel on screen from the store once it exists.
 */
import { Awareness } from "y-protocols/awareness";
import { notify } from "../bridge/notices";
import { renamePath } from "../native/commands";
import { listVaults } from "../server/endpoints";
import type { Account } from "../server/accounts";
import { ChannelFleet, type FleetAccount } from "../sync/channelFleet";
import { ChannelSyncReports } from "../sync/channelSyncReports";
import { hostFleetInputs } from "../sync/fleetInputs";
import { fleetSessionMaker, screenSessionMaker, type ChannelSessionMaker, type PageSession } from "../sync/pageSync";
import { ScreenSyncManager, type ScreenNote, type ScreenRegistry } from "../sync/screenSyncManager";
import { readServerMap } from "../sync/storageKeys";
import { syncBudgets, type SyncBudgets } from "../sync/syncBudgets";
import type { AppState } from "./appState";
import { homeShown } from "./folderWork";
import { storeFleet, type AccountManager, type ChannelRegistry, type Fleet, type ScreenSync } from "./syncParts";

/** The registry of a real channel session, as far as the store moves notes through it. */
export interface LiveRegistry extends ScreenRegistry {
  registerNote(path: string, title: string | null, localDocId?: string): Promise<{ docId: string } | null>;
  moveInApp(
    from: string,
    to: string,
    moveOnDisk: (from: string, to: string) => Promise<unknown>,
  ): Promise<{ kind: "moved" } | { kind: "pending" } | { kind: "refused"; words: string; back: boolean }>;
  configWritesSettled(): Promise<unknown>;
  deletePath(path: string): Promise<void>;
  registerFolder(path: string, name: string): Promise<string | null>;
  getFolderId(path: string): string | undefined;
}

/** A made session with what the store's registry needs of it. */
export interface LiveSession extends PageSession {
  handleRegistryChanged?(reason: string): void;
}

export interface LiveSyncOptions {
  accounts: AccountManager;
  /** Makes one channel's real session and registry. */
  make: ChannelSessionMaker<Account, LiveRegistry>;
  /** The store's state, once the store is made. */
  state(): AppState | null;
  budget?: SyncBudgets;
  reports?: ChannelSyncReports;
  /** Makes the open-note manager of a session; notes open without a live session by default. */
  makeNote?: ConstructorParameters<typeof ScreenSyncManager>[0]["makeNote"];
}

/** The store's view of a session's registry: moves go through the registry and the disk together. */
export function storeRegistry(registry: LiveRegistry, session: LiveSession, epoch: number | null): ChannelRegistry {
  return {
    registerNote: async (path, title, localId) =>
      (await registry.registerNote(path, title, localId ?? undefined))?.docId ?? null,
    async moveNote(from, to) {
      const answer = await registry.moveInApp(from, to, (a, b) => renamePath(a, b, epoch));
      if (answer.kind === "refused") return { moved: !answer.back, why: answer.words };
      return { moved: true };
    },
    docIdOf: (path) => registry.getMapping(path)?.docId,
    configWritesSettled: async () => void (await registry.configWritesSettled()),
    requestPull: (reason) => session.handleRegistryChanged?.(reason),
    deletePath: (path) => registry.deletePath(path),
    registerFolder: async (path) => void (await registry.registerFolder(path, path.split("/").pop() ?? path)),
    folderIdOf: (path) => registry.getFolderId(path),
  };
}

/** An open-note manager with no live session: the note opens locally with its own presence. */
function localNote(): ScreenNote {
  let awareness: Awareness | null = null;
  return {
    open(bridge) {
      awareness?.destroy();
      awareness = new Awareness(bridge.doc);
      return { awareness, sync: null, readOnly: false, status: "offline" };
    },
    prepare: async () => {},
    close() {
      awareness?.destroy();
      awareness = null;
    },
    applyPresenceAll() {},
    providerStatus: null,
  };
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
  const server = () => accounts.getServerUrl();
  const serverAccounts = () => accounts.accounts().filter((a) => a.serverUrl === server());
  const made = (input: Parameters<typeof options.make>[0]) => {
    const { session, registry } = options.make(input);
    return { session, registry: Object.assign(storeRegistry(registry, session, input.vault.epoch), registry) };
  };
  let channelFleet: ChannelFleet | null = null;
  const manager = new ScreenSyncManager<LiveRegistry & ChannelRegistry>({
    makeSession: screenSessionMaker({
      make: made,
      budget,
      reports,
      fleet: () => channelFleet!,
      boundChannel: (path) =>
        Object.entries(readServerMap("context.vaultFolders", server())).find(([, p]) => p === path)?.[0] ?? null,
      activeWorkspace: () => options.state()?.session?.activeOrganizationId ?? null,
    }),
    makeNote: options.makeNote ?? (() => localNote()),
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
      onScreen() {
        const state = options.state();
        const vault = state?.vault ?? null;
        if (vault === null || !manager.isEnabled()) return null;
        const scope = manager.currentScope() as { serverVaultId?: string | null } | null;
        return {
          key: vault.key,
          path: vault.path,
          vaultId: scope?.serverVaultId ?? null,
          userId: state?.session?.user.id ?? null,
        };
      },
      makeSession: fleetSessionMaker(made, budget, reports),
      channelName: (vaultId) => options.state()?.vaults.find((v) => v.id === vaultId)?.name ?? null,
      workspaceName: (orgId) => options.state()?.organizations.find((o) => o.id === orgId)?.name ?? null,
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
  return { manager, channelFleet, screenSync, fleet, reports, budget };
}
