/**
 * The page's notice list: short messages the toasts show. The four newest are kept; a notice with
 * a `ttl` is removed by the toast view when its time runs out, errors stay until dismissed.
 */
export type NoticeTone = "neutral" | "success" | "error" | "accent";

export interface Notice {
  id: number;
  text: string;
  tone: NoticeTone;
  ttl: number;
  link?: { href: string; label: string };
  action?: { label: string; run: () => void };
}

type Listener = (notices: readonly Notice[]) => void;

let notices: readonly Notice[] = [];
let nextId = 1;
const listeners = new Set<Listener>();

function publish(next: readonly Notice[]): void {
  notices = next;
  for (const listener of [...listeners]) listener(notices);
}

/** Adds a notice; answers its id. */
export function notify(text: string, tone: NoticeTone = "neutral", extra: Partial<Omit<Notice, "id">> = {}): number {
  const id = nextId++;
  const ttl = extra.ttl ?? (tone === "error" ? 0 : 4200);
  publish([...notices, { tone, ...extra, id, text, ttl }].slice(-4));
  return id;
}

export function dismissNotice(id: number): void {
  publish(notices.filter((n) => n.id !== id));
}

export function currentNotices(): readonly Notice[] {
  return notices;
}

export function onNotices(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
