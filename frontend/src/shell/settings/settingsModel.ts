/**
 * The settings window's page model: its surfaces and pages, their labels, titles, crumbs and
 * "Applies to" lines, the groups the navigation shows and which page a request lands on. Pure, so
 * the window and its tests share it.
 */
import { managesWorkspace } from "../../server/endpoints";

export type Surface = "computer" | "accounts" | "you" | "workspace" | "channel";

/** One page of a surface; `value` is `surface/page`. */
export interface PageEntry {
  surface: Surface;
  page: string;
  label: string;
  value: string;
}

/** An account's pages in the accounts group, with its email, a numbered badge when several are known, and a note. */
export interface AccountSubGroup {
  label: string;
  accountKey: string;
  badge: string | null;
  note?: string;
  pages: PageEntry[];
}

/** A navigation group: a surface (the workspace group also holds `you`) with its pages. */
export interface SettingsGroup {
  id: Surface;
  label: string;
  items: (PageEntry | AccountSubGroup)[];
  picker?: "workspace" | "channel";
}

/** An account known on this computer, as the window lists it. */
interface SettingsAccount {
  key: string;
  email: string;
  status: string;
}

export const isSubGroup = (item: PageEntry | AccountSubGroup): item is AccountSubGroup => "accountKey" in item;

export type WorkspaceRole = "owner" | "admin" | "member" | "guest";

/** Where the person is, as the window needs it. */
export interface SettingsContext {
  workspace: { name: string; role: WorkspaceRole; local?: boolean } | null;
  channel: { name: string; synced: boolean; canRejoin?: boolean } | null;
  signedIn: boolean;
  /** The platform the page runs on; the Startup page exists on macOS and Windows only. */
  platform: string;
  /** The accounts known here, in list order, and the active one's key. */
  accounts?: SettingsAccount[];
  activeKey?: string | null;
}

/** A request to show the window: a surface and, optionally, a page (and for accounts, the account). */
export interface SettingsRequest {
  surface: Surface;
  page?: string;
  accountKey?: string;
}

/**
 * The page an accounts request asks for: `add-account` for that key, else the page kind (default
 * `account`), a colon and the account key (default the active account's).
 */
export function accountRequestPage(request: SettingsRequest, activeKey: string | null): string {
  if (request.accountKey === "add-account") return "add-account";
  return `${request.page ?? "account"}:${request.accountKey ?? activeKey ?? ""}`;
}

const COMPUTER_PAGES = ["vaults", "appearance", "notifications", "updates", "help"];

/** The Startup page exists on macOS and Windows; elsewhere its settings sit on Workspaces and channels. */
export const hasStartupPage = (platform: string) => platform === "macos" || platform === "windows";
/** Where the opening-at-login setting is, as the offer to open at login names it. */
export const loginSettingPlace = (platform: string) =>
  `App settings, ${hasStartupPage(platform) ? "Startup" : "Workspaces and channels"}`;
const CHANNEL_PAGES = ["general", "access", "ai", "versioning", "import-export", "health"];

const LABELS: Record<string, string> = {
  vaults: "Workspaces and channels",
  startup: "Startup",
  appearance: "Appearance",
  notifications: "Notifications",
  updates: "Updates",
  help: "Help",
  "add-account": "Add an account",
  overview: "Overview",
  people: "People",
  channels: "Channel defaults",
  about: "About this workspace",
  general: "General",
  access: "Who can open it",
  ai: "AI access",
  versioning: "History",
  "import-export": "Import and export",
  health: "Sync",
};

const workspaceName = (ctx: SettingsContext) => ctx.workspace?.name || null;

/** An account page id's kind and key (split at the first colon), or null for anything else. */
export function parseAccountPage(page: string): { kind: "account" | "ai"; key: string } | null {
  const colon = page.indexOf(":");
  if (colon < 0) return null;
  const kind = page.slice(0, colon);
  const key = page.slice(colon + 1);
  return (kind === "account" || kind === "ai") && key !== "" ? { kind, key } : null;
}

/** The label of a page of a surface. */
export function pageLabel(surface: Surface, page: string, ctx: SettingsContext): string {
  const name = workspaceName(ctx);
  if (surface === "accounts") {
    const kind = page.slice(0, page.indexOf(":"));
    if (kind === "account") return "Account and sign-in";
    if (kind === "ai") return "AI connector";
  }
  if (page === "you") return name ? `You in ${name}` : "You";
  if (page === "leave") {
    if (ctx.workspace?.role === "owner") return "Leave or delete";
    return name ? `Leave ${name}` : "Leave";
  }
  return LABELS[page] ?? page;
}

