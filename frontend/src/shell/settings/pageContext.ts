/** What the settings window hands every page it shows. */
import type { Surface } from "./settingsModel";

export interface SettingsPageContext {
  page: string;
  /** Moves to another page of the surface; its heading is not focused. */
  setPage(page: string): void;
  /** Moves to another surface; its page component is mounted afresh. */
  open(surface: Surface, page: string): void;
  crumb: string;
  /** Writes a text into the window's polite status line. */
  say(text: string): void;
  /** True once after a move by a navigation link, then false. */
  takeHeadingFocus(): boolean;
}
