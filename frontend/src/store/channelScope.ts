/**
 * What the channel on screen's modules share: the scope of the channel an action works for (its
 * vault, epoch, and whether it is still the one on screen after an await), and small helpers of
 * note paths, waits and notice texts. Calls nothing of the store; every module of the channel on
 * screen may import it.
 */
import type { AppState, OpenVault } from "./appStateTypes";

export const MARKDOWN = /\.md$/i;

export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
export const stemOf = (name: string) => name.replace(/\.[^.]+$/, "");
export const quoted = (text: string) => `"${text}"`;
export const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
/** How long a patch of the titles waits at most for a note opening meanwhile. */
export const OPENING_WAIT_MS = 1_000;

export function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}

/** The same channel at the same opening: key and epoch. */
export const sameChannel = (a: OpenVault | null, b: OpenVault | null) =>
  a !== null && b !== null && a.key === b.key && a.epoch === b.epoch;

/** The scope of the channel on screen an action works for, read from the store's `get`. */
export function channelScope(get: () => AppState) {
  /** The channel an action works for; `still()` tells whether it is still the one on screen. */
  function scope() {
    const vault = get().vault;
    return {
      vault,
      epoch: vault?.epoch ?? null,
      still: () => vault !== null && sameChannel(get().vault, vault),
    };
  }
  return scope;
}

/** The channel an action works for, its epoch, and whether it is still the one on screen. */
export type ChannelScope = ReturnType<ReturnType<typeof channelScope>>;
