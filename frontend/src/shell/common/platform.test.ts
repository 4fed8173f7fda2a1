import { describe, expect, it } from "vitest";
import { closeNoticeText, loginOfferText } from "../dialogs/closeNotice";
import { markPlatform, platformOf } from "./platform";
import { syncPillLabel } from "../frame/syncPillLabel";

describe("the platform and its texts", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macos"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    ["Mozilla/5.0 (X11; FreeBSD amd64)", "linux"],
    ["curl/8", "other"],
  ])("%s runs on %s", (agent, platform) => {
    expect(platformOf(agent)).toBe(platform);
  });

  it("marks the root element", () => {
    const root = document.createElement("html");
    markPlatform(root, "Mozilla/5.0 (Macintosh)");
    expect(root.getAttribute("data-platform")).toBe("macos");
  });

  it.each([
    ["macos", true, "Tavlen can open quietly in the menu bar when you log in", "App settings, Startup."],
    [
      "linux",
      true,
      "Tavlen can open quietly in the background when you log in",
      "App settings, Workspaces and channels.",
    ],
    ["windows", false, "Tavlen can open when you log in", "App settings, Startup."],
  ])("offers opening at login on %s (quiet %s)", (platform, quiet, start, place) => {
    const offer = loginOfferText(platform, "Tavlen", quiet);
    expect(offer.title).toBe("Open Tavlen when you log in?");
    expect(offer.body.startsWith(start)).toBe(true);
    expect(offer.body.endsWith(`You can change this at any time in ${place}`)).toBe(true);
  });

  it("tells where the program keeps running after its window closes", () => {
    expect(closeNoticeText("macos", "Tavlen").body).toContain("in the menu bar, or press ⌘Q.");
    expect(closeNoticeText("windows", "Tavlen")).toEqual({
      title: "Tavlen is still running",
      body: "Closing the window keeps Tavlen running in the background, so channels you sync keep syncing. To stop it, choose Quit Tavlen from its icon in the tray.",
    });
  });

  it.each([
    [{ vaultOpen: false, signedOut: false, pillLabel: "Synced" }, "No channel open"],
    [{ vaultOpen: true, signedOut: true, pillLabel: "Synced" }, "Signed out, not syncing"],
    [
      { vaultOpen: true, signedOut: false, pillLabel: "Synced", others: "2 others syncing" },
      "Synced. 2 others syncing",
    ],
  ])("labels the sync pill for %o as %j", (state, label) => {
    expect(syncPillLabel(state)).toBe(label);
  });
});
