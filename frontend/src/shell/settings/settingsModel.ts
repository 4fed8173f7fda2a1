/**
 * The settings window's page model: its surfaces and pages, their labels, titles, crumbs and
 * "Applies to" lines, the groups the navigation shows and which page a request lands on. Pure, so
 * the window and its tests share it.
 */

export type Surface = "computer" | "accounts" | "you" | "workspace" | "channel";

/** One page of a surface; `value` is `surface/page`. */
export interface PageEntry {
  surface: Surface;
  page: string;
  label: string;
  value: string;
}

/** A navigation group: a surface (the workspace group also holds `you`) with its pages. */
export interface SettingsGroup {
  id: Surface;
  label: string;
  items: PageEntry[];
  picker?: "workspace" | "channel";
}

export type WorkspaceRole = "owner" | "admin" | "member" | "guest";

/** Where the person is, as the window needs it. */
export interface SettingsContext {
  workspace: { name: string; role: WorkspaceRole; local?: boolean } | null;
  channel: { name: string; synced: boolean; canRejoin?: boolean } | null;
  signedIn: boolean;
  /** The platform the page runs on; the Startup page exists on macOS and Windows only. */
  platform: string;
}

/** A request to show the window: a surface and, optionally, a page. */
export interface SettingsRequest {
  surface: Surface;
  page?: string;
}

const COMPUTER_PAGES = ["vaults", "appearance", "notifications", "updates", "help"];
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

/** The pages that have been built; the others are left out of the window until they are. */
export const SHOWN_PAGES: ReadonlySet<string> = new Set([
  "channel/general",
  "channel/versioning",
  "channel/import-export",
]);

const workspaceName = (ctx: SettingsContext) => ctx.workspace?.name || null;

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
  if (ws.role === "owner" || ws.role === "admin") return ["overview", "people", "channels", "leave"];
  if (ws.role === "member") return ["about", "leave"];
  return [];
}

function pagesOf(surface: Surface, ctx: SettingsContext): string[] {
  switch (surface) {
    case "computer": {
      const pages = [...COMPUTER_PAGES];
      if (ctx.platform === "macos" || ctx.platform === "windows") pages.splice(2, 0, "startup");
      return pages;
    }
    case "you":
      return ctx.workspace !== null && !ctx.workspace.local ? ["you"] : [];
    case "workspace":
      return workspacePages(ctx);
    case "channel":
      return ctx.channel === null ? [] : CHANNEL_PAGES;
    default:
      return [];
  }
}

const entry = (surface: Surface, page: string, ctx: SettingsContext): PageEntry => ({
  surface,
  page,
  label: pageLabel(surface, page, ctx),
  value: `${surface}/${page}`,
});

const shownPagesOf = (surface: Surface, ctx: SettingsContext) =>
  pagesOf(surface, ctx).filter((page) => SHOWN_PAGES.has(`${surface}/${page}`));

/** The navigation's groups, in order, with only the pages that are shown; empty groups are left out. */
export function settingsGroups(ctx: SettingsContext): SettingsGroup[] {
  const name = workspaceName(ctx);
  const groups: SettingsGroup[] = [
    {
      id: "computer",
      label: "This computer",
      items: shownPagesOf("computer", ctx).map((p) => entry("computer", p, ctx)),
    },
    {
      id: "workspace",
      label: name ? `Workspace: ${name}` : "Workspace",
      picker: "workspace",
      items: [
        ...shownPagesOf("you", ctx).map((p) => entry("you", p, ctx)),
        ...shownPagesOf("workspace", ctx).map((p) => entry("workspace", p, ctx)),
      ],
    },
    {
      id: "channel",
      label: `Channel: ${ctx.channel?.name ?? "Channel"}`,
      picker: "channel",
      items: shownPagesOf("channel", ctx).map((p) => entry("channel", p, ctx)),
    },
  ];
  return groups.filter((g) => g.items.length > 0);
}

/** Every page entry of the groups, in navigation order. */
export const flatPages = (groups: SettingsGroup[]): PageEntry[] => groups.flatMap((g) => g.items);

/**
 * The surface and page a request shows: the requested surface when it has pages, else `you` for a
 * workspace request when that exists, else the computer; the requested page when the surface has it,
 * else its first page. Null when nothing can be shown.
 */
export function resolveRequest(
  request: SettingsRequest,
  ctx: SettingsContext,
): { surface: Surface; page: string } | null {
  const pages = (surface: Surface) => shownPagesOf(surface, ctx);
  let surface: Surface = request.surface;
  if (pages(surface).length === 0) {
    surface = request.surface === "workspace" && pages("you").length > 0 ? "you" : "computer";
  }
  const available = pages(surface);
  if (request.page !== undefined && available.includes(request.page)) return { surface, page: request.page };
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

/** The index a navigation key moves focus to among `count` links, or null for other keys. */
export function navigationTarget(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  if (key === "ArrowDown") return (index + 1) % count;
  if (key === "ArrowUp") return (index - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}
