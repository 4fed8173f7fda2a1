// @vitest-environment node
import { describe, expect, it } from "vitest";
import { helpGuides, loginStatusOf, loginWords } from "./computerWords";

describe("opening at login", () => {
  it("reads a missing tray as there and anything else missing as off", () => {
    expect(loginStatusOf({ supported: true, enabled: true })).toEqual({
      supported: true,
      enabled: true,
      ask: false,
      tray: true,
    });
    expect(loginStatusOf(null)).toEqual({ supported: false, enabled: false, ask: false, tray: true });
  });

  it("words the hint and the closing line by the tray and the platform", () => {
    expect(loginWords(true, "windows").closing).toMatch(/from its icon in the tray\.$/);
    expect(loginWords(true, "macos").closing).toMatch(/from its icon in the menu bar, or press ⌘Q\.$/);
    expect(loginWords(false, "linux")).toEqual({
      hint: "It opens when you log in, so channels you sync keep syncing.",
      closing: "Closing the window quits Tavlen, and sync stops until you open it again.",
    });
  });
});

describe("help guides", () => {
  it("offers members the six channel guides and owners and admins the workspace's four more", () => {
    const member = helpGuides("https://sync.example/", "member");
    expect(member.map((g) => g.label)).toEqual([
      "Working with your channels",
      "Finding your way around",
      "Starting a channel from a template",
      "Bringing in a folder you already have",
      "Working offline",
      "Connecting your AI",
    ]);
    expect(member[0].url).toBe("https://sync.example/docs/working-with-your-channels");
    expect(member[5].url).toBe(
      "https://sync.example/docs/working-with-your-channels#connecting-your-ai-and-switching-it-off-for-a-channel",
    );
    for (const role of ["owner", "admin"]) {
      const guides = helpGuides("https://sync.example", role);
      expect(guides).toHaveLength(10);
      expect(guides[6]).toEqual({
        label: "Running your workspace",
        url: "https://sync.example/docs/running-your-workspace",
      });
      expect(guides[9].url).toBe("https://sync.example/docs/running-your-workspace#when-something-goes-wrong");
    }
    expect(helpGuides("https://sync.example", null)).toHaveLength(6);
  });
});
