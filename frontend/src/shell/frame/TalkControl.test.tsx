import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/appStore";
import { idleScreenSync } from "../../store/syncParts";
import { StoreContext } from "../common/storeContext";
import { TalkControl } from "./TalkControl";
import { talkControlShown, talkKey, talkLabel, talkNote } from "./talkControl";
import { testRoot } from "../testing/testRoot";

const ada = { userId: "u1", name: "Ada", color: "#ec4899" };
const bo = { userId: "u2", name: "Bo", color: "#3b82f6" };

describe("the talk control's rules", () => {
  it.each([
    ["a channel in no listed workspace", null, null, true],
    ["a guest", { access: "edit" }, "guest", false],
    ["an owner with part access", { access: "part" }, "owner", true],
    ["an admin with part access", { access: "part" }, "admin", true],
    ["a member with view access", { access: "view" }, "member", true],
    ["a member with part access", { access: "part" }, "member", false],
    ["a channel whose workspace is not listed", { access: "part" }, null, true],
  ])("%s: shown %s", (_who, listed, role, shown) => {
    expect(talkControlShown({ listed, role })).toBe(shown);
  });

  it("names the first speaker, and counts the others in the note", () => {
    expect(talkLabel([])).toBe("Push to talk");
    expect(talkLabel([ada, bo])).toBe("Ada is talking. Press and hold to talk");
    expect(talkNote([])).toBeNull();
    expect(talkNote([ada])).toEqual({ text: "Ada is talking", color: "#ec4899" });
    expect(talkNote([bo, ada])).toEqual({ text: "Bo +1 talking", color: "#3b82f6" });
  });

  it.each([
    [{ type: "keydown", key: " " }, "press"],
    [{ type: "keydown", key: "Enter", repeat: true }, "held"],
    [{ type: "keyup", key: "Enter" }, "release"],
    [{ type: "keydown", key: "a" }, null],
  ])("reads %o as %s", (event, action) => {
    expect(talkKey(event)).toBe(action);
  });
});

describe("the talk control", () => {
  const root = testRoot();

  function mounted() {
    const calls: string[] = [];
    const screenSync = {
      ...idleScreenSync(),
      startBroadcast: async () => (calls.push("start"), { stop: async () => void calls.push("stop") }),
    };
    const store = createAppStore({ screenSync });
    store.setState({ vault: { path: "/n", name: "Notes", epoch: 1, key: "/n" } });
    root.render(
      <StoreContext.Provider value={store}>
        <TalkControl />
      </StoreContext.Provider>,
    );
    const button = () => document.querySelector<HTMLButtonElement>(".talk-button")!;
    const send = async (target: EventTarget, event: Event) => {
      await act(async () => void target.dispatchEvent(event));
    };
    return { store, calls, button, send };
  }

  it("talks while Space is held, once however often the key repeats", async () => {
    const { store, calls, button, send } = mounted();
    await send(button(), new KeyboardEvent("keydown", { key: " ", bubbles: true }));
    await send(button(), new KeyboardEvent("keydown", { key: " ", repeat: true, bubbles: true }));
    expect(button().className).toBe("talk-button live");
    await send(button(), new KeyboardEvent("keyup", { key: " ", bubbles: true }));
    expect(calls).toEqual(["start", "stop"]);
    expect(store.getState().broadcasting).toBe(false);
  });

  it.each([
    [
      "a pointer up anywhere",
      (send: (t: EventTarget, e: Event) => Promise<void>) => send(window, new PointerEvent("pointerup")),
    ],
    [
      "the window losing focus",
      (send: (t: EventTarget, e: Event) => Promise<void>) => send(window, new FocusEvent("blur")),
    ],
  ])("stops on %s", async (_what, end) => {
    const { calls, button, send } = mounted();
    await send(button(), new PointerEvent("pointerdown", { button: 0, isPrimary: true, bubbles: true }));
    await end(send);
    expect(calls).toEqual(["start", "stop"]);
  });

  it("stops when unmounted, and ignores other pointer buttons", async () => {
    const { calls, button, send } = mounted();
    await send(button(), new PointerEvent("pointerdown", { button: 2, isPrimary: true, bubbles: true }));
    expect(calls).toEqual([]);
    await send(button(), new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await act(async () => root.render(null));
    expect(calls).toEqual(["start", "stop"]);
  });

  it("shows who is talking, and a voice error for 4 seconds", async () => {
    vi.useFakeTimers();
    try {
      const { store, button } = mounted();
      act(() => store.setState({ voiceSpeakers: [ada] }));
      expect(button().getAttribute("aria-label")).toBe("Ada is talking. Press and hold to talk");
      expect(button().classList.contains("receiving")).toBe(true);
      expect(document.querySelector(".talk-note")!.textContent).toBe("Ada is talking");
      act(() => store.setState({ voiceError: "Couldn't open the microphone." }));
      expect(document.querySelector('[role="alert"]')!.textContent).toBe("Couldn't open the microphone.");
      act(() => vi.advanceTimersByTime(4000));
      expect(store.getState().voiceError).toBeNull();
      expect(document.querySelector(".talk-note")!.textContent).toBe("Ada is talking");
    } finally {
      vi.useRealTimers();
    }
  });

  it("is not there for a guest of the channel's workspace", () => {
    const { store } = mounted();
    act(() =>
      store.setState({
        vault: { path: "/n", name: "Notes", epoch: 1, key: "/n", serverVaultId: "v1" },
        vaults: [{ id: "v1", orgId: "o1", name: "Notes", orgName: "Team", access: "edit" }],
        organizations: [{ id: "o1", name: "Team", role: "guest" }],
      }),
    );
    expect(document.querySelector(".talk-button")).toBeNull();
  });
});
