/**
 * The "Your channel" part of the access page: the channel's folders and notes with what the team
 * gets on each, and for the selected one its mode (Shared, Read-only, Private) for the team. A
 * folder's setting flows down; an item under a private folder is private too and cannot be set.
 */
import { useMemo, useState, type ReactNode } from "react";
import { createShare, revokeShare } from "../../server/endpoints";
import type { ServerClient } from "../../server/serverClient";
import {
  MODE_LABEL,
  ancestorsOf,
  effectiveMode,
  teamRowsByPath,
  type AccessItem,
  type Mode,
  type Share,
} from "./channelAccess";
import { ItemPeopleAccess } from "./ItemPeopleAccess";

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

export function ChannelItemsAccess(props: {
  client: ServerClient | undefined;
  mode: Mode | undefined;
  /** The channel's folders and notes; undefined while they load, null when they could not be read. */
  items: AccessItem[] | null | undefined;
  shares: Share[];
  overrides: { resourceType?: unknown; resourceId?: unknown; permission?: unknown }[];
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
  const { client, shares } = props;
  const items = props.items;
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<string | null>(null);

  const rows = useMemo(() => teamRowsByPath(items ?? [], shares, props.overrides), [items, shares, props.overrides]);
  const modeOf = (item: AccessItem): ItemMode | undefined =>
    props.mode === undefined
      ? undefined
      : effectiveMode(
          props.mode,
          [item.path, ...ancestorsOf(item.path)].map((p) => rows.get(p)),
        );
  // The nearest folder above holding a lock (for anyone), for an item without a lock of its own.
  const lockedAbove = (item: AccessItem) => {
    const locked = (path: string) =>
      (items ?? []).find(
        (i) => i.path === path && shares.some((s) => s.resourceId === i.id && s.permission === "locked"),
      ) ?? null;
    if (locked(item.path) !== null) return null;
    for (const path of ancestorsOf(item.path)) {
      const holder = locked(path);
      if (holder !== null) return holder;
    }
    return null;
  };
  const privateAbove = (item: AccessItem) =>
    (items ?? []).find(
      (f) => f.kind === "folder" && ancestorsOf(item.path).includes(f.path) && rows.get(f.path)?.has("denied"),
    ) ?? null;

  const visible = (items ?? []).filter((i) => ancestorsOf(i.path).every((p) => expanded.has(p)));
  const chosen = (items ?? []).find((i) => i.id === selected) ?? null;

  const setMode = (item: AccessItem, mode: ItemMode) => {
    const everyoneRules = shares.filter(
      (s) => s.principalType === "org" && s.resourceType === item.kind && s.resourceId === item.id,
    );
    const permission =
      mode === "open" ? "edit" : mode === "private" ? "denied" : props.mode === "private" ? "view" : "locked";
    const apply = () =>
      props.change(async (c) => {
        // The new rule is made before the old ones go, so a refusal leaves the item as it was.
        await createShare(c, { resourceType: item.kind, resourceId: item.id, principalType: "org", permission });
        for (const old of everyoneRules) await revokeShare(c, old.id);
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
            const mode = modeOf(item);
            const open = expanded.has(item.path);
            return (
              <li key={item.id} className="access-item" style={{ paddingLeft: 10 + 16 * depth }}>
                {item.hasChildren ? (
                  <button
                    type="button"
                    aria-expanded={open}
                    aria-label={`${open ? "Collapse" : "Expand"} ${nameOf(item)}`}
                    onClick={() =>
                      setExpanded((was) => {
                        const next = new Set(was);
                        if (open) next.delete(item.path);
                        else next.add(item.path);
                        return next;
                      })
                    }
                  >
                    {open ? "▾" : "▸"}
                  </button>
                ) : null}
                <button type="button" aria-pressed={selected === item.id} onClick={() => setSelected(item.id)}>
                  {nameOf(item)}
                </button>{" "}
                <span className="access-tag">{mode === undefined ? "…" : MODE_LABEL[mode]}</span>
              </li>
            );
          })}
        </ul>
      )}
      {chosen === null ? (
        <p className="muted">Select a folder or note to see who can reach it, and change it.</p>
      ) : (
        <ItemDetail
          item={chosen}
          mode={modeOf(chosen)}
          channelMode={props.mode}
          privateFolder={privateAbove(chosen)}
          lockFolder={lockedAbove(chosen)}
          disabled={!props.manager || props.busy}
          onMode={(mode) => setMode(chosen, mode)}
          onOpen={(folder) => setSelected(folder.id)}
        >
          <ItemPeopleAccess
            client={client}
            item={chosen}
            itemName={nameOf(chosen)}
            workspace={props.workspace}
            shares={shares}
            readOnlyForTeam={modeOf(chosen) === "readonly"}
            me={props.me}
            viewerRole={props.viewerRole}
            adminPage={props.adminPage}
            orgId={props.orgId}
            channelName={props.channelName}
            busy={props.busy}
            change={props.change}
            ask={props.ask}
          />
        </ItemDetail>
      )}
    </section>
  );
}

function ItemDetail(props: {
  item: AccessItem;
  mode: ItemMode | undefined;
  channelMode: Mode | undefined;
  privateFolder: AccessItem | null;
  lockFolder: AccessItem | null;
  disabled: boolean;
  onMode(mode: ItemMode): void;
  onOpen(folder: AccessItem): void;
  children: ReactNode;
}) {
  const { item, privateFolder, lockFolder } = props;
  const parents = item.path.split("/").slice(0, -1);
  const channelMode = props.channelMode === "by_request" ? "private" : props.channelMode;
  return (
    <div className="access-detail" role="group" aria-label={nameOf(item)}>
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
      {props.children}
    </div>
  );
}