function workspacePages(ctx: SettingsContext): string[] {
  const ws = ctx.workspace;
  if (ws === null) return [];
  if (ws.local) return ["overview"];
  if (managesWorkspace(ws.role)) return ["overview", "people", "channels", "leave"];
  if (ws.role === "member") return ["about", "leave"];
  return [];
}

function pagesOf(surface: Surface, ctx: SettingsContext): string[] {
  switch (surface) {
    case "computer": {
      const pages = [...COMPUTER_PAGES];
      if (hasStartupPage(ctx.platform)) pages.splice(1, 0, "startup");
      return pages;
    }
    case "you":
      return ctx.workspace !== null && !ctx.workspace.local ? ["you"] : [];
    case "workspace":
      return workspacePages(ctx);
    case "channel":
      return ctx.channel === null ? [] : CHANNEL_PAGES;
    case "accounts":
      return [
        ...(ctx.accounts ?? []).flatMap((a) =>
          a.status === "expired" ? [`account:${a.key}`] : [`account:${a.key}`, `ai:${a.key}`],
        ),
        "add-account",
      ];
  }
}

const entry = (surface: Surface, page: string, ctx: SettingsContext): PageEntry => ({
  surface,
  page,
  label: pageLabel(surface, page, ctx),
  value: `${surface}/${page}`,
});

/** The accounts group's items: one sub-group per account (numbered when several), then the other pages. */
function accountItems(ctx: SettingsContext): (PageEntry | AccountSubGroup)[] {
  const accounts = ctx.accounts ?? [];
  const pages = pagesOf("accounts", ctx);
  const subGroups = accounts.flatMap((a, i): AccountSubGroup[] => {
    const own = pages.filter((p) => parseAccountPage(p)?.key === a.key);
    if (own.length === 0) return [];
    return [
      {
        label: a.email,
        accountKey: a.key,
        badge: accounts.length > 1 ? String(i + 1) : null,
        ...(a.status === "expired" ? { note: "Signed out" } : {}),
        pages: own.map((p) => entry("accounts", p, ctx)),
      },
    ];
  });
  const rest = pages.filter((p) => parseAccountPage(p) === null).map((p) => entry("accounts", p, ctx));
  return [...subGroups, ...rest];
}

/** The navigation's groups, in order, with every page the context has; empty groups are left out. */
export function settingsGroups(ctx: SettingsContext): SettingsGroup[] {
  const name = workspaceName(ctx);
  const groups: SettingsGroup[] = [
    {
      id: "computer",
      label: "This computer",
      items: pagesOf("computer", ctx).map((p) => entry("computer", p, ctx)),
    },
    { id: "accounts", label: "Accounts", items: accountItems(ctx) },
    {
      id: "workspace",
      label: name ? `Workspace: ${name}` : "Workspace",
      picker: "workspace",
      items: [
        ...pagesOf("you", ctx).map((p) => entry("you", p, ctx)),
        ...pagesOf("workspace", ctx).map((p) => entry("workspace", p, ctx)),
      ],
    },
    {
      id: "channel",
      label: `Channel: ${ctx.channel?.name ?? "Channel"}`,
      picker: "channel",
      items: pagesOf("channel", ctx).map((p) => entry("channel", p, ctx)),
    },
  ];
  return groups.filter((g) => g.items.length > 0);
}

/** Every page entry of the groups, sub-group pages included, in navigation order. */
export const flatPages = (groups: SettingsGroup[]): PageEntry[] =>
  groups.flatMap((g) => g.items.flatMap((i) => (isSubGroup(i) ? i.pages : [i])));

/**
 * The narrow layout's section list: an option group per account, one for the other account pages,
 * then one per other group; an account's page reads "{email}: {label}".
 */
export function sectionList(groups: SettingsGroup[]): { label: string; options: PageEntry[] }[] {
  return groups.flatMap((g) => {
    const subs = g.items.filter(isSubGroup).map((sub) => ({
      label: sub.label,
      options: sub.pages.map((p) => ({ ...p, label: `${sub.label}: ${p.label}` })),
    }));
    const plain = g.items.filter((i): i is PageEntry => !isSubGroup(i));
    return plain.length > 0 ? [...subs, { label: g.label, options: plain }] : subs;
  });
}

/** Every page id a surface can have in some context; `profile` asks for the `you` page. */
const PAGE_IDS: Record<Surface, readonly string[]> = {
  computer: [...COMPUTER_PAGES, "startup"],
  accounts: ["account", "ai", "add-account"],
  you: ["you", "profile"],
  workspace: ["overview", "people", "channels", "leave", "about"],
  channel: CHANNEL_PAGES,
};

