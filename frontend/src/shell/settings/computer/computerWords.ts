/**
 * What the computer pages of the settings window work out before they draw: the wording of
 * opening at login for the platform and the tray, and the website's guides a person is offered.
 */
import { managesWorkspace } from "../../../server/endpoints";
import { guideAddress } from "../../../rules/walkthrough";
import { PRODUCT_NAME } from "../../common/product";

/** What the host says of opening at login. */
export interface LoginStatus {
  supported: boolean;
  enabled: boolean;
  ask: boolean;
  /** The notification-area icon exists; true when the host does not say. */
  tray: boolean;
}

/** Reads the host's answer; anything missing reads as unsupported and off, the tray as there. */
export function loginStatusOf(answer: unknown): LoginStatus {
  const a = (answer ?? {}) as Partial<Record<keyof LoginStatus, unknown>>;
  return { supported: a.supported === true, enabled: a.enabled === true, ask: a.ask === true, tray: a.tray !== false };
}

/** The switch's hint and the line about closing the window, for the tray's presence and the platform. */
export function loginWords(tray: boolean, platform: string): { hint: string; closing: string } {
  if (!tray)
    return {
      hint: "It opens when you log in, so channels you sync keep syncing.",
      closing: `Closing the window quits ${PRODUCT_NAME}, and sync stops until you open it again.`,
    };
  const where = platform === "macos" ? "the menu bar, or press ⌘Q" : "the tray";
  return {
    hint: "It opens quietly in the background, without a window, so channels you sync keep syncing.",
    closing: `Keeps ${PRODUCT_NAME} running in the background, and sync carries on. To stop it, choose Quit ${PRODUCT_NAME} from its icon in ${where}.`,
  };
}

/** One guide on the website. */
export interface Guide {
  label: string;
  url: string;
}

const MEMBER_GUIDES: [string | undefined, string][] = [
  [undefined, "Working with your channels"],
  ["finding-your-way-around", "Finding your way around"],
  ["starting-a-channel-from-a-template", "Starting a channel from a template"],
  ["bringing-in-a-folder-you-already-have", "Bringing in a folder you already have"],
  ["working-offline", "Working offline"],
  ["connecting-your-ai-and-switching-it-off-for-a-channel", "Connecting your AI"],
];
const OWNER_GUIDES: [string | undefined, string][] = [
  [undefined, "Running your workspace"],
  ["invite-people", "Invite people"],
  ["decide-who-can-open-what", "Decide who can open what"],
  ["when-something-goes-wrong", "When something goes wrong"],
];

/** The guides on `server`: everyone's, then for owners and admins the workspace's. */
export function helpGuides(server: string, role: string | null): Guide[] {
  const list = (guide: "member" | "owner", rows: [string | undefined, string][]) =>
    rows.map(([section, label]) => ({ label, url: guideAddress(server, guide, section) }));
  const running = managesWorkspace(role);
  return [...list("member", MEMBER_GUIDES), ...(running ? list("owner", OWNER_GUIDES) : [])];
}
