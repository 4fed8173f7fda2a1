// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Viewer } from "./treeBadges";
import { PROFILE_GAP_MS, PROFILE_POLL_MS, ProfileRefetch } from "./viewerProfiles";

const viewer = (id: string, photo?: string): Viewer => ({ id, docId: "d", name: id, color: "#000", photo });

describe("fetching the workspace's profiles again for the tree's viewers", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("asks once per person and photo, 5 seconds apart at most, the later need waiting its turn", () => {
    const fetch = vi.fn();
    const rule = new ProfileRefetch(fetch);
    const held: Record<string, string | null> = { bo: "aa" };
    const photoOf = (id: string) => held[id] ?? null;

    rule.update([viewer("bo", "aa")], photoOf, "me");
    expect(fetch).not.toHaveBeenCalled();
    rule.update([viewer("bo", "bb")], photoOf, "me");
    expect(fetch).toHaveBeenCalledTimes(1);
    rule.update([viewer("bo", "bb")], photoOf, "me");
    expect(fetch).toHaveBeenCalledTimes(1);
    // My own photo never asks.
    rule.update([viewer("me", "cc")], photoOf, "me");
    expect(fetch).toHaveBeenCalledTimes(1);

    rule.update([viewer("bo", "bb"), viewer("cy", "dd")], photoOf, "me");
    expect(fetch).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(PROFILE_GAP_MS - 1);
    expect(fetch).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(fetch).toHaveBeenCalledTimes(2);
    rule.stop();
  });

  it("polls every two minutes while someone else is present, and stops when they leave", () => {
    const fetch = vi.fn();
    const rule = new ProfileRefetch(fetch);
    rule.update([viewer("me")], () => null, "me");
    vi.advanceTimersByTime(PROFILE_POLL_MS);
    expect(fetch).not.toHaveBeenCalled();
    rule.update([viewer("bo")], () => null, "me");
    vi.advanceTimersByTime(PROFILE_POLL_MS * 2);
    expect(fetch).toHaveBeenCalledTimes(2);
    rule.update([], () => null, "me");
    vi.advanceTimersByTime(PROFILE_POLL_MS * 2);
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it("forgets the pairs it asked for once past 200, so an old photo may be asked again", () => {
    const fetch = vi.fn();
    const rule = new ProfileRefetch(fetch);
    const step = (id: string) => {
      vi.advanceTimersByTime(PROFILE_GAP_MS);
      rule.update([viewer(id, "ff")], () => null, null);
      rule.update([], () => null, null); // gone again, so no poll counts here
    };
    for (let i = 0; i < 200; i++) step(`u${i}`);
    expect(fetch).toHaveBeenCalledTimes(200);
    step("u0");
    expect(fetch).toHaveBeenCalledTimes(200);
    step("u200");
    step("u0");
    expect(fetch).toHaveBeenCalledTimes(202);
    rule.stop();
  });
});
