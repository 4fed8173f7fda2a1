/**
 * The shell's helpers every view uses: message and confirmation dialogs, opening a link, a file or
 * a folder, and the wording of the actions that show a file in the file manager. They reach the
 * shell's own operations ("plugin:<area>:<operation>") through the command road.
 */
import { invoke } from "./transport";

type DialogKind = "info" | "warning" | "error";

/** Shows a message; resolves with the label of the button pressed (the shell's OK when none given). */
export function message(text: string, options: { title?: string; kind?: DialogKind; buttons?: string[] } = {}) {
  return invoke("plugin:dialog:message", { message: text, ...options }) as Promise<string | null>;
}

interface ConfirmOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** Asks a yes-or-no question; true when the OK label (or the shell's yes) was pressed. */
export async function confirm(text: string, options: string | ConfirmOptions = {}): Promise<boolean> {
  const o: ConfirmOptions = typeof options === "string" ? { title: options } : options;
  const labelled = o.okLabel !== undefined || o.cancelLabel !== undefined;
  const ok = labelled ? (o.okLabel ?? "Yes") : "Yes";
  const buttons = labelled ? [ok, o.cancelLabel ?? "No"] : ["Yes", "No"];
  const pressed = await message(text, { title: o.title, kind: o.kind, buttons });
  return pressed === ok;
}

/** An information confirmation with the given labels. */
export function ask(o: { title: string; message: string; accept: string; decline: string }): Promise<boolean> {
  return confirm(o.message, { title: o.title, kind: "info", okLabel: o.accept, cancelLabel: o.decline });
}

/** The application's version, from the shell's app operation. */
export const appVersion = () => invoke("plugin:app:version") as Promise<string>;

export const openUrl = (url: string) => invoke("plugin:opener:open-url", { url }) as Promise<void>;
const openPathOnly = (path: string) => invoke("plugin:opener:open-path", { path }) as Promise<void>;
const revealOnly = (path: string) => invoke("plugin:opener:reveal-item-in-dir", { path }) as Promise<void>;

/** Opens a path with the system's handler, or else shows it in the file manager. */
export async function openPath(path: string): Promise<void> {
  try {
    await openPathOnly(path);
  } catch {
    await revealOnly(path);
  }
}

/** Shows a path in the file manager, or else opens it. */
export async function revealPath(path: string): Promise<void> {
  try {
    await revealOnly(path);
  } catch {
    await openPathOnly(path);
  }
}

type Desk = "mac" | "windows" | "other";
function deskOf(userAgent: string): Desk {
  if (/Mac|iPhone|iPad/.test(userAgent)) return "mac";
  if (userAgent.includes("Win")) return "windows";
  return "other";
}

export function fileManagerLabel(userAgent = navigator.userAgent): string {
  return { mac: "Reveal in Finder", windows: "Show in Explorer", other: "Show in file manager" }[deskOf(userAgent)];
}

export function openChannelLabel(userAgent = navigator.userAgent): string {
  return {
    mac: "Open channel in Finder",
    windows: "Open channel in Explorer",
    other: "Open channel in file manager",
  }[deskOf(userAgent)];
}

/** Unminimises, shows and focuses the main window; each step's failure is ignored. */
export async function bringWindowForward(): Promise<void> {
  for (const step of ["unminimize", "show", "set-focus"]) await invoke(`plugin:window:${step}`).catch(() => {});
}

/** The deep links the app was started with (none: an empty list). */
export async function startDeepLinks(): Promise<string[]> {
  const urls = await invoke("plugin:deep-link:get-current");
  return Array.isArray(urls) ? urls.filter((u): u is string => typeof u === "string") : [];
}
