/**
 * The channel column: the channels of the workspace in view as tiles (names beside them when
 * chosen), ordered by their saved positions. Arrow keys rove, Alt+ArrowUp and Alt+ArrowDown move
 * the focused channel and save the order. Opening a channel goes through `onOpen`.
 */
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { revealPath } from "../../native/shellHelpers";
import { ACCESS_LABELS, lastSyncedText, peopleText } from "../../rules/looks";
import { syncedAt } from "../../sync/storageKeys";
import { channelIconOf, clashColours, initialsOf } from "../../rules/tileFaces";
import { boundFolders, listedOnScreen, workspaceInView } from "../../store/boundFolders";
import { RemoveChannelConfirm } from "../dialogs/ConsequenceConfirm";
import { removalSyncState } from "../dialogs/consequenceWords";
import { isContextMenuKey, type MenuAnchor } from "../menus/menuPlacement";
import { platformOf } from "../common/platform";
import {
  columnCollapsed,
  columnKey,
  railCollapsed,
  setColumnCollapsed,
  setRailCollapsed,
  useRailLayout,
} from "./railLayout";
import { ChannelFace, WorkspaceFace } from "../looks/Faces";
import { ShellMenu, type MenuEntry } from "../menus/ShellMenu";
import { shortcutLabel } from "../keys/shortcuts";
import { useApp, useAppStore } from "../common/storeContext";
import { useTileDrag } from "./tileDrag";
import { byPosition, moved, rovingTiles, tileKey } from "./tileList";
import { TileTip, useTileTip } from "./TileTip";
import { TileSyncDot, useSyncFacts } from "./TileSyncDot";
import { dotOf, folderSyncState } from "../../store/channelSyncDots";
import { readKeptWorkspaces } from "../settings/settingsPickers";
import { keptOpenFailed } from "./tileOpening";
import { lastKeptHere, readKeptHere, useKeptVersion } from "../common/keptChanges";

const NAMES_KEY = "context.vaultColumnNames";

function readNames(): boolean {
  try {
    return localStorage.getItem(NAMES_KEY) === "1";
  } catch {
    return false;
  }
}

const samePath = (a: string, b: string) => a.replace(/[\\/]+$/, "") === b.replace(/[\\/]+$/, "");

/**
 * Of the kept-here answer, the channels of the workspace kept on this computer that holds the
 * folder at `open`, if any; with no folder open, the channels of every workspace kept here.
 */
function keptChannelsOf(answer: unknown, open: string | null): { name: string; path: string }[] {
  const workspaces = readKeptWorkspaces(answer);
  return open === null
    ? workspaces.flatMap((w) => w.channels)
    : (workspaces.find((w) => w.channels.some((c) => samePath(c.path, open)))?.channels ?? []);
}

/** `keptChannelsOf` the workspaces kept here, from the last answer on and read again as they change. */
export function useKeptChannels(open: string | null): { name: string; path: string }[] {
  const [channels, setChannels] = useState(() => keptChannelsOf(lastKeptHere(), open));
  const version = useKeptVersion();
  useEffect(() => {
    let live = true;
    readKeptHere().then(
      (answer) => live && setChannels(keptChannelsOf(answer, open)),
      () => live && setChannels([]),
    );
    return () => {
      live = false;
    };
  }, [open, version]);
  return channels;
}

