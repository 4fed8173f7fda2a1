import { describe, expect, it } from "vitest";
import {
  accountRequestPage,
  appliesLine,
  flatPages,
  parseAccountPage,
  sectionList,
  navigationTarget,
  pageTitle,
  resolveRequest,
  settingsGroups,
  type SettingsContext,
} from "./settingsModel";

const ctx = (over: Partial<SettingsContext> = {}): SettingsContext => ({
  workspace: { name: "Team", role: "owner" },
  channel: { name: "Notes", synced: true },
  signedIn: true,
  platform: "linux",
  ...over,
});

describe("settings window model", () => {
  it("shows the built pages only: the channel's, and the workspace's defaults for its owners and admins", () => {
    const shown = (c: SettingsContext) => settingsGroups(c).map((g) => [g.label, g.items.map((i) => i.label)]);
    expect(shown(ctx())).toEqual([
      ["Workspace: Team", ["Channel defaults"]],
      ["Channel: Notes", ["General", "History", "Import and export", "Sync"]],
    ]);
    expect(shown(ctx({ channel: null, workspace: { name: "Team", role: "admin" } }))).toEqual([
      ["Workspace: Team", ["Channel defaults"]],
    ]);
    expect(settingsGroups(ctx({ channel: null, workspace: { name: "Team", role: "member" } }))).toEqual([]);
  });

  it("lands a request on the page asked for, else the surface's first page, else nothing", () => {
    const cases: [Parameters<typeof resolveRequest>[0], SettingsContext, ReturnType<typeof resolveRequest>][] = [
      [{ surface: "channel", page: "versioning" }, ctx(), { surface: "channel", page: "versioning" }],
      [{ surface: "channel", page: "computer" }, ctx(), { surface: "channel", page: "general" }],
      [{ surface: "channel", page: "access" }, ctx(), { surface: "channel", page: "general" }],
      [{ surface: "workspace" }, ctx(), { surface: "workspace", page: "channels" }],
      [{ surface: "workspace" }, ctx({ workspace: { name: "Team", role: "member" } }), null],
      [{ surface: "channel", page: "general" }, ctx({ channel: null }), null],
    ];
    for (const [request, context, want] of cases)
      expect(resolveRequest(request, context), JSON.stringify(request)).toEqual(want);
  });

  it("words the applies line after the channel's sync and the page", () => {
    const kept = ctx({ channel: { name: "Notes", synced: false } });
    const rejoinable = ctx({ channel: { name: "", synced: false, canRejoin: true } });
    const cases: [SettingsContext, string, string][] = [
      [ctx(), "general", "Applies to: everyone with access to Notes."],
      [ctx(), "import-export", "Applies to: you, on this computer."],
      [ctx(), "health", "Applies to: this computer, except the actions that change the copy everyone shares."],
      [kept, "versioning", "Applies to: this computer only."],
      [rejoinable, "versioning", "Applies to: everyone with access to this channel."],
      [rejoinable, "general", "Applies to: this computer only."],
    ];
    for (const [context, page, line] of cases) expect(appliesLine("channel", page, context)).toBe(line);
    expect(appliesLine("workspace", "leave", ctx({ workspace: { name: "", role: "owner" } }))).toBe(
      "Leaving applies to you; deleting to everyone in this workspace.",
    );
  });

  it("titles pages, with no Startup page on Linux", () => {
    expect(pageTitle("computer", "vaults", ctx())).toBe("Workspaces and channels on this computer");
    expect(pageTitle("computer", "startup", ctx())).toBe("This computer");
    expect(pageTitle("computer", "startup", ctx({ platform: "windows" }))).toBe("Startup");
    expect(pageTitle("channel", "versioning", ctx())).toBe("History");
  });

  it("moves focus in the navigation with wrapping arrows, Home and End", () => {
    const moves = ["ArrowDown", "ArrowUp", "Home", "End", "a"].map((key) => [
      navigationTarget(key, 2, 3),
      navigationTarget(key, 0, 3),
    ]);
    expect(moves).toEqual([
      [0, 1],
      [1, 2],
      [0, 0],
      [2, 2],
      [null, null],
    ]);
  });

  describe("accounts", () => {
    const all = new Set(["accounts/account", "accounts/ai", "accounts/add-account"]);
    const two = ctx({
      accounts: [
        { key: "k1", email: "ada@example.test", status: "signed-in" },
        { key: "k2", email: "bo@example.test", status: "expired" },
      ],
      activeKey: "k1",
    });

    it("gives each account a sub-group, numbered when several, with only its sign-in page when expired", () => {
      const [accounts] = settingsGroups(two, all);
      expect(accounts.label).toBe("Accounts");
      expect(
        accounts.items.map((i) =>
          "accountKey" in i ? [i.label, i.badge, i.note, i.pages.map((p) => p.label)] : i.label,
        ),
      ).toEqual([
        ["ada@example.test", "1", undefined, ["Account and sign-in", "AI connector"]],
        ["bo@example.test", "2", "Signed out", ["Account and sign-in"]],
        "Add an account",
      ]);
      const one = settingsGroups(
        ctx({ accounts: [{ key: "k1", email: "ada@example.test", status: "signed-in" }] }),
        all,
      );
      expect(one[0].items[0]).toMatchObject({ badge: null });
      expect(flatPages([accounts]).map((p) => p.value)).toEqual([
        "accounts/account:k1",
        "accounts/ai:k1",
        "accounts/account:k2",
        "accounts/add-account",
      ]);
      expect(sectionList([accounts]).map((g) => [g.label, g.options.map((o) => o.label)])).toEqual([
        ["ada@example.test", ["ada@example.test: Account and sign-in", "ada@example.test: AI connector"]],
        ["bo@example.test", ["bo@example.test: Account and sign-in"]],
        ["Accounts", ["Add an account"]],
      ]);
    });

    it("reads account page ids and turns an accounts request into its page", () => {
      expect(["account:k:1", "ai:k", "account:", "team:k", "add-account"].map(parseAccountPage)).toEqual([
        { kind: "account", key: "k:1" },
        { kind: "ai", key: "k" },
        null,
        null,
        null,
      ]);
      expect(accountRequestPage({ surface: "accounts", accountKey: "add-account" }, "k1")).toBe("add-account");
      expect(accountRequestPage({ surface: "accounts", page: "ai", accountKey: "k2" }, "k1")).toBe("ai:k2");
      expect(accountRequestPage({ surface: "accounts" }, "k1")).toBe("account:k1");
    });
  });
});
