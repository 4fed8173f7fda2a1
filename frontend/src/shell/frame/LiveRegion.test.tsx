import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import type { AppState } from "../../store/appStateTypes";
import { createAppStore } from "../../store/appStore";
import { LiveRegion } from "./Banners";
import { OFFLINE_LINE } from "./banners";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";

const root = testRoot();
let uninstall: () => void;
beforeEach(() => void (uninstall = new FakeHost().install()));
afterEach(() => uninstall());
const region = () => document.querySelector(".live-region")!;

it("announces each going offline and coming back, also words said before, and nothing for a change undone in time", async () => {
  const store = createAppStore();
  store.setState({ authStatus: "signed-in" });
  root.render(
    <StoreContext.Provider value={store}>
      <LiveRegion settleMs={40} />
    </StoreContext.Provider>,
  );
  const settleAs = async (status: AppState["authStatus"]) => {
    act(() => store.setState({ authStatus: status }));
    await vi.waitFor(() => expect(region().getAttribute("data-settled")).toBe(status));
  };

  await settleAs("offline");
  expect(region().textContent).toBe(OFFLINE_LINE);
  const first = region().firstChild;
  await settleAs("signed-in");
  expect(region().textContent).toBe("Back online. Syncing.");

  // Offline and back within the wait: nothing is said.
  const before = region().firstChild;
  act(() => store.setState({ authStatus: "offline" }));
  act(() => store.setState({ authStatus: "signed-in" }));
  await act(() => new Promise((done) => setTimeout(done, 120)));
  expect(region().firstChild).toBe(before);

  // Signed out while offline and signed in again: going offline then is said again, as a new node.
  await settleAs("offline");
  const again = region().firstChild;
  await settleAs("signed-out");
  await settleAs("signed-in");
  expect(region().firstChild).toBe(again);
  await settleAs("offline");
  expect(region().textContent).toBe(OFFLINE_LINE);
  expect(region().firstChild).not.toBe(again);
  expect(region().firstChild).not.toBe(first);
});