/** `namesAlways`: names show beside every tile and the names toggle is left out (the start screen's column). */
export function ChannelColumn(props: { onOpen?(vaultId: string): void; namesAlways?: boolean }) {
  const store = useAppStore();
  const vaults = useApp((s) => s.vaults);
  const open = useApp((s) => s.vault);
  const orgs = useApp((s) => s.organizations);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const [namesChosen, setNames] = useState(readNames);
  const names = props.namesAlways === true || namesChosen;
  const list = useRef<HTMLDivElement>(null);
  const onScreen = useApp((s) => listedOnScreen(s));
  const orgId = useApp((s) => workspaceInView(s));
  const workspace = orgs.find((o) => o.id === orgId) ?? null;
  const channels = byPosition(vaults.filter((v) => v.orgId === orgId));
  // Only channels drawn by their initials can look alike.
  const clash = clashColours(channels.filter((c) => channelIconOf(c.icon) === null));
  const guest = workspace?.role === "guest";
  const server = useApp((s) => s.serverUrl);
  const pending = useApp((s) => s.syncPending);
  const facts = useSyncFacts();
  useRailLayout();
  const tip = useTileTip(12);
  const [menu, setMenu] = useState<{ vaultId: string; anchor: MenuAnchor; opener: HTMLElement } | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  // With no workspace in view, the channels of the workspace kept here that holds the open folder.
  const keptAll = useKeptChannels(open?.path ?? null);
  const kept = orgId === null ? keptAll : [];
  const [keptMenu, setKeptMenu] = useState<{ path: string; anchor: MenuAnchor; opener: HTMLElement } | null>(null);
  const keptEntries = (path: string): MenuEntry[] => [
    {
      label: "Channel settings",
      run: () =>
        void (async () => {
          if (open === null || !samePath(open.path, path)) await store.getState().openLocalVault(path);
          store.getState().requestSettings("general");
        })().catch((e) => console.warn("[column] open channel settings failed", e)),
    },
    {
      label: "Show the folder",
      title: path,
      run: () => void revealPath(path).catch((e) => console.warn("open channel folder failed", e)),
    },
  ];

  const save = (next: typeof channels) => {
    if (!signedIn || orgId === null || next.length < 2) return;
    void store.getState().saveVaultOrder(
      orgId,
      next.map((c) => c.id),
    );
  };
  const tiles = useTileDrag(list, ".vault-col-tile", (from, to) => {
    save(moved(channels, from, to));
    requestAnimationFrame(() => rovingTiles(list.current, ".vault-col-tile").focus(to));
  });
  const folderOf = (vaultId: string) =>
    vaultId === onScreen?.id ? (open?.path ?? null) : (boundFolders(server)[vaultId] ?? null);
  const channelEntries = (vaultId: string): MenuEntry[] => {
    const path = folderOf(vaultId);
    const current = vaultId === onScreen?.id;
    return [
      {
        label: "Channel settings",
        run: () =>
          void (async () => {
            if (!current && orgId !== null) await store.getState().setActiveOrganization(orgId, { vaultId });
            store.getState().requestSettings("general");
          })().catch((e) => console.warn("[column] open channel settings failed", e)),
      },
      {
        label: "Show the folder",
        title: path ?? undefined,
        run: () => void revealPath(path ?? "").catch((e) => console.warn("open channel folder failed", e)),
      },
      { label: "Remove from this computer…", danger: true, run: () => setRemoving(vaultId) },
    ];
  };
  /** How a channel's sync stands for its removal: changes waiting on screen count as syncing. */
  const removalState = (vaultId: string) =>
    removalSyncState(folderSyncState(facts, folderOf(vaultId)), vaultId === onScreen?.id && pending);
  const collapseKey = orgId === null ? null : columnKey(server, orgId);
  if (open !== null && collapseKey !== null && columnCollapsed(collapseKey)) return null;

  const onKeyDown = (e: KeyboardEvent) => {
    const roving = rovingTiles(list.current, ".vault-col-tile");
    if (roving.at < 0) return;
    if (isContextMenuKey(e)) {
      e.preventDefault();
      const tile = roving.tiles[roving.at];
      const box = tile.getBoundingClientRect();
      const keptAt = kept[roving.at - channels.length];
      if (keptAt !== undefined)
        setKeptMenu({ path: keptAt.path, anchor: { x: box.right + 6, y: box.top }, opener: tile });
      else if (folderOf(channels[roving.at].id) !== null)
        setMenu({ vaultId: channels[roving.at].id, anchor: { x: box.right + 6, y: box.top }, opener: tile });
      return;
    }
    const step = tileKey(e, roving.at, roving.tiles.length);
    if (step === null) return;
    e.preventDefault();
    if ("focus" in step) return roving.focus(step.focus);
    if (roving.at >= channels.length) return;
    if (!signedIn || orgId === null || channels.length < 2) return;
    save(moved(channels, roving.at, step.move));
    requestAnimationFrame(() => rovingTiles(list.current, ".vault-col-tile").focus(step.move));
  };

  return (
    <nav
      id="vault-column"
      className={`channel-column vault-column${names ? " names" : ""}${guest ? " is-guest" : ""}`}
      aria-label={workspace ? `Channels in ${workspace.name}` : "Channels on this computer"}
    >
      <div className="vault-column-head">
        {/* With the rail hidden, the workspace's tile stands in for it here and brings it back. */}
        {open !== null && workspace !== null && railCollapsed() ? (
          <button
            type="button"
            className="column-rail-tile"
            aria-label={`${workspace.name}: show workspaces`}
            title="Show workspaces (Ctrl+Alt+O)"
            onClick={() => setRailCollapsed(false)}
          >
            <WorkspaceFace org={workspace} size={32} />
          </button>
        ) : null}
        <span className="vault-column-caption">Channels</span>
        {props.namesAlways ? null : (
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
        )}
      </div>
      <div ref={list} className="vault-col-tiles" role="toolbar" aria-orientation="vertical" onKeyDown={onKeyDown}>
        {channels.map((c, i) => {
          const current = c.id === onScreen?.id;
          const aiOff = c.aiAllowed === false;
          const state = folderSyncState(facts, folderOf(c.id));
          const dot = dotOf(state);
          return (
            <button
              key={c.id}
              type="button"
              className={`vault-col-tile${current ? " current" : ""}${tiles.classesOf(i)}`}
              data-vault-id={c.id}
              data-sync-state={state.kind}
              aria-describedby={tip.shownFor(c.id)}
              {...tip.handlers(c.id, [
                c.name,
                ACCESS_LABELS[c.access] ?? null,
                peopleText(c.peopleCount),
                aiOff ? "AI: off for everyone" : null,
                dot ? `${dot.label}${dot.detail ? `. ${dot.detail}` : ""}` : null,
                state.kind === "synced" ? lastSyncedText(syncedAt(server, c.id), Date.now()) : null,
              ])}
              onPointerDown={(e) => tiles.arm(e, i)}
              onContextMenu={(e) => {
                e.preventDefault();
                if (folderOf(c.id) !== null)
                  setMenu({ vaultId: c.id, anchor: { x: e.clientX, y: e.clientY }, opener: e.currentTarget });
              }}
              tabIndex={current || (i === 0 && !channels.some((x) => x.id === onScreen?.id)) ? 0 : -1}
              aria-label={`${c.name}${dot ? `, ${dot.label}` : ""}${aiOff ? ", AI off" : ""}`}
              aria-current={current ? "true" : undefined}
              onClick={() => !tiles.swallow() && !current && props.onOpen?.(c.id)}
            >
              <ChannelFace name={c.name} icon={c.icon} size={names ? 24 : 32} clash={clash[c.id]} />
              {names ? <span className="vault-col-name">{c.name}</span> : null}
              {aiOff ? <span className="ai-off">AI off</span> : null}
              {current ? null : <TileSyncDot dot={dot} />}
            </button>
          );
        })}
        {kept.map((c, i) => {
          const current = open !== null && samePath(open.path, c.path);
          return (
            <button
              key={`kept:${c.path}`}
              type="button"
              className={`vault-col-tile${current ? " current" : ""}`}
              aria-describedby={tip.shownFor(`kept:${c.path}`)}
              {...tip.handlers(`kept:${c.path}`, [c.name, "Syncs with nothing"])}
              onContextMenu={(e) => {
                e.preventDefault();
                setKeptMenu({ path: c.path, anchor: { x: e.clientX, y: e.clientY }, opener: e.currentTarget });
              }}
              tabIndex={
                current || (i === 0 && !kept.some((x) => open !== null && samePath(open.path, x.path))) ? 0 : -1
              }
              aria-label={c.name}
              aria-current={current ? "true" : undefined}
              onClick={() => !current && void store.getState().openLocalVault(c.path).catch(keptOpenFailed)}
            >
              <span className="tile-face quiet">{initialsOf(c.name)}</span>
              {names ? <span className="vault-col-name">{c.name}</span> : null}
            </button>
          );
        })}
      </div>
      {signedIn && workspace !== null && !guest && channels.length > 0 ? (
        <button
          type="button"
          className="vault-col-new"
          aria-label={`New channel in ${workspace.name}`}
          title={`New channel in ${workspace.name}`}
          onClick={() =>
            void store.getState().requestChannelCreation({ initialOwnerId: workspace.id, folder: "", name: "" })
          }
        >
          <span className="tile-face quiet" aria-hidden="true">
            +
          </span>
          {names ? <span className="vault-col-name">New channel</span> : null}
        </button>
      ) : null}
      {open !== null && collapseKey !== null ? (
        <button
          type="button"
          className="rail-hide"
          aria-label={`Hide channels (${shortcutLabel(platformOf(navigator.userAgent), "V", { alt: true })})`}
          title={`Hide channels (${shortcutLabel(platformOf(navigator.userAgent), "V", { alt: true })})`}
          onClick={() => setColumnCollapsed(collapseKey, true)}
        >
          «
        </button>
      ) : null}
      <TileTip tip={tip} />
      {menu ? (
        <ShellMenu
          label={`${channels.find((c) => c.id === menu.vaultId)?.name ?? "Channel"} channel menu`}
          className="channel-menu"
          anchor={menu.anchor}
          opener={menu.opener}
          close={() => setMenu(null)}
          entries={channelEntries(menu.vaultId)}
        />
      ) : null}
      {keptMenu ? (
        <ShellMenu
          label={`${kept.find((c) => c.path === keptMenu.path)?.name ?? "Channel"} channel menu`}
          className="channel-menu"
          anchor={keptMenu.anchor}
          opener={keptMenu.opener}
          close={() => setKeptMenu(null)}
          entries={keptEntries(keptMenu.path)}
        />
      ) : null}
      {removing !== null ? (
        <RemoveChannelConfirm
          channel={channels.find((c) => c.id === removing)?.name ?? ""}
          workspace={workspace?.name ?? null}
          syncState={removalState(removing)}
          remove={() => store.getState().removeVaultLocally(removing)}
          onClose={() => setRemoving(null)}
        />
      ) : null}
      {guest ? <p className="visually-hidden">Guest: you see only what is shared with you</p> : null}
    </nav>
  );
}
