/** Wrappers of the native commands that the page shell uses so far. */
import { invoke } from "./transport";

/** Shows the main window unless the launch is quiet; true when it was shown. */
export async function revealOnLaunch(): Promise<boolean> {
  return (await invoke("reveal_on_launch")) === true;
}

/** Tells the host that the page has saved what it must and the program may exit. */
export async function quitReady(): Promise<void> {
  await invoke("quit_ready");
}
