/**
 * The session's drains and socket made of the real parts: an `UploadRun` per drain over the
 * given note operations, and a `VaultSyncClient` for the channel with the session's handlers.
 */
import type { DrainOptions, EngineHandlers, SessionDrain, SessionEngine } from "./sessionParts";
import { UploadRun, type UploadDeps, type UploadRunOptions } from "./uploadRun";
import { VaultSyncClient, type VaultSyncOptions } from "./vaultSyncClient";

/** Drains that upload through these note operations (`extra` sets limits such as concurrency). */
export function uploadDrains(
  deps: UploadDeps,
  extra: Partial<Omit<UploadRunOptions, "deps">> = {},
): (options: DrainOptions) => SessionDrain {
  return (options) => new UploadRun({ ...extra, ...options, deps });
}

/** The channel's socket with the session's handlers. */
export function vaultEngines(
  base: Pick<VaultSyncOptions, "api" | "vaultId" | "sink"> & Partial<VaultSyncOptions>,
): (handlers: EngineHandlers) => SessionEngine {
  return (handlers) => new VaultSyncClient({ ...base, ...handlers });
}
