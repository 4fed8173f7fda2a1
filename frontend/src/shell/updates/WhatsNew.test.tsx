import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { testRoot } from "../testing/testRoot";
import { JUST_UPDATED_KEY } from "./updates";
import { markTreePainted } from "../tree/treePainted";
import { WhatsNew } from "./WhatsNew";

const view = testRoot();
let uninstall: () => void;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("context.whatsNew.0.3.0", "1");
  localStorage.setItem(JUST_UPDATED_KEY, JSON.stringify({ version: "0.7.0", notes: "- Faster sync" }));
  const host = new FakeHost({ notes: {}, epoch: 1 });
  host.answer("plugin:app:version", () => "0.7.0");
  host.answer("get_recent_vaults", () => []);
  uninstall = host.install();
});
afterEach(() => uninstall());

describe("the release notes after an update", () => {
  // The notes live in the channel layout: leaving for the start screen and opening a channel
  // mounts them again within the same page.
  it("show once the channel's tree has painted, and stay closed once closed when mounted again", async () => {
    view.render(<WhatsNew />);
    // Its modal dialog would lay the page out again in the tree's first frame.
    await act(async () => {});
    expect(document.querySelector(".whats-new")).toBeNull();
    act(() => markTreePainted());
    const dialog = await vi.waitFor(() => {
      const shown = document.querySelector<HTMLDialogElement>(".whats-new");
      expect(shown).not.toBeNull();
      return shown!;
    });
    expect(dialog.textContent).toContain("Faster sync");
    await act(async () => dialog.querySelector("button")!.click());
    expect(document.querySelector(".whats-new")).toBeNull();
    expect(localStorage.getItem(JUST_UPDATED_KEY)).toBeNull();

    view.fresh();
    view.render(<WhatsNew />);
    await act(async () => {});
    expect(document.querySelector(".whats-new")).toBeNull();
  });
});
