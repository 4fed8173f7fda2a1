/**
 * The walkthrough shown after a first channel: its steps (the element each points at, a title and
 * a body naming this computer's keys) and when it is due.
 */

export interface WalkthroughStep {
  id: string;
  title: string;
  anchor: string;
  body: string;
}

/** The keys the bodies name, on macOS or elsewhere. */
function walkthroughKeys(mac: boolean) {
  return mac
    ? { rail: "⌘⌥O", column: "⌘⌥V", up: "⌥↑", down: "⌥↓", settings: "⌘," }
    : { rail: "Ctrl+Alt+O", column: "Ctrl+Alt+V", up: "Alt+↑", down: "Alt+↓", settings: "Ctrl+," };
}

/** The steps in order. */
export function walkthroughSteps(mac: boolean): WalkthroughStep[] {
  const k = walkthroughKeys(mac);
  return [
    {
      id: "workspaces",
      title: "Your workspaces",
      anchor: "#org-rail",
      body: `This column lists your workspaces. Choose one to see its channels. Press ${k.rail} to hide this column, and again to bring it back.`,
    },
    {
      id: "channels",
      title: "Your channels",
      anchor: "#vault-column",
      body: `This column lists the channels in the workspace you are in. The Show channel names button at its top puts each name beside its tile. Press ${k.column} to hide the column, and again to bring it back. To put workspaces or channels in your own order, drag one. From the keyboard, tab to one and press ${k.up} or ${k.down}.`,
    },
    {
      id: "sync",
      title: "Sync status",
      anchor: ".sync-badge",
      body: "The badge at the top of the page says whether this channel is synced. You see it when a note is open. For the detail, open Channel settings, then Sync status.",
    },
    {
      id: "ai",
      title: "Connect your AI",
      anchor: ".profile-button",
      body: "To connect your own AI to the channels you can open, click your picture, then Settings, then AI connector under your account.",
    },
    {
      id: "settings",
      title: "Settings",
      anchor: ".vault-column-settings",
      body: `Open Settings from the button at the foot of the channel column, or press ${k.settings}. This computer, your accounts, the workspace and the channel each have a group there. Under This computer, Help shows this walkthrough again and opens the guides.`,
    },
  ];
}

/** The website's guides: for everyone, and for owners and admins. */
export const GUIDE_PATHS = {
  member: "/docs/working-with-your-channels",
  owner: "/docs/running-your-workspace",
} as const;

/** A guide's address on `server`, at `section` when given. */
export function guideAddress(server: string, guide: keyof typeof GUIDE_PATHS, section?: string): string {
  return `${server.trim().replace(/\/+$/, "")}${GUIDE_PATHS[guide]}${section ? `#${section}` : ""}`;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where a walkthrough card goes: 12 px to the right of its target, else to its left, else against
 * the view's right margin; centred on the target vertically and kept inside the view's margins.
 */
export function walkthroughPlacement(
  target: Box,
  card: { width: number; height: number },
  view: { width: number; height: number },
  gap = 12,
  margin = 8,
): { left: number; top: number } {
  const right = target.left + target.width + gap;
  const leftSide = target.left - gap - card.width;
  const left =
    right + card.width <= view.width - margin
      ? right
      : leftSide >= margin
        ? leftSide
        : Math.max(margin, view.width - margin - card.width);
  const centred = target.top + target.height / 2 - card.height / 2;
  const top = Math.max(margin, Math.min(centred, view.height - margin - card.height));
  return { left, top };
}
