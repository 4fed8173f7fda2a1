import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import type { AiConnector } from "../../server/connectAi";
import { createAppStore } from "../../store/appStore";
import { testRoot } from "../testing/testRoot";
import { StoreContext } from "../common/storeContext";
import { ConnectAiDialog } from "./ConnectAiDialog";

const view = testRoot();
let uninstall: () => void;
let connectors: AiConnector[];
beforeEach(() => {
  localStorage.clear();
  connectors = [];
  const host = new FakeHost({ notes: {}, epoch: 1 });
  uninstall = host.install();
});
afterEach(() => {
  uninstall();
  vi.restoreAllMocks();
});

const offer = {
  accountKey: "k1",
  serverUrl: "https://sync.example//",
  email: "ada@example.test",
  orgId: "o1",
  workspaceName: "Team",
  joined: false,
};
const dialog = () => document.querySelector<HTMLElement>(".connect-ai");
const button = (label: string) => [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === label)!;
const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

async function mount(state: Record<string, unknown> = {}) {
  const store = createAppStore();
  const client = {
    request: async (_method: string, path: string) =>
      path === "/api/mcp/connectors" ? { data: { connectors } } : { data: {} },
  };
  store.setState({
    activeAccountKey: "k1",
    accounts: [{ key: "k1", client, email: offer.email, serverUrl: offer.serverUrl, status: "signed-in" }],
    vaults: [{ id: "v1", orgId: "o1", name: "Notes", orgName: "Team", access: "edit", aiAllowed: true }],
    channelCreation: null,
    connectAiOffer: offer,
    ...state,
  } as never);
  await act(async () =>
    view.render(
      <StoreContext.Provider value={store}>
        <ConnectAiDialog />
      </StoreContext.Provider>,
    ),
  );
  await settle();
  return store;
}

describe("the connect-your-AI step", () => {
  it("shows the address and texts, copies, and names the AI that connects, cut past 60 characters", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await mount();
    const text = dialog()!.textContent!;
    expect(text).toContain("Your channels are ready");
    expect(text).toContain("Connect your AI");
    expect(text).toContain("can read and change the notes you can in Team, and nothing else.");
    expect(text).toContain("signed in as ada@example.test. On a Claude Team or Enterprise plan");
    expect(text).toContain("Waiting for your AI to connect.");
    expect(dialog()!.querySelector("input")!.value).toBe("https://sync.example/api/mcp");

    await act(async () => button("Copy").click());
    expect(writeText).toHaveBeenCalledWith("https://sync.example/api/mcp");
    expect(button("Copied ✓")).toBeDefined();

    connectors = [{ clientId: "c1", name: "A".repeat(70) }];
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(dialog()!.textContent).toContain(`Connected to ${"A".repeat(59)}…`);
    expect(dialog()!.textContent).toContain("Now try asking it: “List my Tavlen channels.”");
    expect(dialog()!.textContent).not.toContain("Waiting for your AI");
  });

  it("selects the address and says so when copying fails; names the join and AI switched off somewhere", async () => {
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: async () => Promise.reject(new Error("denied")) },
      configurable: true,
    });
    await mount({
      connectAiOffer: { ...offer, joined: true },
      vaults: [{ id: "v1", orgId: "o1", name: "Notes", orgName: "Team", access: "edit", aiAllowed: false }],
    });
    expect(dialog()!.textContent).toContain("You've joined Team");
    expect(dialog()!.textContent).toContain("except in channels where AI is switched off");
    await act(async () => button("Copy").click());
    expect(document.querySelector('[role="alert"]')!.textContent).toBe(
      "Couldn't copy it. The address is selected: copy it with your keyboard.",
    );
    const input = dialog()!.querySelector("input")!;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, input.value.length]);
  });

  it.each([
    ["Not now", () => button("Not now").click()],
    ["Continue", () => button("Continue").click()],
    [
      "Escape",
      () => document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    ],
  ])("%s records the offer for the account and closes it", async (_how, press) => {
    const store = await mount();
    await act(async () => press());
    expect(store.getState().connectAiOffer).toBeNull();
    expect(dialog()).toBeNull();
    expect(localStorage.getItem("connectAiOffered:k1")).toBe("1");
  });

  it("stays away while a channel is being made", async () => {
    await mount({ channelCreation: { token: 1 } });
    expect(dialog()).toBeNull();
  });
});
