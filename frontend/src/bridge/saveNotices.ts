/**
 * Notices for notes that could not be saved: one failure notice per (channel, note) until the save
 * recovers, and the count of failed attempts that the quit flow and the status line read.
 */
import { isolateName } from "../native/isolate";
import { dismissNotice, notify } from "./notices";

const counts = new Map<string, number>();
const onScreen = new Map<string, number>();
const countListeners = new Set<() => void>();

const keyOf = (vaultKey: string, path: string) => `${vaultKey}\u0000${path}`;
const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

function tellCounts(): void {
  for (const listener of [...countListeners]) {
    try {
      listener();
    } catch (error) {
      console.error("[bridge] a save-count listener failed", error);
    }
  }
}

function reasonOf(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.length > 160 ? text.slice(0, 157) + "…" : text;
}

/** Records a failed save attempt and shows its notice once. The foreground channel's key is "screen". */
export function reportSaveFailed(path: string, error: unknown, attempt: number, vaultKey = "screen"): void {
  const key = keyOf(vaultKey, path);
  if (attempt > (counts.get(key) ?? 0)) {
    counts.set(key, attempt);
    tellCounts();
  }
  if (onScreen.has(key)) return;
  const text = `Couldn't save "${fileName(path)}" to disk: ${reasonOf(error)}. Your text is kept and the save will be retried.`;
  onScreen.set(key, notify(text, "error"));
  if (attempt > 1) console.warn(`[bridge] save still failing for ${isolateName(path)} (attempt ${attempt})`);
}

/** Forgets a note's failures; a failure notice on screen gives way to "Saved". */
export function reportSaveRecovered(path: string, vaultKey = "screen"): void {
  const key = keyOf(vaultKey, path);
  if (counts.delete(key)) tellCounts();
  const id = onScreen.get(key);
  if (id === undefined) return;
  onScreen.delete(key);
  dismissNotice(id);
  notify(`Saved "${fileName(path)}"`, "success");
}

/** Forgets every failure of a channel and dismisses its notices. */
export function forgetVaultSaves(vaultKey: string): void {
  const prefix = `${vaultKey}\u0000`;
  let any = false;
  for (const key of [...counts.keys()]) {
    if (key.startsWith(prefix)) any = counts.delete(key) || any;
  }
  for (const [key, id] of [...onScreen]) {
    if (!key.startsWith(prefix)) continue;
    onScreen.delete(key);
    dismissNotice(id);
  }
  if (any) tellCounts();
}

/** How many notes have failed to save 2 or more times in a row. */
export function stuckSaveCount(): number {
  let n = 0;
  for (const count of counts.values()) if (count >= 2) n += 1;
  return n;
}

export function onSaveCountsChange(listener: () => void): () => void {
  countListeners.add(listener);
  return () => countListeners.delete(listener);
}
