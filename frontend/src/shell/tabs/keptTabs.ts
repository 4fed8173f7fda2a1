/**
 * The open tabs of each channel, kept in local storage under `context.openTabs:{channel folder}`
 * (a JSON array of note paths, in tab order), so that a reload, a new start of the program or a
 * return to the channel brings them back. When a channel comes on screen its kept tabs are put
 * back, those whose notes are gone left out, before any tab it opens meanwhile; from then on every
 * change of the tabs is written. An unavailable or full storage only loses the tabs.
 */
import { noteExists } from "../../native/commands";
import type { AppStoreApi } from "../../store/appStore";

const keyOf = (folder: string) => `context.openTabs:${folder}`;

function readTabs(folder: string): string[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(keyOf(folder)) ?? "[]");
    return Array.isArray(value) ? value.filter((p): p is string => typeof p === "string" && p !== "") : [];
  } catch {
    return [];
  }
}

let written = "";

function writeTabs(folder: string, tabs: string[]): void {
  const text = `${folder}\n${JSON.stringify(tabs)}`;
  if (text === written) return;
  written = text;
  try {
    if (tabs.length === 0) localStorage.removeItem(keyOf(folder));
    else localStorage.setItem(keyOf(folder), JSON.stringify(tabs));
  } catch {
    // A full or refused storage costs the tabs' return only.
  }
}

/** Keeps and restores the tabs of the channel on screen for the life of the page. */
export function keepOpenTabs(store: AppStoreApi): () => void {
  let folder: string | null = null;
  let restoring: string | null = null;

  const restore = async (path: string) => {
    restoring = path;
    const kept = readTabs(path);
    const present = await Promise.all(kept.map((tab) => noteExists(tab).catch(() => false)));
    if (restoring !== path) return;
    restoring = null;
    const state = store.getState();
    if (state.vault?.path !== path) return;
    const tabs = kept.filter((_, i) => present[i] === true);
    for (const tab of state.openTabs) if (!tabs.includes(tab)) tabs.push(tab);
    store.setState({ openTabs: tabs });
    writeTabs(path, tabs);
  };

  return store.subscribe((state) => {
    const path = state.vault?.path ?? null;
    if (path !== folder) {
      folder = path;
      restoring = null;
      if (path !== null) void restore(path);
      return;
    }
    if (path !== null && restoring === null) writeTabs(path, state.openTabs);
  });
}
