/**
 * The shell's pop-up menus: placed at an anchor inside the window, closed by Escape (through the
 * dismiss stack), a press outside or Tab, with roving focus over the enabled items. `useShellMenu`
 * is the behaviour; `ShellMenu` draws a list of items with it.
 */
import { useCallback, useEffect, useLayoutEffect, useState, type CSSProperties, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { pushLayer } from "../keys/dismissStack";
import { menuPlacement, type MenuAnchor } from "./menuPlacement";

export interface MenuEntry {
  kind?: "item" | "separator" | "heading" | "note";
  label: string;
  hint?: string;
  lead?: string;
  keys?: string;
  title?: string;
  danger?: boolean;
  mark?: string;
  disabled?: boolean;
  /** A colour sample before the label: a CSS colour, or "none" for an empty ring. */
  swatch?: string;
  /** A radio item, ticked when `checked`. */
  radio?: boolean;
  checked?: boolean;
  run?: () => void;
}

export interface ShellMenuOptions {
  open: boolean;
  menu: HTMLElement | null;
  opener: HTMLElement | null;
  close(): void;
  inside?: (Element | null)[];
  anchor?: MenuAnchor;
}

const enabledItems = (menu: HTMLElement) =>
  [...menu.querySelectorAll<HTMLElement>('[role^="menuitem"]')].filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getAttribute("aria-disabled") !== "true",
  );

function focusItem(items: HTMLElement[], index: number): void {
  for (const item of items) item.tabIndex = -1;
  const item = items[index];
  if (item === undefined) return;
  item.tabIndex = 0;
  item.focus();
}

/** The menu's behaviour: its key handler, its style and `choose` (close, refocus, then run). */
export function useShellMenu(options: ShellMenuOptions) {
  const { open, menu, opener, close, anchor } = options;
  const [placed, setPlaced] = useState<CSSProperties | null>(null);
  const insideKey = options.inside;

  const refocus = useCallback(() => opener?.focus({ preventScroll: true }), [opener]);

  useEffect(() => {
    if (!open) return;
    return pushLayer({
      dismiss: () => {
        close();
        refocus();
      },
      inside: () => [menu, ...(insideKey ?? [])],
    });
  }, [open, menu, close, refocus, insideKey]);

  useLayoutEffect(() => {
    if (!open || menu === null) {
      setPlaced(null);
      return;
    }
    if (anchor !== undefined) {
      const box = menu.getBoundingClientRect();
      const place = menuPlacement(
        anchor,
        { width: box.width, height: box.height },
        { width: window.innerWidth, height: window.innerHeight },
      );
      setPlaced({ position: "fixed", left: place.left, top: place.top, maxHeight: place.maxHeight });
    } else setPlaced({});
  }, [open, menu, anchor]);

  // The first item takes focus once the menu is placed: a hidden menu cannot hold focus, and a key
  // pressed right after the one that opened the menu must reach it.
  const shown = placed !== null;
  useLayoutEffect(() => {
    if (!shown || menu === null) return;
    focusItem(enabledItems(menu), 0);
    // Whatever had focus may take it back while this frame settles; the first item keeps it.
    const frame = requestAnimationFrame(() => {
      if (!menu.contains(document.activeElement)) focusItem(enabledItems(menu), 0);
    });
    return () => cancelAnimationFrame(frame);
  }, [shown, menu]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (menu === null) return;
    const items = enabledItems(menu);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const keys: Record<string, () => void> = {
      ArrowDown: () => focusItem(items, at < 0 ? 0 : (at + 1) % items.length),
      ArrowUp: () => focusItem(items, at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length),
      Home: () => focusItem(items, 0),
      End: () => focusItem(items, items.length - 1),
      Tab: () => {
        close();
        refocus();
      },
    };
    const handle = keys[event.key];
    if (handle === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    handle();
  };

  const style: CSSProperties =
    placed === null ? { position: "fixed", left: anchor?.x ?? 0, top: anchor?.y ?? 0, visibility: "hidden" } : placed;

  const choose = (action: () => void) => {
    close();
    refocus();
    action();
  };
  return { onKeyDown, style, choose };
}

/** A menu of entries at an anchor. */
export function ShellMenu(props: {
  label: string;
  className?: string;
  entries: MenuEntry[];
  anchor: MenuAnchor;
  opener: HTMLElement | null;
  close(): void;
  inside?: (Element | null)[];
}) {
  const [menu, setMenu] = useState<HTMLDivElement | null>(null);
  const { onKeyDown, style, choose } = useShellMenu({
    open: true,
    menu,
    opener: props.opener,
    close: props.close,
    inside: props.inside,
    anchor: props.anchor,
  });
  return createPortal(
    <div
      ref={setMenu}
      role="menu"
      aria-label={props.label}
      className={`shell-menu${props.className ? ` ${props.className}` : ""}`}
      style={style}
      onKeyDown={onKeyDown}
    >
      {props.entries.map((entry, i) => {
        if (entry.kind === "separator") return <div key={i} role="separator" className="menu-separator" />;
        if (entry.kind === "heading")
          return (
            <div key={i} role="presentation" className="menu-heading">
              {entry.label}
            </div>
          );
        if (entry.kind === "note")
          return (
            <div key={i} role="presentation" className="menu-note">
              {entry.label}
            </div>
          );
        return (
          <button
            key={i}
            type="button"
            role={entry.radio ? "menuitemradio" : "menuitem"}
            aria-checked={entry.radio ? entry.checked === true : undefined}
            aria-keyshortcuts={entry.keys}
            tabIndex={-1}
            className={`menu-item${entry.danger ? " danger" : ""}`}
            title={entry.title}
            disabled={entry.disabled}
            onClick={() => entry.run && choose(entry.run)}
          >
            {entry.lead !== undefined || entry.radio ? (
              <span className="menu-lead" aria-hidden="true">
                {entry.lead ?? (entry.checked ? "✓" : "")}
              </span>
            ) : null}
            {entry.swatch !== undefined ? (
              <span
                className={`menu-swatch${entry.swatch === "none" ? " is-none" : ""}`}
                style={entry.swatch === "none" ? undefined : { background: entry.swatch }}
                aria-hidden="true"
              />
            ) : null}
            <span className="menu-label">{entry.label}</span>
            {entry.hint ? <span className="menu-hint">{entry.hint}</span> : null}
            {entry.mark ? (
              <span className="menu-mark" aria-hidden="true">
                {entry.mark}
              </span>
            ) : null}
          </button>
        );
      })}
    </div>,
    document.body,
  );
}
