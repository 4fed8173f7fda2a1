/**
 * The channel settings actions: the channel's icon, its top-level lock (`rootFrozen`), its AI
 * reach and the user's own AI choice, and reading these back from the server's channel list.
 */
import { parseVaultIcon } from "../rules/looks";
import { rootFrozenOf } from "../server/records";
import {
  clearVaultIcon,
  listVaults,
  setMyChannelAi as putMyChannelAi,
  setVaultIcon,
  updateVaultSettings,
  uploadVaultIcon,
} from "../server/endpoints";
import type { AppState, ListedVault } from "./appStateTypes";
import type { ServerScope } from "./serverScope";

export interface ChannelSettingsActions {
  chooseVaultIcon(vaultId: string, glyph: string, colour: string): Promise<void>;
  uploadVaultIconImage(vaultId: string, image: Blob): Promise<void>;
  clearVaultIconChoice(vaultId: string): Promise<void>;
  refreshVaultSettings(): Promise<void>;
  refreshAfterAccessChange(): Promise<void>;
  setRootFrozen(on: boolean): Promise<void>;
  setChannelAiAllowed(vaultId: string, on: boolean): Promise<void>;
  setMyChannelAi(vaultId: string, on: boolean): Promise<void>;
  refreshChannelAi(vaultId: string): Promise<void>;
}

export interface ChannelSettingsContext {
  set(partial: Partial<AppState>): void;
  get(): AppState & {
    refreshLocks?(): Promise<void>;
    refreshVault?(options?: Record<string, unknown>): Promise<void>;
  };
  scope: ServerScope;
}

export const NOT_SYNCED_YET = "This channel isn't synced yet.";
export const SIGN_IN_FOR_CHANNEL = "Sign in to change this channel.";

type Rec = Record<string, unknown>;

/** The icon the server answered, kept in its own form as a listing holds it; one it does not make sense of is none. */
const listedIcon = (answer: unknown) => (parseVaultIcon(answer) === null ? null : answer);

export function channelSettingsActions(ctx: ChannelSettingsContext): ChannelSettingsActions {
  const { set, get, scope } = ctx;
  /** Changes under way or made per channel: a refresh that started before one does not write. */
  const changes = new Map<string, number>();
  const mark = (vaultId: string) => changes.set(vaultId, (changes.get(vaultId) ?? 0) + 1);

  function clientOr() {
    const client = scope.client();
    if (client === null) throw new Error(SIGN_IN_FOR_CHANNEL);
    return client;
  }

  const patchListed = (vaultId: string, patch: Partial<ListedVault>) =>
    set({ vaults: get().vaults.map((v) => (v.id === vaultId ? { ...v, ...patch } : v)) });

  async function withChange(vaultId: string, change: () => Promise<void>): Promise<void> {
    mark(vaultId);
    try {
      await change();
    } finally {
      mark(vaultId);
    }
  }

  const actions: ChannelSettingsActions = {
    async chooseVaultIcon(vaultId, glyph, colour) {
      patchListed(vaultId, { icon: listedIcon(await setVaultIcon(clientOr(), vaultId, glyph, colour)) });
    },

    async uploadVaultIconImage(vaultId, image) {
      patchListed(vaultId, { icon: listedIcon(await uploadVaultIcon(clientOr(), vaultId, image)) });
    },

    async clearVaultIconChoice(vaultId) {
      await clearVaultIcon(clientOr(), vaultId);
      patchListed(vaultId, { icon: null });
    },

    async refreshVaultSettings() {
      const channelId = scope.channelId();
      const client = scope.client();
      if (channelId === null || client === null || !scope.syncOn()) return set({ rootFrozen: false });
      try {
        const listed = new Map((await listVaults(client)).map((v) => [String(v.id), v]));
        if (scope.channelId() !== channelId) return;
        set({
          rootFrozen: rootFrozenOf(listed.get(channelId) ?? {}),
          vaults: get().vaults.map((v) => {
            const fresh = listed.get(v.id);
            if (fresh === undefined) return v;
            const name = typeof fresh.name === "string" ? fresh.name : v.name;
            return { ...v, name, rootFrozen: fresh.rootFrozen, aiAllowed: fresh.aiAllowed, myAi: fresh.myAi };
          }),
        });
      } catch {
        set({ rootFrozen: false });
      }
    },

    async refreshAfterAccessChange() {
      await Promise.all([get().refreshLocks?.(), get().refreshVault?.({ rosterInBackground: false })]);
    },

    async setRootFrozen(on) {
      const channelId = scope.channelId();
      if (channelId === null) throw new Error(NOT_SYNCED_YET);
      const answer = (await updateVaultSettings(clientOr(), channelId, { rootFrozen: on })) as Rec | null;
      if (scope.channelId() === channelId) set({ rootFrozen: rootFrozenOf(answer ?? {}) });
    },

    async setChannelAiAllowed(vaultId, on) {
      const client = clientOr();
      await withChange(vaultId, async () => {
        const answer = (await updateVaultSettings(client, vaultId, { aiAllowed: on })) as Rec | null;
        patchListed(vaultId, { aiAllowed: typeof answer?.aiAllowed === "boolean" ? answer.aiAllowed : on });
      });
    },

    async setMyChannelAi(vaultId, on) {
      const client = clientOr();
      await withChange(vaultId, async () => {
        const answer = (await putMyChannelAi(client, vaultId, on)) as Rec | null;
        patchListed(vaultId, { myAi: typeof answer?.myAi === "boolean" ? answer.myAi : on });
      });
    },

    async refreshChannelAi(vaultId) {
      const client = clientOr();
      const started = changes.get(vaultId) ?? 0;
      const fresh = (await listVaults(client)).find((v) => v.id === vaultId);
      if (fresh === undefined || (changes.get(vaultId) ?? 0) !== started) return;
      patchListed(vaultId, { aiAllowed: fresh.aiAllowed, myAi: fresh.myAi, canManage: fresh.canManage });
    },
  };
  return actions;
}
