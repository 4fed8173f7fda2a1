/**
 * Subscriptions to the host's events. Each resolves to the function that unsubscribes. The
 * foreground `files-changed` filter passes events for the current channel, events that name no
 * channel, and every event while no current channel is set.
 */
import { listen } from "./transport";
import { currentVaultKey } from "./vaultKey";

export interface FileChange {
  path: string;
  kind?: string;
  [key: string]: unknown;
}

export type FilesChangedHandler = (changes: FileChange[], vault: string | undefined) => void;

function filesChanged(payload: unknown): { changes: FileChange[]; vault: string | undefined } {
  const event = (payload ?? {}) as { changes?: unknown; vault?: unknown };
  return {
    changes: Array.isArray(event.changes) ? (event.changes as FileChange[]) : [],
    vault: typeof event.vault === "string" ? event.vault : undefined,
  };
}

function inForeground(vault: string | undefined): boolean {
  const key = currentVaultKey();
  return vault === undefined || key === null || vault === key;
}

/** `files-changed` for the channel in the foreground. */
export function onFilesChanged(handler: FilesChangedHandler): Promise<() => void> {
  return listen("files-changed", (payload) => {
    const { changes, vault } = filesChanged(payload);
    if (inForeground(vault)) handler(changes, vault);
  });
}

/** `files-changed` for every channel. */
export function onAnyFilesChanged(handler: FilesChangedHandler): Promise<() => void> {
  return listen("files-changed", (payload) => {
    const { changes, vault } = filesChanged(payload);
    handler(changes, vault);
  });
}

/** `files-changed` for the channel in the foreground, one change at a time. */
export function onFileChange(handler: (change: FileChange, vault: string | undefined) => void): Promise<() => void> {
  return onFilesChanged((changes, vault) => {
    for (const change of changes) handler(change, vault);
  });
}

export const onVaultOpened = (handler: (payload: unknown) => void) => listen("vault-opened", handler);
export const onIndexReady = (handler: (payload: unknown) => void) => listen("index-ready", handler);
export const onIndexSetAside = (handler: (payload: unknown) => void) => listen("index-set-aside", handler);
export const onVaultFolderGone = (handler: (payload: unknown) => void) => listen("vault-folder-gone", handler);

/** `file-dialog:open`: a file dialog of the serve door waits for the page's chooser. */
export const onFileDialogOpen = (handler: (payload: unknown) => void) => listen("file-dialog:open", handler);
/** `file-dialog:closed` {id}: the dialog was answered, here or in another tab, or no page is left to answer it. */
export const onFileDialogClosed = (handler: (payload: unknown) => void) => listen("file-dialog:closed", handler);

/** `lifecycle:quit-requested`: the handler is called with no argument. */
export const onQuitRequested = (handler: () => void) => listen("lifecycle:quit-requested", () => handler());
export const onCloseNotice = (handler: () => void) => listen("lifecycle:close-notice", () => handler());
export const onSystemWoke = (handler: () => void) => listen("system-woke", () => handler());
/**
 * `events-missed`: the serve door could not hand this page every event since it loaded (the page
 * was away too long, or the host started again), so what it shows may be out of date.
 */
export const onEventsMissed = (handler: () => void) => listen("events-missed", () => handler());
/** `deep-link://new-url`: the app's URLs that reached the running program. */
export const onDeepLinks = (handler: (urls: string[]) => void) =>
  listen("deep-link://new-url", (payload) =>
    handler(Array.isArray(payload) ? payload.filter((u): u is string => typeof u === "string") : []),
  );

/** A drag of files from the desktop over the window: where it is (physical pixels) and what it carries. */
export interface DragDropEvent {
  type: "over" | "drop" | "leave";
  paths: string[];
  position: { x: number; y: number };
}

/** The window's drag and drop of files from the desktop. */
export const onDragDrop = (handler: (event: DragDropEvent) => void) =>
  listen("drag-drop", (payload) => {
    const p = (payload ?? {}) as Partial<DragDropEvent>;
    if (p.type !== "over" && p.type !== "drop" && p.type !== "leave") return;
    const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === "string") : [];
    handler({ type: p.type, paths, position: { x: Number(p.position?.x ?? 0), y: Number(p.position?.y ?? 0) } });
  });
