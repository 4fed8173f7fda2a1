/**
 * The request to check a channel's pictures at its top level: the shell shows the check while a
 * request is present; a newer request has a larger token.
 */
import type { AppState } from "./appState";

export interface PictureCheckActions {
  /** Asks the shell to check the pictures of channel `vaultId`. */
  requestPictureCheck(vaultId: string): void;
  /** Forgets the request once the check is shown or closed. */
  clearPictureCheck(): void;
}

export function pictureCheckActions(ctx: {
  set(partial: Partial<AppState>): void;
  get(): AppState;
}): PictureCheckActions {
  return {
    requestPictureCheck(vaultId) {
      const token = (ctx.get().pictureCheckRequest?.token ?? 0) + 1;
      ctx.set({ pictureCheckRequest: { vaultId, token } });
    },
    clearPictureCheck: () => ctx.set({ pictureCheckRequest: null }),
  };
}
