/**
 * The vault guard: which channel a vault-scoped command means. A number is the epoch of the channel
 * open in the foreground; null or absent means no epoch is known; a record names a channel open in
 * the background by its epoch and vault key. The host refuses a call whose guard no longer names an
 * open channel with a text that begins "vault-mismatch".
 */
export type VaultGuard = number | null | undefined | { epoch: number; vault: string };

export interface GuardArgs {
  expectedEpoch: number | null;
  vault?: string;
}

/** The JSON keys a guard adds to a command's arguments. */
export function guardArgs(guard: VaultGuard): GuardArgs {
  if (guard !== null && typeof guard === "object") return { expectedEpoch: guard.epoch, vault: guard.vault };
  return { expectedEpoch: typeof guard === "number" ? guard : null };
}

/** True for the host's refusal of a stale or missing channel, as a text or as an error's message. */
export function isVaultMismatch(error: unknown): boolean {
  if (typeof error === "string") return error.startsWith("vault-mismatch");
  if (error !== null && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    return typeof message === "string" && message.startsWith("vault-mismatch");
  }
  return false;
}
