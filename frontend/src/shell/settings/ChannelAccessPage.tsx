/**
 * The channel's "Who can open it" page: the whole channel's setting for everyone in the workspace,
 * the people and teams given the whole channel by name, guest invitations (owners and admins), and
 * for everyone else who is in the channel. The server keeps and enforces every rule; the page reads
 * them, writes changes back and reads them again after each one, and again whenever the server says
 * access in the channel changed. Loads are numbered so that only the latest answer lands; one change
 * runs at a time.
 */
import { useCallback, useEffect, useId, useRef, useState } from "react";
import {
  createShare,
  getTeamAccess,
  listAccessTree,
  listVaultShares,
  listVaultTeams,
  revokeShare,
  setTeamAccess,
  updateVaultSettings,
  vaultPeople,
} from "../../server/endpoints";
import type { ServerClient } from "../../server/serverClient";
import { notify } from "../../bridge/notices";
import { normaliseServerUrl } from "../../server/serverClient";
import { useApp, useAppStore } from "../common/storeContext";
import { openChannelId } from "./channelSettings";
import { useChannelFacts } from "./useChannelFacts";
import { ChannelItemsAccess } from "./ChannelItemsAccess";
import { ChannelAccessRequests } from "./ChannelAccessRequests";
import { GuestInvitation } from "./GuestInvitation";
import "./channelAccess.css";
import { ConfirmDialog, ErrorLine, MenuSelect } from "./widgets";
import {
  EVERYONE_CHOICES,
  MODE_LABEL,
  accessItems,
  effectiveMode,
  teamRowsByPath,
  addablePeople,
  changeFailure,
  clearedToast,
  everyoneText,
  levelForChoice,
  levelHint,
  levelLabel,
  levelsFor,
  modeFromShares,
  peopleCount,
  readMembers,
  readShare,
  wholeChannelPeople,
  type AccessItem,
  type Level,
  type Mode,
  type PersonRow,
  type Share,
} from "./channelAccess";

const LOAD_FAILED = "Couldn't load this channel's access settings. Check your connection and reopen Access.";
const PEOPLE_FAILED = "Couldn't load who is in this channel. Check your connection and reopen Access.";
const DESCRIPTION_MAX = 280;

interface Setting {
  mode: Mode;
  description: string;
  overrides: { resourceType?: unknown }[];
}

interface Team {
  id: string;
  name: string;
  memberCount: number;
}

interface Confirmation {
  title: string;
  confirmLabel: string;
  tone?: "danger" | "accent";
  body: string[];
  run(): Promise<void>;
}

const remembered = (server: string, orgId: string) => `context.teamAccess:${server}:${orgId}`;

function readRemembered(key: string): Mode | undefined {
  try {
    const mode = (JSON.parse(localStorage.getItem(key) ?? "null") as { mode?: unknown } | null)?.mode;
    return mode === "open" || mode === "readonly" || mode === "private" ? mode : undefined;
  } catch {
    return undefined;
  }
}

function remember(key: string, mode: Mode): void {
  try {
    localStorage.setItem(key, JSON.stringify({ mode: mode === "by_request" ? "private" : mode }));
  } catch {
    // A page without storage shows the server's answer only.
  }
}

/** "{n} folder setting(s)" and/or "{n} note setting(s)", joined by " and ". */
function settingsText(overrides: { resourceType?: unknown }[]): string {
  const folders = overrides.filter((o) => o.resourceType === "folder").length;
  const notes = overrides.length - folders;
  const part = (n: number, what: string) => (n === 0 ? null : `${n} ${what} setting${n === 1 ? "" : "s"}`);
  return [part(folders, "folder"), part(notes, "note")].filter((p) => p !== null).join(" and ");
}

