/**
 * The offer to connect an AI to the active workspace: opening it from the prompt and closing it.
 * May call the offer's rules.
 */
import { offerForActiveWorkspace } from "../server/connectAi";
import type { FolderWork } from "./folderWork";

/** The store actions on the connect-AI offer. */
export interface ConnectAiActions {
  closeConnectAi(): void;
  openConnectAiFromPrompt(): void;
}

/** Builds the connect-AI actions over the shared folder work. */
export function connectAiActions(w: FolderWork): ConnectAiActions {
  const { set, get, accounts } = w;

  return {
    closeConnectAi() {
      set({ connectAiOffer: null });
    },

    openConnectAiFromPrompt() {
      const offer = offerForActiveWorkspace({
        account: accounts.activeAccount(),
        activeOrganizationId: get().session?.activeOrganizationId,
        organizations: get().organizations,
        current: get().connectAiOffer,
      });
      if (offer !== undefined) set({ connectAiOffer: offer });
    },
  };
}
