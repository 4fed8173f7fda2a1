/**
 * What follows the first channel this computer has (made, joined or brought in): the walkthrough
 * is marked due and held back while the AI connector offer is decided; the offer is made for the
 * account when it has no connector and was not offered one. The hold ends once the offer is
 * settled: not made, or closed. Both happen once: the walkthrough once seen is never due again,
 * and an account is offered the connector once.
 */
import type { StoreApi } from "zustand/vanilla";
import {
  markConnectAiOffered,
  offerForActiveWorkspace,
  pageFlags,
  shouldOfferConnectAi,
  type AiConnector,
} from "../server/connectAi";
import { listAiConnectors } from "../server/endpoints";
import type { AppStore } from "./appStoreType";
import { Walkthrough } from "./walkthrough";

/** How long the walkthrough waits at most for the AI connector offer. */
const WALKTHROUGH_HOLD_MS = 15_000;

/** The page's one walkthrough schedule. */
export const pageWalkthrough = new Walkthrough();

/** The first-channel follow-ups for the page's store; the store calls them after making a channel. */
export function followFirstChannel(store: StoreApi<AppStore>, walkthrough: Walkthrough = pageWalkthrough): void {
  walkthrough.markDue();
  walkthrough.hold(WALKTHROUGH_HOLD_MS);
  void offerConnector(store).then(
    (offered) => {
      if (!offered) return walkthrough.release();
      const stop = store.subscribe((state) => {
        if (state.connectAiOffer === null) {
          stop();
          walkthrough.release();
        }
      });
    },
    () => walkthrough.release(),
  );
}

/** Makes the AI connector offer when it is due; answers whether it was made. */
async function offerConnector(store: StoreApi<AppStore>): Promise<boolean> {
  const state = store.getState();
  const account = state.accounts.find((a) => a.key === state.activeAccountKey);
  const orgId = state.session?.activeOrganizationId ?? null;
  if (account === undefined || account.status !== "signed-in" || orgId === null) return false;
  const connectors = (await listAiConnectors(account.client)) as unknown as AiConnector[];
  if (!shouldOfferConnectAi({ accountKey: account.key, hasChannels: true, connectors }, pageFlags)) return false;
  const latest = store.getState();
  const offer = offerForActiveWorkspace({
    account,
    activeOrganizationId: orgId,
    organizations: latest.organizations,
    current: latest.connectAiOffer,
  });
  if (offer === undefined) return false;
  markConnectAiOffered(account.key, pageFlags);
  store.setState({ connectAiOffer: offer });
  return true;
}
