/**
 * The window's keyboard shortcuts ("Mod" is Ctrl, or Cmd on a Mac) and the labels shown for them.
 * N, comma, W and Ctrl+Tab are exclusive in that order; S, G, F and R are tested after them.
 * N makes no note while a modal dialog shows (the note would land unseen behind it); the key is still swallowed.
 */
export interface ShortcutActions {
  newNote(): void;
  openAppSettings(): void;
  closeTab(): void;
  cycleTab(step: 1 | -1): void;
  flushNote(): void;
  toggleAtlas(): void;
  toggleSearch(): void;
  reload(): void;
  toggleRail(): void;
  toggleColumn(): void;
  channelOpen(): boolean;
  modalOpen(): boolean;
}

type Keys = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey" | "repeat"> & {
  getModifierState?: (key: string) => boolean;
  preventDefault(): void;
};

/** Handles one keydown; answers true when it was a shortcut (its default action is prevented). */
export function handleShortcut(event: Keys, mac: boolean, act: ShortcutActions): boolean {
  const mod = mac ? event.metaKey : event.ctrlKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const done = () => {
    event.preventDefault();
    return true;
  };
  if (mod && !event.altKey && key === "n") {
    if (!act.modalOpen()) act.newNote();
    return done();
  }
  if (mod && !event.altKey && !event.shiftKey && key === ",") return (act.openAppSettings(), done());
  if (mod && !event.altKey && key === "w") return (act.closeTab(), done());
  if (event.ctrlKey && !event.metaKey && key === "Tab") return (act.cycleTab(event.shiftKey ? -1 : 1), done());
  const later: [string, () => void][] = [
    ["s", act.flushNote],
    ["g", act.toggleAtlas],
    ["f", act.toggleSearch],
    ["r", act.reload],
  ];
  let handled = false;
  for (const [letter, run] of later) {
    if (mod && !event.altKey && key === letter) {
      run();
      handled = true;
    }
  }
  if (handled) return done();
  // The rail and column keys: Ctrl+Alt (Cmd+Option) with O or V, only with a channel open.
  const altGr = event.getModifierState?.("AltGraph") === true;
  if (mod && event.altKey && !event.shiftKey && !event.repeat && !altGr && act.channelOpen() && !act.modalOpen()) {
    const code = key.toLowerCase();
    if (code === "o" || code === "ø") return (act.toggleRail(), done());
    if (code === "v" || code === "√") return (act.toggleColumn(), done());
  }
  return false;
}

/** The text of a shortcut: "Ctrl+Alt+O", or on a Mac "⌘⌥O" (Enter shows as "⏎"). */
export function shortcutLabel(platform: string, key: string, options: { alt?: boolean; shift?: boolean } = {}): string {
  if (platform === "macos") {
    return `⌘${options.alt ? "⌥" : ""}${options.shift ? "⇧" : ""}${key === "Enter" ? "⏎" : key}`;
  }
  return ["Ctrl", ...(options.alt ? ["Alt"] : []), ...(options.shift ? ["Shift"] : []), key].join("+");
}

/** The tab `step` away from the open one, wrapping; none with fewer than two tabs. */
export function cycledTab(tabs: string[], open: string | null, step: 1 | -1): string | undefined {
  if (tabs.length < 2) return undefined;
  const at = open === null ? -1 : tabs.indexOf(open);
  return tabs[(at + step + tabs.length) % tabs.length];
}
