/**
 * The workspace rail: one tile per workspace the user reaches, the tile of the channels kept on
 * this computer and the Add tile with its menu. Arrow keys rove over the tiles, Alt+ArrowUp and
 * Alt+ArrowDown move the focused workspace and save the order; the context menu is the workspace
 * menu. Opening a workspace goes through `onOpen`, given by the shell.
 */
import { managesWorkspace } from "../../server/endpoints";
import { useRef, useState, type KeyboardEvent } from "react";
import { pickFolder } from "../../native/commands";
import { openUrl } from "../../native/shellHelpers";
import { WorkspaceFace } from "../looks/Faces";
import { isContextMenuKey, type MenuAnchor } from "../menus/menuPlacement";
import { JoinPage } from "./JoinPage";
import { dialogSlot } from "../dialogs/dialogSlot";
import { ShellMenu, type MenuEntry } from "../menus/ShellMenu";
import { useApp, useAppStore } from "../common/storeContext";
import { byPosition, moved, rovingTiles, tileKey } from "./tileList";
import { railCollapsed, setRailCollapsed, useRailLayout } from "./railLayout";
import { platformOf } from "../common/platform";
import { shortcutLabel } from "../keys/shortcuts";
import { useTileDrag } from "./tileDrag";
import { TileTip, useTileTip } from "./TileTip";
import { TileSyncDot, useSyncFacts } from "./TileSyncDot";
import { useKeptChannels } from "./ChannelColumn";
import { openFailed } from "./tileOpening";
import { boundFolders, listedOnScreen } from "../../store/boundFolders";
import { folderSyncState, workspaceDot } from "../../store/channelSyncDots";
import { railWorkspace, workspaceSettingUp } from "../../store/railWorkspace";
import { thisComputerLabel } from "../../sync/channelPlaces";

interface Org {
  id: string;
  name: string;
  role?: unknown;
  colour?: unknown;
  icon?: unknown;
  position?: unknown;
}

const ROLE_WORDS: Record<string, string> = { owner: "Owner", admin: "Admin", guest: "Guest", member: "Member" };

/** The workspace menu's entries for one workspace. */
export function workspaceMenuEntries(
  org: Org,
  server: string,
  run: { profile(): void; settings(tab: string): void; openUrl(url: string): void; leave(): void },
): MenuEntry[] {
  const role = String(org.role ?? "member");
  const manages = managesWorkspace(role);
  const base = server.replace(/\/+$/, "");
  const admin = `${base}/admin/${encodeURIComponent(org.id)}`;
  const entries: MenuEntry[] = [{ label: `You in ${org.name}`, hint: "Your profile", run: run.profile }];
  if (manages) entries.push({ label: "Workspace settings", run: () => run.settings("overview") });
  else if (role !== "guest") entries.push({ label: "About this workspace", run: () => run.settings("about") });
  if (manages) {
    entries.push(
      { label: "Invite people", hint: "Opens the website", mark: "↗", run: () => run.openUrl(`${admin}/invite`) },
      {
        label: `Admin for ${org.name}`,
        hint: "Opens the website",
        title: `Opens the website: ${admin}`,
        run: () => run.openUrl(admin),
      },
    );
  }
  entries.push({ kind: "separator", label: "" }, { label: `Leave ${org.name}…`, danger: true, run: run.leave });
  return entries;
}

