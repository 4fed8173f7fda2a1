/**
 * Whether the workspace rail and the channel column of a workspace are hidden, kept on this
 * computer (`context.orgRailCollapsed`, and `context.vaultColumnCollapsed` per
 * "<server without trailing slashes>|<workspace id>"), with a hook that follows both.
 */
import { useSyncExternalStore } from "react";
import type { AppState } from "../../store/appStateTypes";
import { listedOnScreen } from "../../store/boundFolders";

const RAIL_KEY = "context.orgRailCollapsed";
const COLUMN_KEY = "context.vaultColumnCollapsed";
const listeners = new Set<() => void>();
let version = 0;

const read = (key: string) => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const write = (key: string, value: string) => {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage refused: the choice lasts while the page does.
  }
  version += 1;
  for (const listener of listeners) listener();
};
const columns = (): Record<string, boolean> => {
  try {
    const value: unknown = JSON.parse(read(COLUMN_KEY) ?? "{}");
    return value !== null && typeof value === "object" ? (value as Record<string, boolean>) : {};
  } catch {
    return {};
  }
};

/** The key of a workspace's column. */
export const columnKey = (server: string, orgId: string) => `${server.replace(/\/+$/, "")}|${orgId}`;

export const railCollapsed = () => read(RAIL_KEY) === "1";
export const columnCollapsed = (key: string) => columns()[key] === true;

/** Hides or shows the rail; with no value, flips it. */
export function setRailCollapsed(collapsed = !railCollapsed()): void {
  write(RAIL_KEY, collapsed ? "1" : "0");
}

/** Hides or shows a workspace's column; with no value, flips it. */
export function setColumnCollapsed(key: string, collapsed = !columnCollapsed(key)): void {
  const next = { ...columns() };
  if (collapsed) next[key] = true;
  else delete next[key];
  write(COLUMN_KEY, JSON.stringify(next));
}

/** Re-renders on every change of either choice. */
export function useRailLayout(): number {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    () => version,
  );
}

/** Flips the column of the workspace the channel on screen belongs to; nothing outside a workspace. */
export function toggleColumnOnScreen(state: Pick<AppState, "vault" | "vaults" | "serverUrl">): void {
  const orgId = listedOnScreen(state)?.orgId;
  if (orgId !== undefined) setColumnCollapsed(columnKey(state.serverUrl, orgId));
}
