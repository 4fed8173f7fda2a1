import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../store/appStore";
import { StoreContext } from "./storeContext";
import { WorkspaceRail, workspaceMenuEntries } from "./WorkspaceRail";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
beforeEach(() => {
  const host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  document.body.replaceChildren();
});

function railWith(names: string[]) {
  const store = createAppStore();
  const saveRailOrder = vi.fn(async () => {});
  store.setState({
    organizations: names.map((name, i) => ({ id: `o${i}`, name, role: "member" })),
    activeAccountKey: "k",
    saveRailOrder,
  });
  act(() =>
    root.render(
      <StoreContext.Provider value={store}>
        <WorkspaceRail />
      </StoreContext.Provider>,
    ),
  );
  return saveRailOrder;
}

const press = (el: Element, key: string, alt = false) =>
  act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key, altKey: alt, bubbles: true })));

describe("the workspace rail", () => {
  it("moves the focused workspace with Alt+ArrowDown and saves the new order", () => {
    const save = railWith(["Alpha", "Beta"]);
    const alpha = document.querySelector<HTMLElement>('[aria-label="Alpha"]')!;
    alpha.focus();
    press(alpha, "ArrowDown", true);
    expect(save).toHaveBeenCalledWith([
      { orgId: "o1", accountKey: "k" },
      { orgId: "o0", accountKey: "k" },
    ]);
  });

  it("does not reorder a single workspace, and arrows rove to the Add tile", () => {
    const save = railWith(["Alpha"]);
    const alpha = document.querySelector<HTMLElement>('[aria-label="Alpha"]')!;
    alpha.focus();
    press(alpha, "ArrowDown", true);
    expect(save).not.toHaveBeenCalled();
    press(alpha, "ArrowDown");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("Add a channel or a workspace");
  });

  it.each([
    ["owner", ["You in Lab", "Workspace settings", "Invite people", "Admin for Lab", "Leave Lab…"]],
    ["member", ["You in Lab", "About this workspace", "Leave Lab…"]],
    ["guest", ["You in Lab", "Leave Lab…"]],
  ])("gives a %s the workspace menu's items", (role, labels) => {
    const run = { profile() {}, settings() {}, openUrl: vi.fn(), leave() {} };
    const entries = workspaceMenuEntries({ id: "w 1", name: "Lab", role }, "https://sync.example/", run);
    expect(entries.filter((e) => e.kind !== "separator").map((e) => e.label)).toEqual(labels);
    entries.find((e) => e.label === "Invite people")?.run?.();
    if (role === "owner") expect(run.openUrl).toHaveBeenCalledWith("https://sync.example/admin/w%201/invite");
  });
});