export function WorkspaceRail(props: { onOpen?(orgId: string): void; onLeave?(orgId: string): void }) {
  const store = useAppStore();
  const orgs = useApp((s) => s.organizations) as Org[];
  const inView = useApp((s) => listedOnScreen(s)?.orgId ?? null);
  const channelOpen = useApp((s) => s.vault !== null);
  // A channel kept on this computer alone is on screen, and no workspace is being switched to.
  const deviceCurrent = useApp((s) => s.vault !== null && listedOnScreen(s) === null && workspaceSettingUp(s) === null);
  const workspace = useApp(railWorkspace);
  const marked = deviceCurrent ? null : workspace;
  // Every channel kept on this computer: the device tile stands for them while any exists.
  const kept = useKeptChannels(null);
  const activeKey = useApp((s) => s.activeAccountKey);
  const server = useApp((s) => s.serverUrl);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const list = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<{
    org: Org | null;
    anchor: MenuAnchor;
    opener: HTMLElement;
    /** The add menu's join page in place of its items. */
    join?: boolean;
  } | null>(null);
  const waiting = useApp((s) => s.userInvitations.length);
  const [mayCreate, setMayCreate] = useState(false);
  const rows = byPosition(orgs);
  useRailLayout();
  const tip = useTileTip(10);
  const email = store.parts.accounts.activeAccount()?.email ?? null;
  const offline = useApp((s) => s.authStatus === "offline");
  const vaults = useApp((s) => s.vaults);
  const facts = useSyncFacts();
  const folders = boundFolders(server);
  /** The worst sync tone over a workspace's background channels, the one on screen left out. */
  const dotFor = (orgId: string) =>
    workspaceDot(
      vaults
        .filter((v) => v.orgId === orgId && (folders[v.id] ?? null) !== (facts.vault?.path ?? null))
        .map((v) => ({ name: v.name, state: folderSyncState(facts, folders[v.id] ?? null) })),
    );
  /** True when some channel of the workspace has a folder on this computer. */
  const hasChannelHere = (orgId: string) => vaults.some((v) => v.orgId === orgId && (folders[v.id] ?? null) !== null);
  const host = (() => {
    try {
      return new URL(server).host;
    } catch {
      return "";
    }
  })();

  const save = (next: Org[]) => {
    if (next.length < 2 || activeKey === null) return;
    void store.getState().saveRailOrder(next.map((o) => ({ orgId: o.id, accountKey: activeKey })));
  };
  const tiles = useTileDrag(list, ".rail-tile:not(.foot-tile)", (from, to) => {
    save(moved(rows, from, to));
    requestAnimationFrame(() => rovingTiles(list.current, ".rail-tile").focus(to));
  });
  if (channelOpen && railCollapsed()) return null;

  const onKeyDown = (e: KeyboardEvent) => {
    const roving = rovingTiles(list.current, ".rail-tile");
    const { tiles: all, at } = roving;
    if (at < 0) return;
    if (isContextMenuKey(e) && at < rows.length) {
      e.preventDefault();
      const box = all[at].getBoundingClientRect();
      setMenu({ org: rows[at], anchor: { x: box.right + 6, y: box.top }, opener: all[at] });
      return;
    }
    const step = tileKey(e, at, all.length);
    if (step === null) return;
    e.preventDefault();
    if ("focus" in step) return roving.focus(step.focus);
    if (at >= rows.length || step.move >= rows.length || rows.length < 2 || activeKey === null) return;
    save(moved(rows, at, step.move));
    requestAnimationFrame(() => rovingTiles(list.current, ".rail-tile").focus(step.move));
  };

  const newChannel = (folder = "") =>
    void store.getState().requestChannelCreation({ initialOwnerId: inView ?? null, folder, name: "" });
  const importFolder = async () => {
    const picked = await pickFolder().catch(() => null);
    if (typeof picked === "string" && picked !== "") newChannel(picked.replace(/[\\/]+$/, "") || picked);
  };
  const addEntries: MenuEntry[] = [
    ...(signedIn && orgs.some((o) => o.role !== "guest")
      ? [
          { label: "New channel…", run: () => newChannel() },
          { label: "Import a folder into a channel…", run: () => void importFolder() },
          // Only between the two groups: a menu never opens on a line.
          { kind: "separator" as const, label: "" },
        ]
      : []),
    {
      label: "Join with an invitation",
      hint: waiting > 0 ? `${waiting} waiting` : undefined,
      // The menu closes on a choice; the join page opens in its place, at the same anchor.
      run: () => menu && setMenu({ ...menu, join: true }),
    },
    ...(signedIn && mayCreate
      ? [{ label: "Create a workspace", run: () => dialogSlot.open({ kind: "create-organisation" }) }]
      : []),
    signedIn || orgs.length > 0
      ? { label: "Sign in with another account", run: () => store.getState().setAuthPrompt("another-account") }
      : { label: "Sign in", hint: "Your workspaces", run: () => store.getState().setAuthPrompt("sign-in") },
  ];

  return (
    <nav id="org-rail" className="workspace-rail" aria-label="Workspaces">
      <div className="rail-drag-strip" data-window-drag="" />
      <div ref={list} className="rail-tiles" role="toolbar" aria-orientation="vertical" onKeyDown={onKeyDown}>
        {rows.map((org, i) => {
          const current = org.id === marked;
          const guest = org.role === "guest";
          const dot = current ? null : dotFor(org.id);
          const dotWords = dot ? `${dot.channel}: ${dot.label}` : null;
          return (
            <button
              key={org.id}
              type="button"
              className={`rail-tile${current ? " current" : ""}${guest ? " guest" : ""}${tiles.classesOf(i)}`}
              tabIndex={current || (marked === null && i === 0) ? 0 : -1}
              aria-label={`${org.name}${guest ? " (guest)" : ""}${dotWords ? `, ${dotWords}` : ""}`}
              aria-current={current ? "true" : undefined}
              aria-describedby={tip.shownFor(org.id)}
              {...tip.handlers(org.id, [
                org.name,
                guest ? "Guest: you reach what is shared with you" : null,
                email === null ? (offline ? "Offline" : null) : `As ${email}${offline ? " · Offline" : ""}`,
                offline ? (hasChannelHere(org.id) ? "Opens from this computer" : "Not on this computer yet") : null,
                dotWords,
                host,
              ])}
              onPointerDown={(e) => tiles.arm(e, i)}
              onClick={(e) => {
                if (tiles.swallow()) return;
                e.currentTarget.tabIndex = 0;
                if (org.id !== inView) props.onOpen?.(org.id);
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                setMenu({ org, anchor: { x: e.clientX, y: e.clientY }, opener: e.currentTarget });
              }}
            >
              <WorkspaceFace org={org} size={42} />
              {guest ? <span className="guest-mark">Guest</span> : null}
              <TileSyncDot dot={dot} />
            </button>
          );
        })}
        {kept.length > 0 || deviceCurrent ? (
          <button
            type="button"
            className={`rail-tile foot-tile device-tile${deviceCurrent ? " current" : ""}`}
            tabIndex={-1}
            aria-label={thisComputerLabel}
            aria-describedby={tip.shownFor("device")}
            {...tip.handlers("device", [thisComputerLabel, "Channels that sync with nothing"])}
            onClick={() => {
              if (deviceCurrent || kept.length === 0) return;
              void store.getState().openLocalVault(kept[0].path).catch(openFailed);
            }}
          >
            <span className="tile-face">⌂</span>
          </button>
        ) : null}
        <button
          type="button"
          className="rail-tile foot-tile add-tile"
          tabIndex={rows.length === 0 ? 0 : -1}
          aria-label="Add a channel or a workspace"
          aria-haspopup="menu"
          aria-describedby={tip.shownFor("add")}
          {...tip.handlers("add", ["Add", "A channel, a workspace or another account"])}
          onClick={(e) => {
            const box = e.currentTarget.getBoundingClientRect();
            setMenu({ org: null, anchor: { x: box.right + 6, y: box.top }, opener: e.currentTarget });
            if (signedIn) {
              void store
                .getState()
                .workspaceCreationAllowed()
                .then(setMayCreate, () => setMayCreate(false));
            }
          }}
        >
          <span className="tile-face">+</span>
        </button>
      </div>
      {channelOpen ? (
        <button
          type="button"
          className="rail-hide"
          aria-label={`Hide workspaces (${shortcutLabel(platformOf(navigator.userAgent), "O", { alt: true })})`}
          title={`Hide workspaces (${shortcutLabel(platformOf(navigator.userAgent), "O", { alt: true })})`}
          onClick={() => setRailCollapsed(true)}
        >
          «
        </button>
      ) : null}
      <TileTip tip={tip} />
      {menu?.join ? (
        <JoinPage anchor={menu.anchor} opener={menu.opener} close={() => setMenu(null)} />
      ) : menu ? (
        <ShellMenu
          label={menu.org ? `${menu.org.name} workspace menu` : "Add"}
          className={menu.org ? "ws-menu" : "add-menu"}
          anchor={menu.anchor}
          opener={menu.opener}
          close={() => setMenu(null)}
          entries={
            menu.org
              ? [
                  { kind: "heading", label: `${menu.org.name} · ${ROLE_WORDS[String(menu.org.role)] ?? "Member"}` },
                  ...workspaceMenuEntries(menu.org, server, {
                    profile: () => dialogSlot.open({ kind: "profile" }),
                    settings: (tab) => dialogSlot.open({ kind: "workspace-settings", tab }),
                    openUrl: (url) => void openUrl(url).catch((e) => console.warn("[rail] open the website failed", e)),
                    leave: () => props.onLeave?.(menu.org!.id),
                  }),
                ]
              : addEntries
          }
        />
      ) : null}
    </nav>
  );
}
