/**
 * The page's own file chooser, for the serve door: there the host has no window to show a system
 * dialog in, so its file dialogs (`pick_folder`, `pick_files`, `save_file` and the commands built on
 * them) ask the pages instead (`file-dialog:open`), and the page answers with what the person chose
 * (`answer_file_dialog`). The callers stay the same in both doors. This module keeps the dialogs
 * waiting to be shown, the first of them on screen; a dialog answered in another tab, or one no
 * page is left to answer, is taken down (`file-dialog:closed`).
 */
import { useSyncExternalStore } from "react";
import { answerFileDialog } from "../../native/commands";
import { onFileDialogClosed, onFileDialogOpen } from "../../native/events";

type ChooserKind = "folder" | "files" | "save";

export interface ChooserRequest {
  id: number;
  kind: ChooserKind;
  /** The folder to start in (a folder dialog's `start`). */
  start?: string;
  /** The save dialog's suggested file name. */
  name?: string;
}

/** The request an event carries, or null when it is not one. */
function readRequest(payload: unknown): ChooserRequest | null {
  const p = (payload ?? {}) as Record<string, unknown>;
  if (typeof p.id !== "number" || (p.kind !== "folder" && p.kind !== "files" && p.kind !== "save")) return null;
  const request: ChooserRequest = { id: p.id, kind: p.kind };
  if (typeof p.start === "string") request.start = p.start;
  if (typeof p.name === "string") request.name = p.name;
  return request;
}

let waiting: ChooserRequest[] = [];
const listeners = new Set<() => void>();
/** The folder the last chooser ended in, where the next one without a start opens. */
let lastFolder: string | undefined;

function changed(next: ChooserRequest[]) {
  waiting = next;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** The dialog on screen, or null. */
export function useChooserRequest(): ChooserRequest | null {
  return useSyncExternalStore(subscribe, () => waiting[0] ?? null);
}

/** Listens for the host's dialogs for the life of the page; answers the function that stops. */
export function followFileDialogs(): () => void {
  const stops = [
    onFileDialogOpen((payload) => {
      const request = readRequest(payload);
      if (request !== null && !waiting.some((r) => r.id === request.id)) changed([...waiting, request]);
    }),
    onFileDialogClosed((payload) => {
      const id = (payload as { id?: unknown } | null)?.id;
      if (waiting.some((r) => r.id === id)) changed(waiting.filter((r) => r.id !== id));
    }),
  ];
  return () => stops.forEach((stop) => void stop.then((s) => s()));
}

/**
 * Answers the dialog `id` (null: cancelled). A refusal of the host (a place outside the ones the
 * chooser may show, a file that is gone) rejects with its text and the dialog stays; otherwise it
 * leaves the screen, and `folder` is where the next chooser opens.
 */
export async function answerChooser(id: number, paths: string[] | null, folder?: string): Promise<void> {
  await answerFileDialog(id, paths);
  if (folder !== undefined) lastFolder = folder;
  changed(waiting.filter((r) => r.id !== id));
}

/** Where a chooser opens: its own start, else where the last one ended, else the first place. */
export const openingFolder = (request: ChooserRequest): string | undefined => request.start ?? lastFolder;

/** The path of `name` in the folder `folder`. */
export const childPath = (folder: string, name: string): string =>
  folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
