import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost } from "../../native/testing/fakeHost";
import { walkthroughPlacement } from "../../rules/walkthrough";
import { createAppStore } from "../../store/appStore";
import { Walkthrough as Schedule } from "../../store/walkthrough";
import { testRoot } from "../testing/testRoot";
import { StoreContext } from "../common/storeContext";
import { Walkthrough } from "./Walkthrough";

const view = testRoot();
let uninstall: () => void;
let opened: string[];

/** The shell's targets: the rail, the channel column with its current tile, and the settings button; no sync badge. */
function shell() {
  document.body.insertAdjacentHTML(
    "beforeend",
    `<nav id="org-rail"><button>Team</button></nav>
     <div id="vault-column"><button class="vault-col-tile current">Notes</button></div>
     <button class="profile-button">Ada</button>
     <button class="vault-column-settings">Settings</button>
     <input id="editor" />`,
  );
}

beforeEach(() => {
  localStorage.clear();
  opened = [];
  const host = new FakeHost({ notes: {}, epoch: 1 });
  host.answer("plugin:opener:open-url", (a) => void opened.push(String(a.url)));
  uninstall = host.install();
  shell();
  // The page has no layout here: every target but a missing one has a box 100 px wide.
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const size = this.classList.contains("walkthrough") ? 200 : 100;
    return { left: 10, top: 300, width: size, height: size, right: 10 + size, bottom: 300 + size } as DOMRect;
  });
});
afterEach(() => {
  uninstall();
  vi.restoreAllMocks();
});

const card = () => document.querySelector<HTMLElement>(".walkthrough");
const button = (label: string) => [...card()!.querySelectorAll("button")].find((b) => b.textContent === label)!;
/** One animation frame, for the card's watch on the page's dialogs. */
const frame = () => act(async () => new Promise<void>((r) => requestAnimationFrame(() => r())));
const key = (k: string) =>
  act(async () => void document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

async function mount(state: Record<string, unknown> = {}) {
  const store = createAppStore();
  store.setState({
    serverUrl: "https://sync.example/",
    connectAiOffer: null,
    channelCreation: null,
    ...state,
  } as never);
  const schedule = new Schedule();
  await act(async () =>
    view.render(
      <StoreContext.Provider value={store}>
        <Walkthrough schedule={schedule} />
      </StoreContext.Provider>,
    ),
  );
  return { store, schedule };
}

describe("the walkthrough", () => {
  it("steps through the targets on screen by keyboard, marks them and ends seen with focus back", async () => {
    const { schedule } = await mount();
    const editor = document.getElementById("editor")!;
    editor.focus();
    expect(card()).toBeNull();
    await act(async () => schedule.show());

    expect(card()!.textContent).toContain("Step 1 of 4");
    expect(card()!.textContent).toContain("Your workspaces");
    expect(document.getElementById("org-rail")!.classList.contains("walkthrough-target")).toBe(true);
    expect(button("Back").disabled).toBe(true);
    expect(document.activeElement).toBe(button("Next"));
    // Beside the target: 12 px to the right of it, centred on it.
    expect(card()!.style.left).toBe("122px");
    expect(card()!.style.top).toBe("250px");

    await act(async () => button("Next").click());
    expect(card()!.textContent).toContain("Step 2 of 4");
    expect(card()!.textContent).toContain("Your channels");
    expect(document.getElementById("org-rail")!.classList.contains("walkthrough-target")).toBe(false);
    expect(document.getElementById("vault-column")!.classList.contains("walkthrough-target")).toBe(true);
    await act(async () => button("Back").click());
    expect(card()!.textContent).toContain("Step 1 of 4");
    expect(document.activeElement).toBe(button("Next"));

    const link = card()!.querySelector("a")!;
    expect(link.textContent).toBe("Read the user guide");
    expect(link.title).toBe("Opens the website: the user guide, Finding your way around");
    await act(async () => link.click());
    expect(opened).toEqual(["https://sync.example/docs/working-with-your-channels#finding-your-way-around"]);

    await key("Escape");
    expect(card()).toBeNull();
    expect(document.querySelector(".walkthrough-target")).toBeNull();
    expect(document.activeElement).toBe(editor);
    expect(localStorage.getItem("context.walkthroughSeen")).toBe("1");
  });

  it("ends with Done on the last step, focus going to the current tile when its origin is gone", async () => {
    const { schedule } = await mount();
    const origin = document.getElementById("editor")!;
    origin.focus();
    await act(async () => schedule.show());
    origin.remove();
    for (let i = 0; i < 3; i += 1) await act(async () => button("Next").click());
    expect(card()!.textContent).toContain("Step 4 of 4");
    expect(card()!.textContent).toContain("Settings");
    await act(async () => button("Done").click());
    expect(card()).toBeNull();
    expect(document.activeElement?.textContent).toBe("Notes");
  });

  it("shows when due, waits while held or while the connector offer or a modal dialog is in the way, and hides behind a later one", async () => {
    localStorage.setItem("context.walkthroughDue", "1");
    const { store, schedule } = await mount({ connectAiOffer: { accountKey: "a" } });
    expect(card()).toBeNull();
    await act(async () => schedule.hold());
    await act(async () => store.setState({ connectAiOffer: null }));
    expect(card()).toBeNull();
    document.body.insertAdjacentHTML("beforeend", '<div id="modal" role="dialog" aria-modal="true"></div>');
    await act(async () => schedule.release());
    expect(card()).toBeNull();
    document.getElementById("modal")!.remove();
    await frame();
    expect(card()!.textContent).toContain("Step 1 of 4");
    await act(async () => button("Next").click());
    // A dialog coming up meanwhile hides the card and its mark; the tour goes on where it was after it.
    document.body.insertAdjacentHTML("beforeend", '<div id="modal" role="dialog" aria-modal="true"></div>');
    await frame();
    expect(card()).toBeNull();
    expect(document.querySelector(".walkthrough-target")).toBeNull();
    document.getElementById("modal")!.remove();
    await frame();
    expect(card()!.textContent).toContain("Step 2 of 4");
    await act(async () => button("Skip").click());
    expect(card()).toBeNull();
    expect(localStorage.getItem("context.walkthroughDue")).toBeNull();
  });
  it("waits for its targets to come on screen", async () => {
    for (const el of document.querySelectorAll("#org-rail, #vault-column, .profile-button, .vault-column-settings"))
      el.remove();
    const { schedule } = await mount();
    await act(async () => schedule.show());
    expect(card()).toBeNull();
    shell();
    await frame();
    expect(card()!.textContent).toContain("Step 1 of 4");
  });
});

describe("the walkthrough card's place", () => {
  const view = { width: 1000, height: 700 };
  const card = { width: 340, height: 200 };
  it.each([
    ["right of the target", { left: 0, top: 100, width: 60, height: 400 }, { left: 72, top: 200 }],
    ["left when the right has no room", { left: 800, top: 0, width: 100, height: 40 }, { left: 448, top: 8 }],
    [
      "against the right margin when neither side has room",
      { left: 100, top: 600, width: 800, height: 100 },
      { left: 652, top: 492 },
    ],
  ])("%s", (_case, target, place) => {
    expect(walkthroughPlacement(target, card, view)).toEqual(place);
  });
});
