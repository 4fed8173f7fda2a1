import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../../native/testing/fakeHost";
import { createAppStore } from "../../../store/appStore";
import type { FolderChangeAnswer } from "../../../store/channelFolderRename";
import { StoreContext } from "../../common/storeContext";
import { testRoot } from "../../testing/testRoot";
import { FolderRename } from "./FolderRename";

const root = testRoot();
let uninstall: () => void;
beforeEach(() => (uninstall = new FakeHost({ notes: {}, epoch: 1 }).install()));
afterEach(() => uninstall());

const field = () => document.querySelector<HTMLInputElement>('input[aria-label="Folder name"]')!;
const alertText = () => document.querySelector('[role="alert"]')?.textContent ?? null;
function type(text: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    set.call(field(), text);
    field().dispatchEvent(new Event("input", { bubbles: true }));
  });
}
const press = (key: string) =>
  act(async () => {
    field().dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });

function mount(rename: (vaultId: string, name: string) => Promise<FolderChangeAnswer>) {
  const store = createAppStore();
  store.setState({ renameVaultFolder: vi.fn(rename) });
  const close = vi.fn();
  root.render(
    <StoreContext.Provider value={store}>
      <FolderRename vaultId="v1" folder="/w/Team/Plans" close={close} />
    </StoreContext.Provider>,
  );
  return { close, rename: store.getState().renameVaultFolder };
}

describe("renaming a channel's folder here", () => {
  it("starts from the folder's name and announces the new path on Enter", async () => {
    const { close, rename } = mount(async () => ({ folder: "renamed", path: "/w/Team/Trips" }));
    expect(field().value).toBe("Plans");
    expect(document.activeElement).toBe(field());
    type("Trips");
    await press("Enter");
    expect(rename).toHaveBeenCalledWith("v1", "Trips");
    expect(close).toHaveBeenCalledWith("The folder on this computer is now /w/Team/Trips");
  });

  it.each<[string, string, (vaultId: string, name: string) => Promise<FolderChangeAnswer>, string]>([
    ["an empty name, without asking the store", "  ", async () => ({ folder: "unchanged" }), "A folder needs a name."],
    [
      "the reason the host kept the folder",
      "Trips",
      async () => ({ folder: "kept", path: "/w/Team/Plans", reason: "A folder called Trips is there already." }),
      "A folder called Trips is there already.",
    ],
    [
      "the store's refusal",
      "Con",
      async () => {
        throw new Error("A folder can't be called that. Con_ would work.");
      },
      "A folder can't be called that. Con_ would work.",
    ],
  ])("keeps the editor open and shows %s", async (_what, name, answer, text) => {
    const { close, rename } = mount(answer);
    type(name);
    await press("Enter");
    expect(alertText()).toBe(text);
    expect(close).not.toHaveBeenCalled();
    expect(field()).not.toBeNull();
    if (name.trim() === "") expect(rename).not.toHaveBeenCalled();
  });

  it("closes without renaming on Escape, and says nothing when the name is unchanged", async () => {
    const first = mount(async () => ({ folder: "unchanged" }));
    await press("Escape");
    expect(first.close).toHaveBeenCalledWith();
    expect(first.rename).not.toHaveBeenCalled();
    const second = mount(async () => ({ folder: "unchanged" }));
    await press("Enter");
    expect(second.close).toHaveBeenCalledWith(undefined);
  });
});
