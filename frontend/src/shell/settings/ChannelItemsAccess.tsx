/**
 * The "Your channel" part of the access page: the channel's folders and notes with what the team
 * gets on each (and who is held at read-only there), and for the selected one its mode (Shared,
 * Read-only, Private) for the team and, for whoever manages the channel, who can access it. A
 * folder's setting flows down; an item under a private folder, or under a folder with a lock, is
 * held by that folder and cannot be set on its own. Without the server's list of the channel's
 * items the folders and notes of the file tree on screen are listed, loading a folder when opened.
 */
import { useEffect, useMemo, useRef, useState, type ReactNode, type Ref } from "react";
import { createShare, listShares, resolveAccess, revokeShare } from "../../server/endpoints";
import type { ServerClient } from "../../server/serverClient";
import { useApp, useAppStore } from "../common/storeContext";
import {
  MODE_LABEL,
  ancestorsOf,
  effectiveMode,
  heldPeople,
  itemBadge,
  loadedItems,
  lockHolders,
  lockedAbove,
  readResolved,
  readShare,
  teamRowsByPath,
  type AccessItem,
  type Member,
  type Mode,
  type Resolved,
  type Share,
} from "./channelAccess";
import { ItemPeopleAccess, type ItemTeam } from "./ItemPeopleAccess";
import { Spinner } from "./widgets";

type ItemMode = Exclude<Mode, "by_request">;

const MODE_BUTTONS: { mode: ItemMode; hint: string }[] = [
  { mode: "open", hint: "The whole team can read & write." },
  { mode: "readonly", hint: "The team can read, not edit. Claude reads only." },
  { mode: "private", hint: "Only people named below, or on the whole channel, reach it." },
];

const nameOf = (item: AccessItem) => {
  const last = item.path.split("/").at(-1) ?? item.path;
  return item.kind === "file" ? last.replace(/\.md$/i, "") : last;
};
const what = (item: AccessItem) => (item.kind === "folder" ? "folder" : "note");

/** Scrolls the nearest scrolling ancestor of `el` just far enough to show it, 12 px clear of the edges. */
function revealInScroller(el: HTMLElement): void {
  let scroller = el.parentElement;
  while (scroller !== null) {
    const overflow = getComputedStyle(scroller).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && scroller.scrollHeight > scroller.clientHeight) break;
    scroller = scroller.parentElement;
  }
  if (scroller === null) return;
  const box = el.getBoundingClientRect();
  const view = scroller.getBoundingClientRect();
  const margin = 12;
  const above = box.top - view.top - margin;
  const below = box.bottom - view.bottom + margin;
  const by = above < 0 ? above : below > 0 ? Math.min(below, above) : 0;
  if (by === 0) return;
  const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  scroller.scrollBy({ top: by, behavior: reduced ? "auto" : "smooth" });
}

/** The selected item's own rules and its members as the server resolves them; numbered so only the latest lands. */
function useItemAccess(client: ServerClient | undefined, item: AccessItem | null, manager: boolean, reads: unknown) {
  const [rules, setRules] = useState<Share[] | null | undefined>(undefined);
  const [members, setMembers] = useState<Resolved[] | null | undefined>(undefined);
  const seq = useRef(0);
  const shown = useRef<string | null>(null);
  const kind = item?.kind;
  const id = item?.id;
  useEffect(() => {
    const asked = ++seq.current;
    // A new item loads afresh; the same one read again keeps what it showed until the answer comes.
    if (shown.current !== `${kind}:${id}`) {
      shown.current = `${kind}:${id}`;
      setRules(undefined);
      setMembers(undefined);
    }
    if (kind === undefined || id === undefined || !manager) return;
    if (client === undefined) {
      setRules(null);
      setMembers(null);
      return;
    }
    const fresh = () => asked === seq.current;
    void listShares(client, kind, id)
      .then((list) => list.map(readShare))
      .catch(() => null)
      .then((list) => fresh() && setRules(list));
    void resolveAccess(client, kind, id)
      .then((d) => d.members.map(readResolved))
      .catch(() => null)
      .then((list) => fresh() && setMembers(list));
  }, [client, kind, id, manager, reads]);
  return { rules, members };
}

