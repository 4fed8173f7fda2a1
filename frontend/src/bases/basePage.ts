/**
 * The page of a `.base` file in the pane: a header with its title and a "Source" button, one tab per
 * view, and the chosen view drawn below. Only the latest load applies, and none after the page is
 * closed; it loads again on every Base refresh and every change of the maps preference.
 */
import type { TileSource } from "./baseDom";
import { el } from "./baseDom";
import { onBaseRefresh } from "./baseData";
import { renderBaseView } from "./renderBaseView";
import { runBaseView } from "./runBaseView";
import type { BaseNote } from "./values";

/** What the Base page reads from. */
export interface BasePageSource {
  path: string;
  mapsMode: string;
  readBase(path: string): Promise<string | null>;
  notes(): Promise<BaseNote[]>;
  open(path: string): void;
  asset?: (path: string) => string;
  tiles?: TileSource;
  openExternal(url: string): void;
  /** Switches the pane to the Base's text. */
  showSource(): void;
}

/** A shown Base page. */
export interface BasePage {
  /** Loads again, with the maps preference changed when one is given. */
  reload(mapsMode?: string): void;
  /** Closes the page: no later load applies. */
  destroy(): void;
}

/** Mounts the Base page for `source.path` into `host`. */
export function mountBasePage(host: HTMLElement, source: BasePageSource): BasePage {
  let mapsMode = source.mapsMode;
  let selected: string | null = null;
  let latest = 0;
  let closed = false;
  host.classList.add("cm-base-page");
  const header = el("div", "cm-base-page-header");
  const name = source.path.slice(source.path.lastIndexOf("/") + 1);
  const title = el("h1", "cm-base-page-title", name.replace(/\.base$/i, ""));
  const sourceButton = el("button", "cm-base-page-source", "Source");
  sourceButton.type = "button";
  sourceButton.title = "Show this Base's text";
  sourceButton.addEventListener("click", () => source.showSource());
  header.append(title, sourceButton);
  const tabs = el("div", "cm-base-page-tabs");
  tabs.setAttribute("role", "tablist");
  tabs.setAttribute("aria-label", "Views");
  const body = el("div", "cm-base-page-body cm-base-embed");
  body.setAttribute("role", "tabpanel");
  host.replaceChildren(header, tabs, body);

  // The tabs are drawn again on every load (a refresh, a view chosen): the keyboard's focus on a
  // tab moves to the new tab of the same name instead of falling to the page.
  const showTabs = (views: string[], shown: string) => {
    const focused = tabs.contains(document.activeElement) ? document.activeElement?.textContent : null;
    tabs.replaceChildren(
      ...views.map((v) => {
        const tab = el("button", "cm-base-page-tab", v);
        tab.type = "button";
        tab.setAttribute("role", "tab");
        tab.setAttribute("aria-selected", String(v === shown));
        tab.addEventListener("click", () => {
          selected = v;
          void load();
        });
        return tab;
      }),
    );
    if (focused != null)
      [...tabs.querySelectorAll<HTMLButtonElement>(".cm-base-page-tab")]
        .find((t) => t.textContent === focused)
        ?.focus();
  };

  const load = async (first = false) => {
    const id = ++latest;
    const current = () => id === latest && !closed;
    if (first) body.setAttribute("aria-busy", "true");
    try {
      const text = await source.readBase(source.path).catch(() => null);
      if (!current()) return;
      if (text === null) {
        tabs.replaceChildren();
        body.replaceChildren(el("p", "cm-base-message", `${source.path} is not on this computer.`));
        return;
      }
      const notes = await source.notes();
      let view = await runBaseView({ baseText: text, view: selected, thisPath: source.path, notes });
      if (!current()) return;
      if (!view.ok && selected !== null) {
        selected = null;
        view = await runBaseView({ baseText: text, view: null, thisPath: source.path, notes });
        if (!current()) return;
      }
      if (view.ok) {
        showTabs(view.views, view.view);
        selected = view.view;
      } else tabs.replaceChildren();
      renderBaseView(body, view, {
        open: source.open,
        asset: source.asset,
        tiles: source.tiles,
        openExternal: source.openExternal,
        mapsMode,
      });
    } catch {
      if (!current()) return;
      console.error("[bases] could not show the Base page");
      body.replaceChildren(el("p", "cm-base-message", "This Base could not be shown."));
    } finally {
      if (first) body.removeAttribute("aria-busy");
    }
  };

  const stop = onBaseRefresh(() => void load());
  void load(true);
  return {
    reload(mode) {
      if (mode !== undefined) mapsMode = mode;
      void load();
    },
    destroy() {
      closed = true;
      stop();
    },
  };
}
