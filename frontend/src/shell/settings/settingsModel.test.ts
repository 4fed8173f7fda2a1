// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  accountRequestPage,
  appliesLine,
  flatPages,
  parseAccountPage,
  sectionList,
  pageTitle,
  refusedRequest,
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
  it("lists every page the context has, by role, platform and what is open", () => {
    const shown = (c: SettingsContext) => settingsGroups(c).map((g) => [g.label, g.items.map((i) => i.label)]);
    const computer = ["This computer", ["Workspaces and channels", "Appearance", "Notifications", "Updates", "Help"]];
    const channel = [
      "Channel: Notes",
      ["General", "Who can open it", "AI access", "History", "Import and export", "Sync"],
    ];
    const add = ["Accounts", ["Add an account"]];
    expect(shown(ctx())).toEqual([
      computer,
      add,
      ["Workspace: Team", ["You in Team", "Overview", "People", "Channel defaults", "Leave or delete"]],
      channel,
    ]);
    expect(shown(ctx({ channel: null, workspace: { name: "Team", role: "member" } }))).toEqual([
      computer,
      add,
      ["Workspace: Team", ["You in Team", "About this workspace", "Leave Team"]],
    ]);
    expect(shown(ctx({ workspace: { name: "Home", role: "owner", local: true } }))[2]).toEqual([
      "Workspace: Home",
      ["Overview"],
    ]);
    expect(shown(ctx({ workspace: { name: "Team", role: "guest" } }))[2]).toEqual(["Workspace: Team", ["You in Team"]]);
    expect(shown(ctx({ workspace: null, channel: null }))).toEqual([computer, add]);
    expect(shown(ctx({ platform: "macos" }))[0][1]).toEqual([
      "Workspaces and channels",
      "Startup",
      "Appearance",
      "Notifications",
      "Updates",
      "Help",
    ]);
  });

  it("lands a request on its surface and page, else the fallback the context allows, never on a channel page unasked", () => {
    const member = ctx({ workspace: { name: "Team", role: "member" } });
    const guest = ctx({ workspace: { name: "Team", role: "guest" } });
    const nobody = ctx({ workspace: null, channel: null });
    const accounts = ctx({
      accounts: [
        { key: "k1", email: "ada@example.test", status: "signed-in" },
        { key: "k2", email: "bo@example.test", status: "expired" },
      ],
      activeKey: "k1",
    });
    const cases: [Parameters<typeof resolveRequest>[0], SettingsContext, ReturnType<typeof resolveRequest>][] = [
      [{ surface: "computer" }, ctx(), { surface: "computer", page: "vaults" }],
      [{ surface: "computer", page: "help" }, ctx(), { surface: "computer", page: "help" }],
      [{ surface: "computer", page: "startup" }, ctx(), { surface: "computer", page: "vaults" }],
      [
        { surface: "computer", page: "startup" },
        ctx({ platform: "windows" }),
        { surface: "computer", page: "startup" },
      ],
      [{ surface: "channel", page: "versioning" }, ctx(), { surface: "channel", page: "versioning" }],
      [{ surface: "channel", page: "health" }, ctx(), { surface: "channel", page: "health" }],
      [{ surface: "channel", page: "computer" }, ctx(), { surface: "channel", page: "general" }],
      [{ surface: "channel", page: "general" }, nobody, { surface: "computer", page: "vaults" }],
      [{ surface: "workspace", page: "people" }, ctx(), { surface: "workspace", page: "people" }],
      [{ surface: "workspace", page: "people" }, member, { surface: "workspace", page: "about" }],
      [{ surface: "workspace", page: "overview" }, guest, { surface: "you", page: "you" }],
      [{ surface: "workspace" }, nobody, { surface: "computer", page: "vaults" }],
      [{ surface: "you", page: "you" }, ctx(), { surface: "you", page: "you" }],
      [{ surface: "you", page: "profile" }, ctx(), { surface: "you", page: "you" }],
      [{ surface: "you", page: "profile" }, nobody, { surface: "computer", page: "vaults" }],
      [
        { surface: "accounts", accountKey: "k2", page: "account" },
        accounts,
        { surface: "accounts", page: "account:k2" },
      ],
      [{ surface: "accounts", accountKey: "k1", page: "ai" }, accounts, { surface: "accounts", page: "ai:k1" }],
      [{ surface: "accounts", accountKey: "k2", page: "ai" }, accounts, { surface: "accounts", page: "account:k1" }],
      [{ surface: "accounts" }, accounts, { surface: "accounts", page: "account:k1" }],
      [{ surface: "accounts", accountKey: "add-account" }, accounts, { surface: "accounts", page: "add-account" }],
      [{ surface: "accounts" }, ctx(), { surface: "accounts", page: "add-account" }],
    ];
    for (const [request, context, want] of cases)
      expect(resolveRequest(request, context), JSON.stringify(request)).toEqual(want);
  });

  it("refuses a surface or page it does not know, whatever the context", () => {
    const cases: [{ surface: string; page?: string }, boolean][] = [
      [{ surface: "computer" }, false],
      [{ surface: "computer", page: "startup" }, false],
      [{ surface: "you", page: "profile" }, false],
      [{ surface: "accounts", page: "ai" }, false],
      [{ surface: "workspace", page: "about" }, false],
      [{ surface: "channel", page: "health" }, false],
      [{ surface: "channel", page: "sync" }, true],
      [{ surface: "channel", page: "" }, true],
      [{ surface: "computer", page: "general" }, true],
      [{ surface: "workspace", page: "you" }, true],
      [{ surface: "accounts", page: "account:k1" }, true],
      [{ surface: "toString" }, true],
      [{ surface: "printer" }, true],
    ];
    for (const [request, refused] of cases)
      expect(refusedRequest(request) !== null, JSON.stringify(request)).toBe(refused);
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

  describe("accounts", () => {
    const two = ctx({
      accounts: [
        { key: "k1", email: "ada@example.test", status: "signed-in" },
        { key: "k2", email: "bo@example.test", status: "expired" },
      ],
      activeKey: "k1",
    });

    it("gives each account a sub-group, numbered when several, with only its sign-in page when expired", () => {
      const [, accounts] = settingsGroups(two);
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
      const one = settingsGroups(ctx({ accounts: [{ key: "k1", email: "ada@example.test", status: "signed-in" }] }));
      expect(one[1].items[0]).toMatchObject({ badge: null });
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