/**
 * Why a request cannot be shown, or null when it can: its surface must be one of the window's and
 * its page, when given, one that surface knows (an accounts request names the page kind).
 */
export function refusedRequest(request: { surface: string; page?: string }): string | null {
  if (!Object.keys(PAGE_IDS).includes(request.surface)) return `no settings surface "${request.surface}"`;
  const ids = PAGE_IDS[request.surface as Surface];
  if (request.page !== undefined && !ids.includes(request.page))
    return `no page "${request.page}" in the ${request.surface} settings`;
  return null;
}

/**
 * The surface and page a request shows: the requested surface when it has pages, else `you` for a
 * workspace request when that exists, else the computer; the requested page when the surface has it,
 * else its first page. Null when nothing can be shown.
 */
export function resolveRequest(
  request: SettingsRequest,
  ctx: SettingsContext,
): { surface: Surface; page: string } | null {
  const pages = (surface: Surface) => pagesOf(surface, ctx);
  if (request.surface === "accounts")
    request = { ...request, page: accountRequestPage(request, ctx.activeKey ?? null) };
  let surface: Surface = request.surface;
  if (pages(surface).length === 0) {
    surface = request.surface === "workspace" && pages("you").length > 0 ? "you" : "computer";
  }
  const available = pages(surface);
  if (request.page !== undefined && available.includes(request.page)) return { surface, page: request.page };
  const active = `account:${ctx.activeKey ?? ""}`;
  if (surface === "accounts" && available.includes(active)) return { surface, page: active };
  return available.length > 0 ? { surface, page: available[0] } : null;
}

/** The heading of a page. */
export function pageTitle(surface: Surface, page: string, ctx: SettingsContext): string {
  if (surface === "computer") {
    if (page === "vaults") return "Workspaces and channels on this computer";
    return pagesOf("computer", ctx).includes(page) ? pageLabel(surface, page, ctx) : "This computer";
  }
  if (surface === "channel") return LABELS[page] ?? "Channel";
  return pageLabel(surface, page, ctx);
}

/** The crumb above a page's heading. */
export function pageCrumb(surface: Surface, ctx: SettingsContext, email?: string): string {
  switch (surface) {
    case "computer":
      return "This computer";
    case "accounts":
      return email ? `Accounts › ${email}` : "Accounts";
    case "channel":
      return ctx.channel ? `Channel › ${ctx.channel.name}` : "Channel";
    default:
      return workspaceName(ctx) ? `Workspace › ${workspaceName(ctx)}` : "Workspace";
  }
}

/** The "Applies to" line under a page's heading. */
export function appliesLine(surface: Surface, page: string, ctx: SettingsContext): string {
  const ws = workspaceName(ctx) ?? "this workspace";
  const channel = ctx.channel?.name || "this channel";
  const kind = surface === "accounts" ? page.slice(0, Math.max(0, page.indexOf(":"))) || page : page;
  switch (surface) {
    case "computer":
      return page === "vaults"
        ? "Applies to: this computer only. Removing something here changes nothing for anyone else."
        : "Applies to: this computer only.";
    case "accounts":
      if (kind === "ai") return "Applies to: this account, wherever you sign in.";
      if (kind === "account")
        return "Applies to: this account, wherever you sign in. Status is saved on this computer.";
      return "Applies to: this computer only. Your other accounts stay signed in.";
    case "you":
      return `Applies to: you, in ${ws}. Each section says who sees it.`;
    case "workspace":
      if (ctx.workspace?.local) return "Applies to: this computer only.";
      if (page === "overview" || page === "channels")
        return `Applies to: everyone in ${ws}. Owners and admins can change it.`;
      if (page === "about") return `Applies to: everyone in ${ws}. Read only.`;
      if (page === "leave") {
        return ctx.workspace?.role === "owner"
          ? `Leaving applies to you; deleting to everyone in ${ws}.`
          : "Applies to: you.";
      }
      return `Applies to: everyone in ${ws}.`;
    case "channel":
      if (!ctx.channel?.synced) {
        const gated = page === "access" || page === "versioning" || page === "ai";
        return gated && ctx.channel?.canRejoin
          ? `Applies to: everyone with access to ${channel}.`
          : "Applies to: this computer only.";
      }
      if (page === "import-export") return "Applies to: you, on this computer.";
      if (page === "ai") return "Each section says who it applies to.";
      if (page === "health")
        return "Applies to: this computer, except the actions that change the copy everyone shares.";
      return `Applies to: everyone with access to ${channel}.`;
  }
}
