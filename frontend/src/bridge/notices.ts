/**
 * The page's one notice list: short messages the toasts show at the bottom of the window. It holds
 * the 4 newest; the toast view times each out by its `ttl` (0 = until dismissed). Every layer that
 * tells the user something (the bridge's save notices, the store, the shell) adds to this list.
 */
export type NoticeTone = "neutral" | "success" | "error" | "accent";

export interface Notice {
  id: number;
  text: string;
  tone: NoticeTone;
  /** Milliseconds on screen; 0 stays until dismissed. */
  ttl: number;
  link?: { href: string; label: string };
  action?: { label: string; run: () => void };
}

export interface NoticeOptions {
  /** Milliseconds on screen; by default 4,200, and 0 (until dismissed) for errors and sticky notices. */
  ttl?: number;
  sticky?: boolean;
  link?: Notice["link"];
  action?: Notice["action"];
}

type Listener = (notices: readonly Notice[]) => void;

const MAX_NOTICES = 4;
const DEFAULT_TTL = 4200;

let notices: readonly Notice[] = [];
let nextId = 1;
const listeners = new Set<Listener>();

function publish(next: readonly Notice[]): void {
  notices = next;
  for (const listener of [...listeners]) listener(notices);
}

/** Adds a notice (a success unless `tone` says otherwise); answers its id. */
export function notify(text: string, tone: NoticeTone = "success", options: NoticeOptions = {}): number {
  const id = nextId++;
  const ttl = options.ttl ?? (tone === "error" || options.sticky ? 0 : DEFAULT_TTL);
  const notice: Notice = { id, text, tone, ttl };
  if (options.link !== undefined) notice.link = options.link;
  if (options.action !== undefined) notice.action = options.action;
  publish([...notices, notice].slice(-MAX_NOTICES));
  return id;
}

/** Gives a notice still on screen a new text (a long task's progress); listeners are told only then. */
export function updateNotice(id: number, text: string): void {
  if (notices.some((n) => n.id === id && n.text !== text))
    publish(notices.map((n) => (n.id === id ? { ...n, text } : n)));
}

/** Removes a notice; listeners are told only when one was removed. */
export function dismissNotice(id: number): void {
  if (notices.some((n) => n.id === id)) publish(notices.filter((n) => n.id !== id));
}

/** The notices on screen now. */
export function currentNotices(): readonly Notice[] {
  return notices;
}

/** Tells `listener` the list after every change; answers its remover. */
export function onNotices(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
