/**
 * The preferences the store reads from local storage at creation and writes back through its
 * setters: activity status (per account), mention sound, properties mode, editor measure, line
 * numbers, maps mode and tree sort.
 */
import { readActivityStatus, readKey as read, writeKey } from "../sync/storageKeys";
import type { AppState } from "./appStateTypes";

export { readActivityStatus };

/** Stores a preference; a storage failure only loses it for the next page. */
export const storePreference = (key: string, value: string): void => writeKey(key, value);

const oneOf = <T extends string>(value: string | null, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;

/** The editor measure as stored: "full", or a number of characters in steps of 4 within 60..120. */
export function readEditorMeasure(stored: string | null, older: string | null): string {
  if (stored === null) return older === null || older === "off" ? "full" : "88";
  if (!/^\s*\d+(\.\d+)?\s*$/.test(stored)) return "full";
  return String(Math.min(120, Math.max(60, Math.round(Number(stored) / 4) * 4)));
}

/** Every preference key with its stored value. */
export function storedPreferences(): Partial<AppState> {
  return {
    activityStatus: readActivityStatus(null),
    mentionSound: read("context.mentionSound") !== "off",
    propertiesMode: oneOf(read("context.propertiesMode"), ["visible", "hidden", "source"], "hidden"),
    editorMeasure: readEditorMeasure(read("context.editorMeasure"), read("context.readableLineLength")),
    lineNumbers: read("context.lineNumbers") === "on",
    mapsMode: oneOf(read("context.mapsMode"), ["ask", "always", "never"], "ask"),
    treeSort: oneOf(read("context.treeSort"), ["name", "recent", "added"], "name"),
  };
}
