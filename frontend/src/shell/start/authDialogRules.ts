/**
 * The sign-in dialog's stored choices: which kind of server (`context.serverChoice`), and the
 * remembered email (`context.rememberEmail`, `context.rememberedEmail`), with the view the dialog
 * opens on.
 */
import { DEFAULT_SERVER_URL, normaliseServerUrl } from "../../server/serverClient";

type ServerChoice = "managed" | "custom" | null;
export type DialogView = "confirm-link" | "form" | "choose-server";

const CHOICE = "context.serverChoice";
const REMEMBER = "context.rememberEmail";
const REMEMBERED = "context.rememberedEmail";

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function write(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // kept for this page only
  }
}

export function serverChoice(): ServerChoice {
  const stored = read(CHOICE);
  return stored === "managed" || stored === "custom" ? stored : null;
}
export const storeServerChoice = (choice: "managed" | "custom") => write(CHOICE, choice);

/**
 * The view the dialog opens on; with no choice stored and an address other than the managed
 * service's, `custom` is stored at once.
 */
export function openingView(serverUrl: string, linkPending: boolean): DialogView {
  if (linkPending) return "confirm-link";
  if (serverChoice() !== null) return "form";
  if (serverUrl !== "" && normaliseServerUrl(serverUrl) !== normaliseServerUrl(DEFAULT_SERVER_URL)) {
    storeServerChoice("custom");
    return "form";
  }
  return "choose-server";
}

export const rememberEmailOn = () => read(REMEMBER) === "on";
export const rememberedEmail = () => read(REMEMBERED) ?? "";

/** Turning the option off forgets the remembered email at once. */
export function setRememberEmail(on: boolean): void {
  write(REMEMBER, on ? "on" : null);
  if (!on) write(REMEMBERED, null);
}

/** After a successful email sign-in: the email is kept while the option is on (removed when empty). */
export function keepEmail(email: string): void {
  if (!rememberEmailOn()) return;
  write(REMEMBERED, email.trim() === "" ? null : email.trim());
}
