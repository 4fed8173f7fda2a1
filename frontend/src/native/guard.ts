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

/** A refusal's text: the text itself, or an error's message. */
function refusalText(error: unknown): string | undefined {
  if (typeof error === "string") return error;
  if (error !== null && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return undefined;
}

/** True for the host's refusal of a stale or missing channel, as a text or as an error's message. */
export function isVaultMismatch(error: unknown): boolean {
  return refusalText(error)?.startsWith("vault-mismatch") ?? false;
}

/**
 * True for a refusal that says the caller's channel is no longer the one open: a vault-mismatch, or
 * "no channel is open" once the foreground channel was closed (its folder gone, another opened).
 */
export function isChannelGone(error: unknown): boolean {
  const text = refusalText(error);
  return text !== undefined && (text.startsWith("vault-mismatch") || text === "no channel is open");
}
