// @vitest-environment node
// The first-channel follow-ups against the stand-in: the walkthrough is due and held back while the
// AI connector offer is decided, the offer is made once and only without a connector, and the hold
// ends when the offer is settled.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryStorage } from "../server/testing/memoryStorage";
import { followFirstChannel } from "./firstChannel";
import { storeOnStandin, type StoreOnStandin } from "./testing/storeOnStandin";
import { Walkthrough } from "./walkthrough";

let s: StoreOnStandin;
beforeEach(async () => {
  vi.stubGlobal("localStorage", memoryStorage());
  s = await storeOnStandin();
  const [ada] = s.held;
  s.store.setState({
    authStatus: "signed-in",
    accounts: s.held,
    activeAccountKey: ada!.key,
    session: { ...ada!.session, activeOrganizationId: s.orgId } as never,
    organizations: [{ id: s.orgId, name: "Team" }],
  });
});
afterEach(async () => {
  await s.stop();
  vi.unstubAllGlobals();
});

describe("after a first channel", () => {
  it("the walkthrough waits for the AI connector offer, which is made once and ends the hold when closed", async () => {
    const tour = new Walkthrough();
    followFirstChannel(s.store, tour);
    expect(tour.current().held).toBe(true);
    await vi.waitFor(() => expect(s.store.getState().connectAiOffer).toMatchObject({ orgId: s.orgId, joined: false }));
    expect(tour.isDue()).toBe(false);
    s.store.setState({ connectAiOffer: null });
    expect(tour.isDue()).toBe(true);

    const again = new Walkthrough();
    followFirstChannel(s.store, again);
    await vi.waitFor(() => expect(again.current().held).toBe(false));
    expect(s.store.getState().connectAiOffer).toBeNull();
  });

  it("no offer is made to an account that has a connector, and the walkthrough is not held", async () => {
    (s.standin.state as unknown as { aiConnectors: Map<string, unknown[]> }).aiConnectors.set(s.userId, [
      { clientId: "c1", name: "Claude" },
    ]);
    const tour = new Walkthrough();
    followFirstChannel(s.store, tour);
    await vi.waitFor(() => expect(tour.current().held).toBe(false));
    expect(s.store.getState().connectAiOffer).toBeNull();
    expect(tour.isDue()).toBe(true);
  });
});