/** The channel's setting, shares and teams, loaded together and reloaded after every change. */
function useChannelAccess(client: ServerClient | undefined, channelId: string, rememberKey: string | null) {
  const [setting, setSetting] = useState<Setting | null | undefined>(undefined);
  const [shares, setShares] = useState<Share[]>([]);
  const [teams, setTeams] = useState<Team[]>([]);
  const [items, setItems] = useState<AccessItem[] | null | undefined>(undefined);
  const seq = useRef(0);

  const load = useCallback(async () => {
    const asked = ++seq.current;
    if (client === undefined) return setSetting(null);
    const sharesAnswer = listVaultShares(client, channelId).then((list) => list.map(readShare));
    const settingAnswer = getTeamAccess(client, channelId)
      .then((t): Setting => ({
        mode: t.mode as Mode,
        description: typeof t.description === "string" ? t.description : "",
        overrides: t.overrides as Setting["overrides"],
      }))
      .catch(async () => ({ mode: modeFromShares(await sharesAnswer), description: "", overrides: [] }))
      .catch(() => null);
    const treeAnswer = listAccessTree(client, channelId)
      .then(accessItems)
      .catch(() => null);
    const [read, listed, tree] = await Promise.all([
      settingAnswer,
      sharesAnswer.catch(() => [] as Share[]),
      treeAnswer,
    ]);
    const teamList = await listVaultTeams(client, channelId).catch(() => []);
    if (asked !== seq.current) return;
    setSetting(read);
    setShares(listed);
    setItems(tree);
    setTeams(
      teamList.map((t) => ({ id: String(t.id), name: String(t.name ?? ""), memberCount: Number(t.memberCount ?? 0) })),
    );
    if (read !== null && rememberKey !== null) remember(rememberKey, read.mode);
  }, [client, channelId, rememberKey]);

  return { setting, shares, teams, items, load };
}

/** The one mode every top-level item gets when it differs from the channel's own, else null. */
function overriddenMode(
  mode: Mode | undefined,
  items: AccessItem[],
  shares: Share[],
  overrides: Setting["overrides"],
): Mode | null {
  const top = items.filter((i) => !i.path.includes("/"));
  if (mode === undefined || top.length === 0) return null;
  const rows = teamRowsByPath(items, shares, overrides as Parameters<typeof teamRowsByPath>[2]);
  const modes = new Set(top.map((i) => effectiveMode(mode, [rows.get(i.path)])));
  const [only] = modes;
  const own = mode === "by_request" ? "private" : mode;
  return modes.size === 1 && only !== own ? only : null;
}

/** The rows of one person given the whole channel. */
function PersonLine(props: { row: PersonRow; busy: boolean; onLevel(level: Level): void; onRemove(): void }) {
  const { row } = props;
  const level = row.share.permission;
  return (
    <li className="access-row">
      <span className="access-avatar" aria-hidden="true">
        {row.name.slice(0, 1).toUpperCase()}
      </span>
      <span className="access-who">
        <strong>
          {row.name}
          {row.you ? " (you)" : ""}
        </strong>
        {row.guest ? <span className="access-tag"> Guest</span> : null}
        <span className="muted hint"> {levelHint(level)}</span>
      </span>
      {row.you ? (
        <span>{levelLabel(level)}</span>
      ) : (
        <MenuSelect
          label={`Access for ${row.name}`}
          value={level}
          disabled={props.busy}
          options={[
            ...levelsFor(row.guest).map((l) => ({ value: l.value, label: l.label, hint: l.hint })),
            { value: "remove", label: "Remove", hint: "Take the whole channel away" },
          ]}
          onChange={(value) => (value === "remove" ? props.onRemove() : props.onLevel(value as Level))}
        />
      )}
    </li>
  );
}

/** Who looks at which channel, as each part of the page is given it. */
interface ChannelViewer {
  client: ServerClient | undefined;
  channelId: string;
  channelName: string;
  orgId: string;
  workspace: string;
  me: string | null;
  viewerRole: string | null;
  members: ReturnType<typeof readMembers>;
}

