/**
 * The usual bridge IO: a bridge bound to the native commands of one channel, named by its guard (a
 * foreground epoch, or a background {epoch, vault}). Write failures become save notices, refusals
 * and typed ranges go to the page-wide listeners under the guard's scope key.
 */
import * as commands from "../native/commands";
import { sha256Text } from "../native/offThread";
import type { VaultGuard } from "../native/guard";
import type { BridgeIo } from "./bridgeIo";
import { reportIngestRefused, reportTypedRange, scopeKey } from "./bridgeListeners";
import { reportSaveFailed, reportSaveRecovered } from "./saveNotices";

/** The bridge IO of the channel the guard names. */
export function bridgeIo(guard: VaultGuard): BridgeIo {
  const vaultKey = guard !== null && typeof guard === "object" ? guard.vault : "screen";
  const scope = scopeKey(guard);
  return {
    readFile: (path) => commands.readNote(path, guard),
    writeFileAtomic: (path, text, expectedHash, durable, mustExist) =>
      commands.writeNote(path, text, guard, expectedHash, durable, mustExist),
    fileExists: (path) => commands.noteExists(path, guard),
    sha256: sha256Text,
    onWriteFailed: (path, error, attempt) => reportSaveFailed(path, error, attempt, vaultKey),
    onWriteRecovered: (path) => reportSaveRecovered(path, vaultKey),
    onIngestRefused: (path) => reportIngestRefused(scope, path),
    onTypedRange: (docId, client, from, to) => reportTypedRange(scope, docId, client, from, to),
    persistence: {
      loadState: (docId, parts) => commands.loadYjsState(docId, guard, parts),
      appendUpdate: (docId, update) => commands.appendYjsUpdate(docId, update, guard),
      appendUpdateOnUnload: (docId, update) => commands.appendYjsUpdateOnUnload(docId, update, guard),
      saveSnapshot: (docId, snapshot, vector, rows) => commands.saveYjsSnapshot(docId, snapshot, vector, guard, rows),
      saveDiskReplica: (docId, state) => commands.saveYjsDiskReplica(docId, state, guard),
      saveDiskReplicaPending: (docId, state, hash, durable) =>
        commands.saveYjsDiskReplicaPending(docId, hash, state, guard, durable),
    },
  };
}
