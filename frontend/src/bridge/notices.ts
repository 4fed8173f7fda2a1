/**
 * The notice list: short messages shown at the bottom of the window. It holds the 4 newest; a view
 * reads it with `useNotices` and times each notice out by its `ttl` (0 = until dismissed).
 */
import { useSyncExternalStore } from "react";

export interface Notice {
  id: number;
  text: string;
  tone: string;
  /** Milliseconds on screen; 0 stays until dismissed. */
  ttl: number;
  link?: string;
  action?: { label: string; run: () => void };
}

export interface NoticeOptions {
  sticky?: boolean;
  link?: string;
  action?: Notice["action"];
}

const MAX_NOTICES = 4;
const DEFAULT_TTL = 4200;

let list: readonly Notice[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function changed(next: readonly Notice[]): void {
  list = next;
  for (const listener of [...listeners]) listener();
}

/** Shows a notice; answers its id. An "error" notice, or a sticky one, stays until dismissed. */
export function notify(text: string, tone = "success", options: NoticeOptions = {}): number {
  const id = nextId++;
  const notice: Notice = { id, text, tone, ttl: tone === "error" || options.sticky ? 0 : DEFAULT_TTL };
  if (options.link !== undefined) notice.link = options.link;
  if (options.action !== undefined) notice.action = options.action;
  changed([...list, notice].slice(-MAX_NOTICES));
  return id;
}

/** Removes a notice; listeners are told only when one was removed. */
export function dismiss(id: number): void {
  if (list.some((n) => n.id === id)) changed(list.filter((n) => n.id !== id));
}

/** The notices on screen now. */
export function currentNotices(): readonly Notice[] {
  return list;
}

/** Tells `listener` of every change of the list; returns its remover. */
export function onNoticesChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The notice list for a view, kept current. */
export function useNotices(): readonly Notice[] {
  return useSyncExternalStore(onNoticesChange, currentNotices, currentNotices);
}
