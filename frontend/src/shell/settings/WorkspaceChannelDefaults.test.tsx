import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import { noAccounts } from "../../store/syncParts";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { WorkspaceChannelDefaults } from "./WorkspaceChannelDefaults";

const view = testRoot();
let uninstall: () => void;
beforeEach(() => (uninstall = new FakeHost({ notes: {}, epoch: 1 }).install()));
afterEach(() => uninstall());

/** A server whose answers the test hands out one by one, in the order it chooses. */
function heldServer() {
  const waiting: { method: string; path: string; body: unknown; answer(data: unknown): void }[] = [];
  const client = {
    request: (method: string, path: string, options: { body?: unknown } = {}) =>
      new Promise((resolve) =>
        waiting.push({ method, path, body: options.body, answer: (data) => resolve({ data, status: 200 }) }),
      ),
  };
  const take = async (method: string, path: string, data: unknown) => {
    const i = waiting.findIndex((w) => w.method === method && w.path === path);
    if (i < 0) throw new Error(`no ${method} ${path} is waiting: ${waiting.map((w) => w.path).join(", ")}`);
    const [call] = waiting.splice(i, 1);
    await act(async () => call.answer(data));
    return call;
  };
  return { client, take };
}

const orgs = [
  { id: "o1", name: "Team" },
  { id: "o2", name: "Club" },
];
const radio = (label: string) =>
  [...document.querySelectorAll<HTMLInputElement>('input[type="radio"]')].find((r) =>
    r.closest("label")!.textContent!.startsWith(label),
  )!;
const checked = () => radio("Everyone can edit").closest('[role="radiogroup"]')!.querySelector("input:checked");
const labelOf = (input: Element | null) => input?.closest("label")?.querySelector("strong")?.textContent ?? null;

describe("the workspace's default for new channels", () => {
  it("shows the new workspace's value, not an answer to a save made for the one before", async () => {
    const server = heldServer();
    const store = createAppStore({
      accounts: { ...noAccounts("https://sync.example"), activeAccount: () => ({ client: server.client }) } as never,
    });
    store.setState({ organizations: orgs, session: { user: {}, activeOrganizationId: "o1" } } as never);
    await act(async () =>
      view.render(
        <StoreContext.Provider value={store}>
          <WorkspaceChannelDefaults />
        </StoreContext.Provider>,
      ),
    );
    await server.take("GET", "/api/orgs/o1/channel-defaults", { defaultChannelPosture: "private" });
    await server.take("GET", "/api/orgs/o1/ai-default", { on: true });
    expect(labelOf(checked())).toBe("Private");

    await act(async () => radio("Everyone can view").click());
    const saveButton = [...document.querySelectorAll("button")].find((b) => b.textContent === "Save default")!;
    await act(async () => saveButton.click());
    act(() => store.setState({ session: { user: {}, activeOrganizationId: "o2" } } as never));
    await server.take("GET", "/api/orgs/o2/channel-defaults", { defaultChannelPosture: "open" });
    const saved = await server.take("PUT", "/api/orgs/o1/channel-defaults", { defaultChannelPosture: "readonly" });
    expect(saved.body).toEqual({ defaultChannelPosture: "readonly" });
    expect(labelOf(checked())).toBe("Everyone can edit");
    expect(document.body.textContent).toContain("Everyone in Club reads and writes it");
  });
});
