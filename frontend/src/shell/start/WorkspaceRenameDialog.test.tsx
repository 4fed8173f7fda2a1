import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentNotices, dismissNotice } from "../../bridge/notices";
import { FakeHost } from "../../native/testing/fakeHost";
import { createAppStore } from "../../store/appStore";
import type { WorkspaceRenameOffer } from "../../store/flowPromptTypes";
import { StoreContext } from "../common/storeContext";
import { testRoot } from "../testing/testRoot";
import { WorkspaceRenameDialog } from "./WorkspaceRenameDialog";

const view = testRoot();
const offer: WorkspaceRenameOffer = {
  orgId: "o1",
  accountUserId: "u1",
  oldName: "Team",
  newName: "Crew",
  path: "/home/ada/Team",
  from: "Team",
  to: "Crew",
  refused: null,
};

const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label)!;
const texts = () => currentNotices().map((n) => n.text);

let uninstall: () => void;
beforeEach(() => {
  currentNotices().forEach((n) => dismissNotice(n.id));
  const host = new FakeHost({ notes: {}, epoch: 1 });
  uninstall = host.install();
});
afterEach(() => {
  vi.restoreAllMocks();
  uninstall();
});

function mount(state: Record<string, unknown> = {}) {
  const store = createAppStore();
  store.setState({
    authStatus: "signed-in",
    session: { user: { id: "u1", email: "ada@example.test", name: "Ada" }, activeOrganizationId: "o1" },
    workspaceRenameOffer: offer,
    ...state,
  } as never);
  view.render(
    <StoreContext.Provider value={store}>
      <WorkspaceRenameDialog />
    </StoreContext.Provider>,
  );
  return store;
}

describe("the workspace folder rename dialog", () => {
  it("says what is renamed, with focus on the first choice", () => {
    mount();
    const dialog = document.querySelector(".modal.vault-folder-prompt")!;
    expect(dialog.textContent).toContain("Crew · on this computer");
    expect(dialog.textContent).toContain("Rename the folder to match?");
    expect(dialog.textContent).toContain(
      "The workspace Team is now called Crew. Rename its folder on this computer to match?",
    );
    expect(dialog.textContent).toContain("Team to Crew");
    expect(dialog.textContent).toContain("Nothing outside this folder is touched.");
    expect(document.querySelector(".vault-folder-backdrop")).not.toBeNull();
    expect(document.activeElement).toBe(button("Keep the old name"));
  });

  it("shows only while signed in", () => {
    mount({ authStatus: "signed-out" });
    expect(document.querySelector(".vault-folder-prompt")).toBeNull();
  });

  it.each([
    ["Keep the old name", (el: Element) => (el as HTMLElement).click()],
    ["Escape", (el: Element) => el.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
  ])("keeps the old name on %s", (_, press) => {
    const store = mount();
    const keep = vi.spyOn(store.getState(), "keepWorkspaceFolderName").mockImplementation(() => undefined);
    act(() => press(_ === "Escape" ? document.querySelector(".vault-folder-prompt")! : button("Keep the old name")));
    expect(keep).toHaveBeenCalledTimes(1);
  });

  it("renames and tells where the folder is now; Escape does nothing meanwhile", async () => {
    const store = mount();
    let finish!: (v: string | null) => void;
    const accept = vi
      .spyOn(store.getState(), "acceptWorkspaceFolderRename")
      .mockImplementation(() => new Promise((r) => (finish = r)));
    const keep = vi.spyOn(store.getState(), "keepWorkspaceFolderName");
    act(() => button("Rename folder").click());
    expect(accept).toHaveBeenCalledTimes(1);
    expect(button("Rename folder").disabled).toBe(true);
    act(() =>
      document
        .querySelector(".vault-folder-prompt")!
        .dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
    expect(keep).not.toHaveBeenCalled();
    await act(async () => finish(null));
    expect(texts()).toContain("The folder on this computer is now /home/ada/Crew");
  });

  it("shows a thrown failure under the buttons and toasts it", async () => {
    const store = mount();
    vi.spyOn(store.getState(), "acceptWorkspaceFolderRename").mockRejectedValue(new Error("The disk is full."));
    await act(async () => button("Rename folder").click());
    expect(document.querySelector('.vault-folder-prompt [role="alert"]')?.textContent).toBe("The disk is full.");
    expect(texts()).toContain("Couldn't rename the folder: The disk is full.");
  });

  it("shows a refusal under the words and toasts it", async () => {
    const store = mount();
    vi.spyOn(store.getState(), "acceptWorkspaceFolderRename").mockImplementation(async () => {
      store.setState({ workspaceRenameOffer: { ...offer, refused: "Crew is taken." } });
      return "Crew is taken.";
    });
    await act(async () => button("Rename folder").click());
    expect(document.querySelector(".vault-folder-prompt .error-line")?.textContent).toBe("Crew is taken.");
    expect(texts()).toContain("Couldn't rename the folder: Crew is taken.");
    expect(button("Rename folder").disabled).toBe(false);
  });
});
