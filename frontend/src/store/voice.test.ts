// @vitest-environment node
import { describe, expect, it } from "vitest";
import { MicPermissionError } from "../sync/voiceCapture";
import { createAppStore } from "./appStore";
import { idleScreenSync } from "./syncParts";

/** The store over a screen sync whose microphone opens when the test says. */
function setUp(opening: () => Promise<void> = async () => {}) {
  const log: string[] = [];
  const screenSync = {
    ...idleScreenSync(),
    startBroadcast: async () => {
      log.push("start");
      await opening();
      return { stop: async () => void log.push("stop") };
    },
  };
  return { store: createAppStore({ screenSync }), log };
}

describe("push-to-talk in the store", () => {
  it("broadcasts once however often it is pressed, and stops on release", async () => {
    const { store, log } = setUp();
    store.setState({ voiceError: "old" });
    await Promise.all([store.getState().startBroadcast(), store.getState().startBroadcast()]);
    expect(store.getState()).toMatchObject({ broadcasting: true, voiceError: null });
    await store.getState().stopBroadcast();
    expect(store.getState().broadcasting).toBe(false);
    expect(log).toEqual(["start", "stop"]);
  });

  it("stops at once a broadcast let go of while the microphone was opening", async () => {
    let open!: () => void;
    const { store, log } = setUp(() => new Promise((done) => (open = done)));
    const starting = store.getState().startBroadcast();
    const stopping = store.getState().stopBroadcast();
    expect(store.getState().broadcasting).toBe(false);
    open();
    await Promise.all([starting, stopping]);
    expect(log).toEqual(["start", "stop"]);
    expect(store.getState().broadcasting).toBe(false);
  });

  it.each([
    [
      new MicPermissionError("Microphone access was refused.", true),
      "Microphone access is blocked. Enable it in your system settings.",
    ],
    [new MicPermissionError("No microphone is available.", false), "Couldn't open the microphone."],
    [new Error("worklet failed to load"), "Couldn't open the microphone."],
  ])("turns %s into its voice error", async (error, words) => {
    const { store } = setUp(() => Promise.reject(error));
    await store.getState().startBroadcast();
    expect(store.getState()).toMatchObject({ broadcasting: false, voiceError: words });
    store.getState().clearVoiceError();
    expect(store.getState().voiceError).toBeNull();
    await store.getState().startBroadcast();
    expect(store.getState().voiceError).toBe(words);
  });
});