/** The whole channel, for whoever manages it. */
function WholeChannel(
  props: ChannelViewer & {
    ownerOrAdmin: boolean;
    adminPage: string | null;
    fullAccess: boolean;
    access: ReturnType<typeof useChannelAccess>;
    shownMode: Mode | undefined;
  },
) {
  const { client, channelId, access, workspace } = props;
  const store = useAppStore();
  const refreshLocks = () =>
    store
      .getState()
      .refreshLocks()
      .catch(() => undefined);
  const ids = useId();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Confirmation | null>(null);
  const [adding, setAdding] = useState<{ who: string; level: Level }>({ who: "", level: "view" });
  const [description, setDescription] = useState<string | null>(null);
  const setting = access.setting;
  const mode = setting?.mode ?? props.shownMode;
  const people = wholeChannelPeople(access.shares, props.members, props.me);
  const addable = addablePeople(props.members, people, props.me);
  const overrides = setting?.overrides ?? [];
  const overridden = overriddenMode(mode, access.items ?? [], access.shares, overrides);

  /** Runs one change, then reads the channel again; a failure shows the refusal. */
  const change = async (work: (c: ServerClient) => Promise<void>) => {
    if (client === undefined || busy) return;
    setBusy(true);
    setError(null);
    try {
      await work(client);
    } catch (e) {
      setError(changeFailure(e));
    } finally {
      await Promise.all([access.load(), refreshLocks()]);
      setBusy(false);
    }
  };
  const ask = (c: Confirmation) => setConfirming(c);

  const applyMode = (next: Mode) =>
    change(async (c) => {
      const answer = await setTeamAccess(c, channelId, next);
      if (answer.cleared > 0) notify(clearedToast(next, answer.cleared), "neutral", { ttl: 6000 });
    });

  const chooseMode = (next: Mode) => {
    if (next === mode && overrides.length === 0) return;
    const label = MODE_LABEL[next];
    if (overrides.length === 0 && next !== "private") return void applyMode(next);
    const body: string[] = [];
    if (overrides.length > 0)
      body.push(
        `Every folder and note in this channel becomes ${label}. This replaces the ${settingsText(overrides)} you have set. Those individual choices are cleared and cannot be brought back except by setting them again. People you have shared something with by name keep their access.`,
      );
    if (next === "private")
      body.push(
        "Only people given the whole channel by name keep it, among them anyone with Full access. Everyone else, owners and admins included, loses every note, the notes they wrote themselves included, and it is removed from their computers, including the copies on disk.",
        "Nothing is lost: the server keeps it all, switching back to Shared brings it back, and you can share a folder or a note by name to open up part of the channel while the rest stays sealed.",
      );
    ask({
      title: next === "private" ? "Make this channel private?" : `Set the entire channel to ${label}?`,
      confirmLabel: next === "private" ? "Make channel private" : "Apply to whole channel",
      body,
      run: () => applyMode(next),
    });
  };

  const peopleNames = people.map((p) => p.name).join(", ") || "Nobody named yet";
  const showByRequest = () =>
    ask({
      title: "Show this channel by request?",
      confirmLabel: "Show by request",
      tone: "accent",
      body: [
        `Everyone in ${workspace}, apart from guests, will see this, and can ask for access. Nobody gets in without being given it.`,
        `Name: ${props.channelName}`,
        `Description: ${setting?.description || "None"}`,
        `People: ${peopleNames}`,
        ...(overrides.length > 0
          ? [
              `This also clears the ${settingsText(overrides)} you have set for the team; people you have shared something with by name keep it.`,
            ]
          : []),
      ],
      run: () => applyMode("by_request"),
    });
  const stopShowing = () =>
    ask({
      title: "Stop showing this channel?",
      confirmLabel: "Stop showing it",
      tone: "accent",
      body: [
        "Its name, description and people are no longer shown to the workspace. Nobody’s access changes.",
        ...(overrides.length > 0 ? [`This also clears the ${settingsText(overrides)} you have set for the team.`] : []),
      ],
      run: () => applyMode("private"),
    });

  const saveDescription = (text: string) => {
    const save = () =>
      change(async (c) => {
        await updateVaultSettings(c, channelId, { description: text });
        setDescription(null);
      });
    if (mode !== "by_request") return void save();
    ask({
      title: "Show this description to the workspace?",
      confirmLabel: "Save description",
      tone: "accent",
      body: [`Everyone in ${workspace}, apart from guests, sees it at once:`, text || "No description"],
      run: save,
    });
  };

  const setLevel = (row: PersonRow, level: Level) =>
    change(async (c) => {
      if (level === row.share.permission) return;
      // The new level is made before the old one goes, so a refusal leaves the person as they were.
      await createShare(c, {
        resourceType: "vault",
        resourceId: channelId,
        principalType: "user",
        principalId: row.share.principalId ?? undefined,
        permission: level,
      });
      await revokeShare(c, row.share.id);
    });

  const remove = (row: PersonRow) =>
    ask({
      title: `Take this channel away from ${row.name}?`,
      confirmLabel: "Take it away",
      body: [
        `${row.name} loses what the whole channel gave them. Notes they can no longer read are removed from their computers, including the copy on disk.`,
        row.guest
          ? `${row.name} is a guest. If this channel is the last thing shared with them, they leave ${workspace}. Anything else shared with them by name stays.`
          : "Anything shared with them folder by folder, or with everyone, stays.",
      ],
      run: () => change((c) => revokeShare(c, row.share.id)),
    });

  const teamShare = (team: Team) =>
    access.shares.find((s) => s.resourceType === "vault" && s.principalType === "team" && s.principalId === team.id);
  const setTeam = (team: Team, level: string) =>
    change(async (c) => {
      const old = teamShare(team);
      if (level !== "default") {
        await createShare(c, {
          resourceType: "vault",
          resourceId: channelId,
          principalType: "team",
          principalId: team.id,
          permission: level,
        });
      }
      if (old !== undefined) await revokeShare(c, old.id);
    });

  const chosen = props.members.find((m) => m.userId === adding.who) ?? null;
  const add = () =>
    change(async (c) => {
      if (chosen === null) return;
      await createShare(c, {
        resourceType: "vault",
        resourceId: channelId,
        principalType: "user",
        principalId: chosen.userId,
        permission: adding.level,
      });
      setAdding({ who: "", level: "view" });
    });

  const loaded = setting !== undefined && setting !== null;
  const shownDescription = description ?? setting?.description ?? "";
  return (
    <>
      {mode === "by_request" ? (
        <ChannelAccessRequests
          client={client}
          channelId={channelId}
          reads={access.shares}
          busy={busy}
          change={change}
        />
      ) : null}
      <section className="settings-section" aria-labelledby={`${ids}-heading`} aria-busy={busy}>
        <h3 id={`${ids}-heading`}>The whole channel</h3>
        <p className="muted hint">
          Who can reach every folder and note in this channel. A new channel is private to whoever made it, at Full
          access, until they share it.
        </p>
        <p role="status" className="muted">
          {busy ? "Applying…" : ""}
        </p>
        {setting === null ? <ErrorLine text={LOAD_FAILED} /> : null}
        <ul className="access-list" aria-label="Who has the whole channel">
          <li className="access-row">
            <span className="access-who">
              <strong>Everyone in {workspace}</strong>
              <span className="muted hint"> {everyoneText(overridden ?? mode)}</span>
              {overridden !== null && mode !== undefined ? (
                <span className="hint">
                  {" "}
                  The setting for everyone is {MODE_LABEL[mode]}, but every folder and note is set to{" "}
                  {MODE_LABEL[overridden]}, so that is what the team gets. Choose a setting here to clear those and
                  apply one answer to the whole channel.
                </span>
              ) : null}
            </span>
            {loaded && (mode === "private" || mode === "by_request") ? (
              <button type="button" disabled={busy} onClick={() => void applyMode("readonly")}>
                Share at Can view
              </button>
            ) : (
              <MenuSelect
                label="Access for everyone in the workspace"
                value={mode === "by_request" ? "private" : (mode ?? "private")}
                disabled={busy || !loaded}
                options={EVERYONE_CHOICES}
                onChange={(value) => chooseMode(value as Mode)}
              />
            )}
          </li>
          {people.map((row) => (
            <PersonLine
              key={row.share.id}
              row={row}
              busy={busy}
              onLevel={(level) => void setLevel(row, level)}
              onRemove={() => remove(row)}
            />
          ))}
        </ul>
        {props.fullAccess && loaded && (mode === "private" || mode === "by_request") ? (
          <div className="access-by-request">
            {mode === "by_request" ? (
              <p>
                Everyone in {workspace} sees this channel’s name, description and people, and can ask for access. Nobody
                gets in without being given it.{" "}
                <button type="button" disabled={busy} onClick={stopShowing}>
                  Stop showing it
                </button>
              </p>
            ) : (
              <p>
                Show this channel by request, so people can see it exists and ask for access.{" "}
                <button type="button" disabled={busy} onClick={showByRequest}>
                  Show by request
                </button>
              </p>
            )}
            <label>
              Description, for people who cannot open it yet (at most 280 characters, plain text):
              <textarea
                maxLength={DESCRIPTION_MAX}
                value={shownDescription}
                onChange={(e) => setDescription(e.target.value)}
              />
            </label>
            {description !== null && description !== (setting?.description ?? "") ? (
              <button type="button" disabled={busy} onClick={() => saveDescription(description)}>
                Save description
              </button>
            ) : null}
          </div>
        ) : null}
        {access.teams.length > 0 ? (
          <>
            <h4>Teams</h4>
            <ul className="access-list" aria-label="Teams">
              {access.teams.map((team) => (
                <li key={team.id} className="access-row">
                  <span className="access-who">
                    <strong>{team.name}</strong> <span className="access-tag">Team</span>
                    <span className="muted hint"> {peopleCount(team.memberCount)}</span>
                  </span>
                  <MenuSelect
                    label={`Access for ${team.name}`}
                    value={teamShare(team)?.permission ?? "default"}
                    disabled={busy}
                    options={[
                      { value: "default", label: "Not given", hint: "The team has no access to the whole channel" },
                      { value: "view", label: "Can view", hint: "Everyone in the team reads it" },
                      { value: "edit", label: "Can edit", hint: "Everyone in the team reads and writes" },
                    ]}
                    onChange={(value) => void setTeam(team, value)}
                  />
                </li>
              ))}
            </ul>
          </>
        ) : null}
        <form
          className="settings-actions"
          onSubmit={(e) => {
            e.preventDefault();
            void add();
          }}
        >
          <label>
            <span className="visually-hidden">Give the whole channel to…</span>
            <select
              value={adding.who}
              disabled={busy}
              onChange={(e) => {
                const who = props.members.find((m) => m.userId === e.target.value);
                setAdding({ who: e.target.value, level: levelForChoice(adding.level, who?.role === "guest") });
              }}
            >
              <option value="">Give the whole channel to…</option>
              {addable.map((m) => (
                <option key={m.userId} value={m.userId}>
                  {m.name}
                  {m.role === "guest" ? " (guest)" : ""}
                </option>
              ))}
            </select>
          </label>
          <label>
            <span className="visually-hidden">Level to give</span>
            <select
              value={adding.level}
              disabled={busy}
              onChange={(e) => setAdding({ ...adding, level: e.target.value as Level })}
            >
              {levelsFor(chosen?.role === "guest")
                .slice()
                .reverse()
                .map((l) => (
                  <option key={l.value} value={l.value}>
                    {l.label}
                  </option>
                ))}
            </select>
          </label>
          <button type="submit" disabled={busy || chosen === null}>
            Add
          </button>
        </form>
        <ErrorLine text={error} />
        {props.ownerOrAdmin ? (
          <GuestInvitation
            client={client}
            orgId={props.orgId}
            resourceType="vault"
            resourceId={channelId}
            channelName={props.channelName}
            workspace={workspace}
          />
        ) : null}
      </section>
      <ChannelItemsAccess
        client={client}
        mode={mode}
        items={access.items}
        shares={access.shares}
        overrides={overrides}
        teams={access.teams}
        roster={props.members}
        manager
        busy={busy}
        workspace={workspace}
        me={props.me}
        viewerRole={props.viewerRole}
        adminPage={props.adminPage}
        orgId={props.orgId}
        channelName={props.channelName}
        change={change}
        ask={ask}
      />
      {confirming !== null ? (
        <ConfirmDialog
          title={confirming.title}
          confirmLabel={confirming.confirmLabel}
          tone={confirming.tone ?? "danger"}
          onCancel={() => setConfirming(null)}
          onConfirm={async () => {
            const run = confirming.run;
            setConfirming(null);
            await run();
          }}
        >
          {confirming.body.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </ConfirmDialog>
      ) : null}
    </>
  );
}

const levelOf = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

interface People {
  everyone: string | null;
  teams: { name: string; level: string; members: number; yours: boolean }[];
  people: { name: string; level: string; you: boolean }[];
}

/** Who has the whole channel, as someone who does not manage it sees it. */
function WhoIsIn(props: { client: ServerClient | undefined; channelId: string; workspace: string; changes: number }) {
  const { client, channelId } = props;
  const [people, setPeople] = useState<People | null | undefined>(undefined);
  const seq = useRef(0);
  useEffect(() => {
    const asked = ++seq.current;
    if (client === undefined) return setPeople(null);
    vaultPeople(client, channelId)
      .then((d): People => ({
        everyone: levelOf((d as Record<string, unknown>).everyone),
        teams: d.teams.map((t) => ({
          name: String(t.name ?? ""),
          level: String(t.level ?? ""),
          members: Number(t.members ?? 0),
          yours: t.yours === true,
        })),
        people: d.people.map((p) => ({
          name: String(p.name ?? ""),
          level: String(p.level ?? ""),
          you: p.you === true,
        })),
      }))
      .catch(() => null)
      .then((answer) => {
        if (asked === seq.current) setPeople(answer);
      });
  }, [client, channelId, props.changes]);

  const tag = (level: string) => (
    <span className={level === "view" ? "access-tag view" : "access-tag"}>{levelLabel(level)}</span>
  );
  const empty = people && people.everyone === null && people.teams.length === 0 && people.people.length === 0;
  return (
    <section className="settings-section" aria-labelledby="who-is-in-heading">
      <h3 id="who-is-in-heading">Who is in this channel</h3>
      <p className="muted hint">
        The people, teams and settings that give the whole channel. You can see them; only someone with Full access, an
        owner or an admin can change them.
      </p>
      {people === undefined ? (
        <p className="muted">Loading…</p>
      ) : people === null ? (
        <ErrorLine text={PEOPLE_FAILED} />
      ) : empty ? (
        <p>Nobody has the whole channel. You reach it through a folder or note shared with you.</p>
      ) : (
        <ul className="access-list" aria-label="Who has the whole channel">
          {people.everyone !== null ? (
            <li className="access-row">
              <strong>Everyone in {props.workspace}</strong> {tag(people.everyone)}
            </li>
          ) : null}
          {people.teams.map((t) => (
            <li key={`team-${t.name}`} className="access-row">
              <strong>{t.name}</strong>{" "}
              <span className="muted hint">
                {peopleCount(t.members)}
                {t.yours ? " · you are in it" : ""}
              </span>{" "}
              {tag(t.level)}
            </li>
          ))}
          {people.people.map((p, i) => (
            <li key={`person-${i}`} className="access-row">
              <strong>
                {p.name}
                {p.you ? " (you)" : ""}
              </strong>{" "}
              {tag(p.level)}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/** The "Who can open it" page of the open channel. */
export default function ChannelAccessPage() {
  const store = useAppStore();
  const facts = useChannelFacts();
  const channelId = useApp((s) => openChannelId(s));
  const orgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const me = useApp((s) => s.session?.user?.id ?? null);
  const role = useApp((s) => s.organizations.find((o) => o.id === s.session?.activeOrganizationId)?.role ?? null);
  const rawMembers = useApp((s) => s.members);
  const server = useApp((s) => s.serverUrl);
  const changes = useApp((s) => s.accessChanges);
  const client = store.parts.accounts.activeAccount()?.client;
  const workspace = facts.workspaceName ?? "this workspace";

  useEffect(() => {
    void store.getState().refreshRoster();
  }, [store, orgId, changes]);

  if (!facts.synced || channelId === null || orgId === null)
    return <p>Access needs sync. Sign in and connect this folder to a channel first.</p>;

  const guest = role === "guest";
  const viewer = {
    client,
    channelId,
    channelName: facts.name,
    orgId,
    workspace,
    me,
    viewerRole: typeof role === "string" ? role : null,
    members: readMembers(rawMembers),
    changes,
    rememberKey: server === "" ? null : remembered(server, orgId),
  };
  return (
    <div className="settings-sections">
      <p>
        {guest
          ? `You are a guest in ${workspace}. You reach only what has been shared with you by name, and nothing shared with everyone there. In a channel where something was shared with you, you see who has the whole channel; the workspace’s other people and its teams are not shown to guests, and a guest changes nobody’s access.`
          : "Choose who can reach what. Give the whole channel to everyone or to people by name, or pick a folder or note below to set just that one. Folder settings flow down to everything inside. Each is Shared (read & write), Read-only, or Private (only people named on it, or given the whole channel, reach it; owners, admins and a note’s own author need naming too)."}
      </p>
      {facts.manager ? (
        <ManagedChannel
          key={`${channelId}-${me}`}
          {...viewer}
          ownerOrAdmin={facts.ownerOrAdmin}
          adminPage={server === "" ? null : `${normaliseServerUrl(server)}/admin/${encodeURIComponent(orgId)}`}
          fullAccess={facts.manager}
        />
      ) : (
        <MemberChannel key={`${channelId}-${me}`} {...viewer} />
      )}
    </div>
  );
}

/** The channel's access, loaded now and again whenever the server says it changed, and the mode last seen here. */
function useLiveChannelAccess(props: {
  client: ServerClient | undefined;
  channelId: string;
  changes: number;
  rememberKey: string | null;
}) {
  const access = useChannelAccess(props.client, props.channelId, props.rememberKey);
  const { load } = access;
  useEffect(() => {
    void load();
  }, [load, props.changes]);
  const shownMode = props.rememberKey === null ? undefined : readRemembered(props.rememberKey);
  return { access, shownMode };
}

/** Loads the channel's access for a manager and reloads it when the server says it changed. */
function ManagedChannel(
  props: Omit<Parameters<typeof WholeChannel>[0], "access" | "shownMode"> & {
    changes: number;
    rememberKey: string | null;
  },
) {
  const { access, shownMode } = useLiveChannelAccess(props);
  const { changes: _changes, rememberKey: _key, ...rest } = props;
  return <WholeChannel {...rest} access={access} shownMode={shownMode} />;
}

/** The channel as someone who does not manage it sees it: who has it, and what each folder and note is set to. */
function MemberChannel(props: ChannelViewer & { changes: number; rememberKey: string | null }) {
  const { access, shownMode } = useLiveChannelAccess(props);
  return (
    <>
      <WhoIsIn client={props.client} channelId={props.channelId} workspace={props.workspace} changes={props.changes} />
      <ChannelItemsAccess
        client={props.client}
        mode={access.setting?.mode ?? shownMode}
        items={access.items}
        shares={access.shares}
        overrides={access.setting?.overrides ?? []}
        teams={access.teams}
        roster={props.members}
        manager={false}
        busy={false}
        workspace={props.workspace}
        me={props.me}
        viewerRole={props.viewerRole}
        adminPage={null}
        orgId={props.orgId}
        channelName={props.channelName}
        change={async () => {}}
        ask={() => {}}
      />
    </>
  );
}
