/**
 * The close notice: raised the first time closing the window only hides it. The flag is read by
 * the notice's view; dismissing it clears the flag and asks the host to hide the window.
 */
import { loginStatusOf } from "../settings/computer/computerWords";
import { loginSettingPlace } from "../settings/settingsModel";

type Listener = (shown: boolean) => void;

let shown = false;
const listeners = new Set<Listener>();

function publish(value: boolean): void {
  shown = value;
  for (const listener of [...listeners]) listener(shown);
}

/**
 * Raises the notice where it holds: without a notification-area icon closing quits (a browser tab
 * on the serve door has none), so "still running" would be untrue and the notice stays down. The
 * icon counts as there when the host's status cannot be read or does not say.
 */
export async function raiseCloseNotice(status: () => Promise<unknown>): Promise<void> {
  const tray = await status().then(
    (answer) => loginStatusOf(answer).tray,
    () => true,
  );
  if (tray) publish(true);
}
export const closeNoticeShown = () => shown;

export function onCloseNoticeFlag(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Clears the notice, then hides the window. */
export async function hideWindowAfterNotice(hide: () => Promise<unknown>): Promise<void> {
  publish(false);
  try {
    await hide();
  } catch (error) {
    console.warn("[lifecycle] could not hide the window", error);
  }
}

/** The notice's title and text for the platform. */
export function closeNoticeText(platform: string, app: string): { title: string; body: string } {
  const title = `${app} is still running`;
  if (platform === "macos") {
    return {
      title,
      body: `Closing the window keeps ${app} running in the menu bar, so channels you sync keep syncing. To stop it, choose Quit ${app} from its icon in the menu bar, or press ⌘Q.`,
    };
  }
  return {
    title,
    body: `Closing the window keeps ${app} running in the background, so channels you sync keep syncing. To stop it, choose Quit ${app} from its icon in the tray.`,
  };
}

/** The offer to open the program at login; `quiet` opens it without its window. It names where the setting is. */
export function loginOfferText(platform: string, app: string, quiet = true): { title: string; body: string } {
  const how = !quiet
    ? "open"
    : platform === "macos"
      ? "open quietly in the menu bar"
      : "open quietly in the background";
  return {
    title: `Open ${app} when you log in?`,
    body: `${app} can ${how} when you log in to this computer, so channels you sync keep syncing without you starting it. You can change this at any time in ${loginSettingPlace(platform)}.`,
  };
}
