import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { vaultAt } from "../../store/testing/testHost";
import { OpenAtLoginPrompt } from "./OpenAtLoginPrompt";
import { shellCommitted } from "../boot/firstFrame";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { markTreePainted } from "../tree/treePainted";

const root = testRoot();
let host: FakeHost;
let uninstall: () => void;
beforeEach(() => {
  host = new FakeHost();
  uninstall = host.install();
  host.answer("get_open_at_login", () => ({ supported: true, enabled: false, ask: true, tray: true }));
});
afterEach(() => uninstall());

const settle = () => act(async () => new Promise((done) => setTimeout(done, 10)));
const asked = () => host.calls.filter((c) => c.name === "get_open_at_login").length;
const offered = () => document.querySelector("#login-offer-title")?.textContent ?? null;

function show(store: ReturnType<typeof createAppStore>) {
  root.render(
    <StoreContext.Provider value={store}>
      <OpenAtLoginPrompt />
    </StoreContext.Provider>,
  );
}

// In this order: the tree's first paint is noted once for the page.
it("on the start screen, asks the host once the shell's first frame is painted and offers opening at login", async () => {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
  show(createAppStore());
  await settle();
  expect(asked()).toBe(0);
  shellCommitted();
  await vi.waitFor(() => expect(asked()).toBe(1));
  // The offer opens once the person has paused.
  await vi.waitFor(() => expect(offered()).toBe("Open Tavlen when you log in?"), { timeout: 5000 });
  // On Linux the setting is on Workspaces and channels: there is no Startup page.
  expect(document.querySelector(".confirm-dialog p")?.textContent).toMatch(
    /You can change this at any time in App settings, Workspaces and channels\.$/,
  );
  vi.restoreAllMocks();
});

it("on macOS offers to open quietly in the menu bar, with the setting on the Startup page", async () => {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
  show(createAppStore());
  shellCommitted();
  await vi.waitFor(() => expect(offered()).toBe("Open Tavlen when you log in?"), { timeout: 5000 });
  expect(document.querySelector(".confirm-dialog p")?.textContent).toBe(
    "Tavlen can open quietly in the menu bar when you log in to this computer, so channels you sync keep syncing without you starting it. You can change this at any time in App settings, Startup.",
  );
  vi.restoreAllMocks();
});

it("over a channel, asks only once the channel's first tree rows are painted", async () => {
  const store = createAppStore();
  store.setState({ vault: vaultAt("/home/me/Notes") });
  show(store);
  await settle();
  expect(asked()).toBe(0);
  expect(offered()).toBeNull();
  markTreePainted();
  await settle();
  expect(asked()).toBe(1);
  // The offer opens once the person has paused.
  await vi.waitFor(() => expect(offered()).toBe("Open Tavlen when you log in?"), { timeout: 5000 });
});
