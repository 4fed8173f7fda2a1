/**
 * The channel column: the channels of the workspace in view as tiles (names beside them when
 * chosen), ordered by their saved positions. Arrow keys rove, Alt+ArrowUp and Alt+ArrowDown move
 * the focused channel and save the order. Opening a channel goes through `onOpen`.
 */
import { useRef, useState, type KeyboardEvent } from "react";
import { clashColours, iconColours, initialsOf } from "../rules/tileFaces";
import { useApp, useAppStore } from "./storeContext";
import { byPosition, moved, rovingTiles, tileKey } from "./tileList";

const NAMES_KEY = "context.vaultColumnNames";

function readNames(): boolean {
  try {
    return localStorage.getItem(NAMES_KEY) === "1";
  } catch {
    return false;
  }
}

export function ChannelColumn(props: { onOpen?(vaultId: string): void }) {
  const store = useAppStore();
  const vaults = useApp((s) => s.vaults);
  const open = useApp((s) => s.vault);
  const orgs = useApp((s) => s.organizations);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const [names, setNames] = useState(readNames);
  const list = useRef<HTMLDivElement>(null);
  const orgId = vaults.find((v) => v.name === open?.name)?.orgId ?? null;
  const workspace = orgs.find((o) => o.id === orgId) ?? null;
  const channels = byPosition(vaults.filter((v) => v.orgId === orgId));
  const clash = clashColours(channels);
  const guest = workspace?.role === "guest";

  const onKeyDown = (e: KeyboardEvent) => {
    const roving = rovingTiles(list.current, ".vault-col-tile");
    if (roving.at < 0) return;
    const step = tileKey(e, roving.at, roving.tiles.length);
    if (step === null) return;
    e.preventDefault();
    if ("focus" in step) return roving.focus(step.focus);
    if (!signedIn || orgId === null || channels.length < 2) return;
    const next = moved(channels, roving.at, step.move);
    void store.getState().saveVaultOrder(
      orgId,
      next.map((c) => c.id),
    );
    requestAnimationFrame(() => rovingTiles(list.current, ".vault-col-tile").focus(step.move));
  };

  return (
    <nav
      id="vault-column"
      className={`channel-column vault-column${names ? " names" : ""}${guest ? " is-guest" : ""}`}
      aria-label={workspace ? `Channels in ${workspace.name}` : "Channels on this computer"}
    >
      <div className="vault-column-head">
        <span className="vault-column-caption">Channels</span>
        <button
          type="button"
          className="vault-names-toggle"
          aria-pressed={names}
          aria-label="Show channel names"
          title={names ? "Showing channel names: press for tiles only" : "Show channel names"}
          onClick={() => {
            const next = !names;
            setNames(next);
            try {
              localStorage.setItem(NAMES_KEY, next ? "1" : "0");
            } catch {
              // The choice holds for this page.
            }
          }}
        >
          <span aria-hidden="true">{names ? "◧" : "☰"}</span>
        </button>
      </div>
      <div ref={list} className="vault-col-tiles" role="toolbar" aria-orientation="vertical" onKeyDown={onKeyDown}>
        {channels.map((c, i) => {
          const current = c.name === open?.name;
          const colour = clash[c.id] ? iconColours.find((x) => x.id === clash[c.id]) : undefined;
          const aiOff = c.aiAllowed === false;
          return (
            <button
              key={c.id}
              type="button"
              className={`vault-col-tile${current ? " current" : ""}`}
              data-vault-id={c.id}
              tabIndex={current || (i === 0 && !channels.some((x) => x.name === open?.name)) ? 0 : -1}
              aria-label={`${c.name}${aiOff ? ", AI off" : ""}`}
              aria-current={current ? "true" : undefined}
              onClick={() => !current && props.onOpen?.(c.id)}
            >
              <span
                className={`tile-face${colour ? "" : " quiet"}`}
                style={colour ? { background: colour.bg, color: colour.fg } : undefined}
              >
                {initialsOf(c.name)}
              </span>
              {names ? <span className="vault-col-name">{c.name}</span> : null}
              {aiOff ? <span className="ai-off">AI off</span> : null}
            </button>
          );
        })}
      </div>
      {guest ? <p className="visually-hidden">Guest: you see only what is shared with you</p> : null}
    </nav>
  );
}
