// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { DisplayState } from "../../sync/channelSyncState";
import { accountDescription, accountStatus, presenceLight, type AccountFacts } from "./accountButton";

const base: AccountFacts = {
  authStatus: "signed-in",
  signedIn: true,
  channelOpen: true,
  syncEnabled: true,
  syncStarting: false,
  syncStatus: "synced",
  activity: "online",
  channels: [],
};
const kinds = (...k: string[]) => k.map((kind) => ({ kind }) as DisplayState);

describe("the account button", () => {
  it.each<[string, Partial<AccountFacts>, string]>([
    ["offline before anything else", { authStatus: "offline", syncStatus: "no-access" }, "Offline"],
    ["nothing when signed out", { authStatus: "signed-out", signedIn: false }, ""],
    ["a refused channel", { syncStatus: "no-access" }, "No access"],
    ["sync on and offline", { syncStatus: "offline" }, "Offline"],
    ["the chosen activity while syncing", { activity: "busy" }, "Busy"],
    ["the activity while sync starts", { syncEnabled: false, syncStarting: true, syncStatus: "connecting" }, "Online"],
    ["sync off", { syncEnabled: false, syncStatus: "offline" }, "Not syncing"],
    ["no channel: every channel offline", { channelOpen: false, channels: kinds("offline", "offline") }, "Offline"],
    ["no channel: one checking", { channelOpen: false, channels: kinds("offline", "checking") }, "Online"],
    ["no channel: one syncing", { channelOpen: false, activity: "away", channels: kinds("syncing") }, "Away"],
    ["no channel: none live", { channelOpen: false, channels: kinds("not-here", "paused") }, "Not syncing"],
    ["no channel and none here", { channelOpen: false }, "Not syncing"],
  ])("reads the status: %s", (_, facts, status) => {
    expect(accountStatus({ ...base, ...facts })).toBe(status);
  });

  it.each([
    ["no-access", "online", "blocked"],
    ["connecting", "online", "idle"],
    ["error", "busy", "idle"],
    ["too-large", "online", "idle"],
    ["synced", "online", "active"],
    ["read-only", "away", "away"],
    ["synced", "invisible", "invisible"],
    ["offline", "online", "offline"],
    ["paused", "online", "offline"],
  ])("lights %s with activity %s as %s", (syncStatus, activity, light) => {
    expect(presenceLight({ signedIn: true, syncStatus, activity })).toBe(light);
  });

  it("is dark when nobody is signed in, whatever the last status", () => {
    expect(presenceLight({ signedIn: false, syncStatus: "synced", activity: "online" })).toBe("offline");
  });

  it.each([
    ["unknown", false, null, "Account"],
    ["signed-in", true, { name: "Team", role: "owner" }, "Your profile in Team: Ada"],
    ["signed-in", true, { name: "Team", role: "guest" }, "Your profile in Team, as a guest: Ada"],
    ["signed-in", true, null, "Your account: Ada"],
    ["signed-out", false, { name: "Team" }, "Signed out of Team"],
    ["signed-out", false, null, "Not signed in"],
  ])("describes a %s account", (authStatus, signedIn, workspace, words) => {
    expect(accountDescription({ authStatus, signedIn, name: "Ada", workspace })).toBe(words);
  });
});
