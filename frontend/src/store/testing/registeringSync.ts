// For the store's tests on a real host and the stand-in: a screen sync whose every start runs the
// real channel registry over the channel's folder, registering each note with the server before it
// reports the channel primed. The notes' texts are not sent; the registry is what these tests read.
import { folderNoteHashes, getVaultConfig, renamePath, setVaultConfig } from "../../native/commands";
import type { Account } from "../../server/accounts";
import { ChannelRegistry } from "../../sync/channelRegistry";
import { idleScreenSync, type ScreenSync } from "../syncParts";

/** The screen sync double and the channels it registered (channel id → note paths). */
export function registeringSync(): { sync: ScreenSync; registered: Map<string, string[]> } {
  const registered = new Map<string, string[]>();
  let on = false;
  const sync: ScreenSync = {
    ...idleScreenSync(),
    async enable(_auth, vault, options, account) {
      const channel = vault as { orgId: string; vaultId: string | null; path: string; epoch: number };
      const who = account as Account;
      if (channel.vaultId === null) return { ok: false, reason: "no channel" };
      const registry = new ChannelRegistry(
        {
          readConfig: () => getVaultConfig(channel.epoch),
          writeConfig: (text) => setVaultConfig(text, channel.epoch),
          movePath: (from, to) => renamePath(from, to, channel.epoch),
          rebindNoteId: async () => true,
          current: () => true,
          signedInUserId: () => who.userId,
        },
        who.client,
      );
      if (!(await registry.primeLocal(channel.orgId, channel.vaultId)))
        registry.adoptChannel(channel.orgId, channel.vaultId);
      const files = ((await folderNoteHashes(channel.path)) ?? []) as { path: string; kind: string }[];
      const notes = files.filter((f) => f.kind === "note").map((f) => f.path);
      for (const path of notes) {
        const parent = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
        await registry.folderChainFor(parent);
        await registry.registerNote(path, null);
      }
      await registry.flushCheckpoint();
      registered.set(channel.vaultId, notes);
      on = true;
      (options as { onPrimed?: () => void }).onPrimed?.();
      return { ok: true };
    },
    disable: () => void (on = false),
    isEnabled: () => on,
  };
  return { sync, registered };
}
