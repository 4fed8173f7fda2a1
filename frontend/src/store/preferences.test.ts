import { beforeEach, describe, expect, it } from "vitest";
import { createAppStore } from "./appStore";
import { readEditorMeasure } from "./preferences";

beforeEach(() => localStorage.clear());

describe("the preferences", () => {
  it.each([
    ["93", null, "92"],
    ["130", null, "120"],
    ["wide", null, "full"],
    [null, null, "full"],
    [null, "off", "full"],
    [null, "on", "88"],
  ])("an editor measure of %j (older %j) reads as %j", (stored, older, measure) => {
    expect(readEditorMeasure(stored, older)).toBe(measure);
  });

  it("are read at creation and stored by their setters", () => {
    localStorage.setItem("context.mapsMode", "never");
    localStorage.setItem("context.activityStatus", "busy");
    const store = createAppStore();
    expect(store.getState()).toMatchObject({ mapsMode: "never", activityStatus: "busy", mentionSound: true });
    store.getState().setMentionSound(false);
    store.getState().setActivityStatus("away");
    expect(localStorage.getItem("context.mentionSound")).toBe("off");
    expect(localStorage.getItem("context.activityStatus")).toBe("away");
    expect(createAppStore().getState()).toMatchObject({ mentionSound: false, activityStatus: "away" });
  });
});
