/**
 * The page-wide dialog slot: one dialog request at a time, or none, with subscribers. A request
 * for any dialog but the workspace creation and the picture check remembers the element that had
 * focus, which gets it back when the request is closed.
 */
import { useSyncExternalStore } from "react";
import { refusedRequest, type SettingsRequest } from "../settings/settingsModel";

export type DialogRequest =
  | { kind: "create-organisation" }
  /** The pictures at the top of channel `vaultId`. */
  | { kind: "picture-check"; vaultId: string }
  | { kind: "app-settings"; tab?: string }
  | { kind: "accounts"; accountKey: string; page?: string }
  | { kind: "workspace-settings"; tab: string }
  | { kind: "you-in-workspace"; tab: string }
  | { kind: "profile" };

const KINDS: ReadonlySet<string> = new Set<DialogRequest["kind"]>([
  "create-organisation",
  "picture-check",
  "app-settings",
  "accounts",
  "workspace-settings",
  "you-in-workspace",
  "profile",
]);

const KEEPS_NO_FOCUS: ReadonlySet<DialogRequest["kind"]> = new Set(["create-organisation", "picture-check"]);

export class DialogSlot {
  private held: { request: DialogRequest; returnTo: HTMLElement | null } | null = null;
  private readonly listeners = new Set<() => void>();

  /** The request in the slot, or null. */
  current = (): DialogRequest | null => this.held?.request ?? null;

  /**
   * Puts `request` in the slot in place of any other. A request no dialog answers (an unknown kind,
   * or a settings surface or page the window does not know) is refused with a warning.
   */
  open(request: DialogRequest): void {
    const settings = KINDS.has(request.kind) ? settingsRequestOf(request) : null;
    const refusal = !KINDS.has(request.kind)
      ? `no dialog "${String(request.kind)}"`
      : settings === null
        ? null
        : refusedRequest(settings);
    if (refusal !== null) {
      // Nothing changes: whatever the slot holds stays.
      console.warn(`[dialogs] refused a dialog request: ${refusal}`);
      return;
    }
    let returnTo: HTMLElement | null = null;
    if (!KEEPS_NO_FOCUS.has(request.kind)) {
      // A request that takes over from another keeps the element that one remembered: focus is
      // inside that dialog by now.
      const focused = document.activeElement;
      returnTo = this.held?.returnTo ?? (focused instanceof HTMLElement && focused !== document.body ? focused : null);
    }
    this.held = { request, returnTo };
    this.notify();
  }

  /**
   * Empties the slot (only when it still holds `request`, when one is given) and gives focus back to
   * the element the request remembered, once the dialog has gone.
   */
  close(request?: DialogRequest): void {
    if (this.held === null || (request !== undefined && this.held.request !== request)) return;
    const { returnTo } = this.held;
    this.held = null;
    this.notify();
    if (returnTo !== null)
      queueMicrotask(() => {
        if (returnTo.isConnected) returnTo.focus();
      });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

/** The page's one slot. */
export const dialogSlot = new DialogSlot();

/** The slot's request, re-rendering when it changes. */
export function useDialogRequest(): DialogRequest | null {
  return useSyncExternalStore(dialogSlot.subscribe, dialogSlot.current);
}

/** Where the settings window opens for a settings request: the surface, with its page or account. */
export function settingsRequestOf(request: DialogRequest): SettingsRequest | null {
  switch (request.kind) {
    case "app-settings":
      return { surface: "computer", page: request.tab };
    case "accounts":
      return { surface: "accounts", accountKey: request.accountKey, page: request.page };
    case "workspace-settings":
      return { surface: "workspace", page: request.tab };
    case "you-in-workspace":
      return { surface: "you", page: request.tab };
    case "profile":
      return { surface: "you", page: "profile" };
    default:
      return null;
  }
}