export function ChannelItemsAccess(props: {
  client: ServerClient | undefined;
  mode: Mode | undefined;
  /** The channel's folders and notes; undefined while they load, null when they could not be read. */
  items: AccessItem[] | null | undefined;
  shares: Share[];
  overrides: { resourceType?: unknown; resourceId?: unknown; permission?: unknown }[];
  teams: ItemTeam[];
  /** The workspace's members, to name the people held at read-only. */
  roster: Member[];
  manager: boolean;
  busy: boolean;
  workspace: string;
  me: string | null;
  viewerRole: string | null;
  adminPage: string | null;
  orgId: string;
  channelName: string;
  /** Runs one change of the page, which reads the channel again afterwards. */
  change(work: (c: ServerClient) => Promise<void>): Promise<void>;
  ask(c: { title: string; confirmLabel: string; body: string[]; run(): Promise<void> }): void;
}) {
  const { client, shares, me } = props;
  const store = useAppStore();
  const tree = useApp((s) => s.tree);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [opening, setOpening] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<string | null>(null);
  const detail = useRef<HTMLDivElement>(null);

  // Without the server's list, the file tree's folders and notes the sync registry has ids for.
  const fallback = useMemo(() => {
    if (props.items !== null || tree === null) return null;
    const sync = store.parts.screenSync;
    const registry = sync.isEnabled() ? sync.registry() : null;
    if (registry === null) return null;
    return loadedItems(tree.children, {
      folderIdOf: (path) => registry.folderIdOf?.(path),
      docIdOf: (path) => registry.docIdOf(path),
    });
  }, [props.items, tree, store]);
  const items = props.items ?? fallback ?? (props.items === undefined ? undefined : null);

  const list = useMemo(() => items ?? [], [items]);
  const rows = useMemo(() => teamRowsByPath(list, shares, props.overrides), [list, shares, props.overrides]);
  const holders = useMemo(() => lockHolders(list, shares, me), [list, shares, me]);
  const modeOf = (item: AccessItem): ItemMode | undefined =>
    props.mode === undefined
      ? undefined
      : effectiveMode(
          props.mode,
          [item.path, ...ancestorsOf(item.path)].map((p) => rows.get(p)),
        );
  const itemAt = (path: string | null) => (path === null ? null : (list.find((i) => i.path === path) ?? null));
  const privateAbove = (item: AccessItem) =>
    itemAt(ancestorsOf(item.path).find((p) => rows.get(p)?.has("denied")) ?? null);

  const visible = list.filter((i) => ancestorsOf(i.path).every((p) => expanded.has(p)));
  const chosen = list.find((i) => i.id === selected) ?? null;
  const itemAccess = useItemAccess(client, chosen, props.manager, shares);

  useEffect(() => {
    if (selected !== null && detail.current !== null) revealInScroller(detail.current);
  }, [selected]);

  const toggle = (item: AccessItem & { unloaded?: boolean }) => {
    const open = expanded.has(item.path);
    setExpanded((was) => {
      const next = new Set(was);
      if (open) next.delete(item.path);
      else next.add(item.path);
      return next;
    });
    if (open || item.unloaded !== true) return;
    setOpening((was) => new Set(was).add(item.path));
    void store
      .getState()
      .loadChildren(item.path)
      .catch((e) => console.warn("[settings] a folder did not load", e))
      .finally(() =>
        setOpening((was) => {
          const next = new Set(was);
          next.delete(item.path);
          return next;
        }),
      );
  };

  const setMode = (item: AccessItem, mode: ItemMode) => {
    const everyoneRules = shares.filter(
      (s) => s.principalType === "org" && s.resourceType === item.kind && s.resourceId === item.id,
    );
    const lockForEveryone = mode === "readonly" && props.mode !== "private" && props.mode !== "by_request";
    const apply = () =>
      props.change(async (c) => {
        // The new rule is made before the old ones go, so a refusal leaves the item as it was.
        const state = store.getState();
        if (lockForEveryone) await state.createLock(item.kind, item.id, null);
        else
          await createShare(c, {
            resourceType: item.kind,
            resourceId: item.id,
            principalType: "org",
            permission: mode === "open" ? "edit" : mode === "private" ? "denied" : "view",
          });
        for (const old of everyoneRules)
          if (old.permission === "locked") await state.removeLock(old.id);
          else await revokeShare(c, old.id);
      });
    if (mode !== "private") return void apply();
    const inside = item.kind === "folder" ? " and everything inside it" : "";
    props.ask({
      title: `Make “${nameOf(item)}” private?`,
      confirmLabel: "Make private",
      body: [
        `The team loses access to this ${what(item)}${inside}. It is removed from their computers, including the copy on disk.`,
        "Only people named on it, or given the whole channel by name, keep it. Owners and admins lose it too, and so does whoever wrote it, until you name them. Setting it back to Shared restores access.",
      ],
      run: apply,
    });
  };

  const nameOfPerson = (userId: string) =>
    userId === me ? "You" : (props.roster.find((m) => m.userId === userId)?.name ?? "Someone");

  return (
    <section className="settings-section" aria-labelledby="your-channel-heading">
      <h3 id="your-channel-heading">Your channel</h3>
      {items === undefined ? (
        <p className="muted">Loading…</p>
      ) : items === null || items.length === 0 ? (
        <p>Nothing synced yet.</p>
      ) : (
        <ul className="access-items" aria-label="Folders and notes">
          {visible.map((item) => {
            const depth = item.path.split("/").length - 1;
            const open = expanded.has(item.path);
            const held = heldPeople(item, list, shares);
            return (
              <li key={item.id} className="access-item" style={{ paddingLeft: 10 + 16 * depth }}>
                {item.hasChildren ? (
                  <button
                    type="button"
                    className="access-expand"
                    aria-expanded={open}
                    aria-label={`${open ? "Collapse" : "Expand"} ${nameOf(item)}`}
                    onClick={() => toggle(item)}
                  >
                    {opening.has(item.path) ? <Spinner size="xs" /> : open ? "▾" : "▸"}
                  </button>
                ) : null}
                <button type="button" aria-pressed={selected === item.id} onClick={() => setSelected(item.id)}>
                  {nameOf(item)}
                </button>{" "}
                <ItemBadgeTag mode={modeOf(item)} held={held.length} />
                {held.length > 0 ? (
                  <span className="access-held">
                    {held.slice(0, 3).map((userId) => {
                      const name = nameOfPerson(userId);
                      const label = userId === me ? "You are held at read-only" : `${name} is held at read-only`;
                      return (
                        <span
                          key={userId}
                          className={userId === me ? "access-avatar access-avatar-you" : "access-avatar"}
                          role="img"
                          aria-label={label}
                          title={label}
                        >
                          {name.slice(0, 1).toUpperCase()}
                        </span>
                      );
                    })}
                  </span>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
      {chosen === null ? (
        <p className="muted">Select a folder or note to see who can reach it, and change it.</p>
      ) : (
        <ItemDetail
          ref={detail}
          item={chosen}
          mode={modeOf(chosen)}
          channelMode={props.mode}
          privateFolder={privateAbove(chosen)}
          lockFolder={itemAt(lockedAbove(chosen.path, holders))}
          blocked={shares.some(
            (s) => s.resourceType === chosen.kind && s.resourceId === chosen.id && s.permission === "denied",
          )}
          disabled={!props.manager || props.busy || itemAccess.members === undefined || itemAccess.rules === undefined}
          onMode={(mode) => setMode(chosen, mode)}
          onOpen={(folder) => setSelected(folder.id)}
        >
          {props.manager ? (
            <ItemPeopleAccess
              item={chosen}
              itemName={nameOf(chosen)}
              workspace={props.workspace}
              rules={itemAccess.rules ?? []}
              members={itemAccess.members}
              teams={props.teams}
              readOnlyForTeam={modeOf(chosen) === "readonly"}
              client={client}
              me={me}
              viewerRole={props.viewerRole}
              adminPage={props.adminPage}
              orgId={props.orgId}
              channelName={props.channelName}
              busy={props.busy}
              change={props.change}
              ask={props.ask}
            />
          ) : (
            <p className="muted hint">
              Only someone with Full access to this channel, an owner or an admin can see who reaches each folder and
              note, and change it.
            </p>
          )}
        </ItemDetail>
      )}
    </section>
  );
}

function ItemBadgeTag({ mode, held }: { mode: ItemMode | undefined; held: number }) {
  const badge = itemBadge(mode, held);
  if (badge === "loading")
    return (
      <span className="access-tag" role="img" aria-label="Loading">
        <Spinner size="xs" />
      </span>
    );
  return <span className="access-tag">{badge === "restricted" ? "Restricted" : MODE_LABEL[badge]}</span>;
}

function ItemDetail(props: {
  ref: Ref<HTMLDivElement>;
  item: AccessItem;
  mode: ItemMode | undefined;
  channelMode: Mode | undefined;
  privateFolder: AccessItem | null;
  lockFolder: AccessItem | null;
  /** Whether a block on the item itself hides it from everyone or from someone. */
  blocked: boolean;
  disabled: boolean;
  onMode(mode: ItemMode): void;
  onOpen(folder: AccessItem): void;
  children: ReactNode;
}) {
  const { item, privateFolder, lockFolder } = props;
  const parents = item.path.split("/").slice(0, -1);
  const channelMode = props.channelMode === "by_request" ? "private" : props.channelMode;
  return (
    <div ref={props.ref} className="access-detail" role="group" aria-label={nameOf(item)}>
      {parents.length > 0 ? <p className="muted">{parents.join(" / ")} ›</p> : null}
      <h4>{nameOf(item)}</h4>
      {privateFolder !== null ? (
        <p className="settings-banner">
          {nameOf(privateFolder)} is private, so this {what(item)} is too: the team can&apos;t reach it.{" "}
          <button type="button" onClick={() => props.onOpen(privateFolder)}>
            Open {nameOf(privateFolder)} ›
          </button>
        </p>
      ) : null}
      {lockFolder !== null && privateFolder === null ? (
        <p className="settings-banner">
          Access is managed by {nameOf(lockFolder)}, so this {what(item)} is read-only.{" "}
          <button type="button" onClick={() => props.onOpen(lockFolder)}>
            Open {nameOf(lockFolder)} ›
          </button>
        </p>
      ) : null}
      <p>{item.kind === "folder" ? "Access for this folder & everything inside" : "Access mode"}</p>
      <div role="radiogroup" aria-label={`Access for ${nameOf(item)}`}>
        {MODE_BUTTONS.map(({ mode, hint }) => (
          <button
            key={mode}
            type="button"
            role="radio"
            aria-checked={props.mode === mode}
            disabled={props.disabled || props.mode === undefined || privateFolder !== null || lockFolder !== null}
            onClick={() => props.mode !== mode && props.onMode(mode)}
          >
            <strong>{MODE_LABEL[mode]}</strong> <span className="access-mode-hint">{hint}</span>
          </button>
        ))}
      </div>
      {props.mode === "readonly" ? (
        <p className="muted hint">
          Read-only caps everyone, owners and admins included, apart from people given the whole channel by name. Only
          someone who manages access can lift it.
        </p>
      ) : null}
      {props.mode === "private" ? (
        <p>
          Nobody reaches this {what(item)}
          {channelMode !== undefined && channelMode !== "private"
            ? `, and the channel being ${MODE_LABEL[channelMode]} doesn't override it`
            : ""}
          . Not the team, and not owners or admins by their role: only people named below, or given the whole channel by
          name, reach it. Your files on this computer are untouched. This stops the {what(item)} syncing and takes it
          out of every teammate&apos;s channel, but never deletes anything off a disk.
        </p>
      ) : null}
      {item.kind === "file" && props.blocked ? (
        <p className="muted hint">
          Pictures in this note follow the folder&apos;s access, so everyone who can see the folder can see them.
        </p>
      ) : null}
      {props.children}
    </div>
  );
}
