/**
 * "Who can access" one folder or note, for whoever manages the channel: every member as the server
 * resolves them, with the line that says why, and a choice per person (Inherited, Can view, Can
 * edit, Private) offered only as far as the viewer may restrict that person; then the channel's
 * teams with their own choice on the item. Holding someone at Can view is a lock for them; the
 * other choices are shares.
 */
import { createShare, revokeShare, managesWorkspace } from "../../server/endpoints";
import type { ServerClient } from "../../server/serverClient";
import { useAppStore } from "../common/storeContext";
import {
  ITEM_TEAM_CHOICES,
  peopleCount,
  personChoice,
  personOptions,
  restrictRefusal,
  roleText,
  teamChoice,
  type AccessItem,
  type PersonChoice,
  type Resolved,
  type Share,
  type TeamChoice,
} from "./channelAccess";
import { MenuSelect } from "./widgets";
import { GuestInvitation } from "./GuestInvitation";
import { openUrl } from "../../native/shellHelpers";

/** A team of the channel, as listed for it. */
export interface ItemTeam {
  id: string;
  name: string;
  memberCount: number;
}

export function ItemPeopleAccess(props: {
  client: ServerClient | undefined;
  item: AccessItem;
  itemName: string;
  workspace: string;
  /** The item's own rules. */
  rules: Share[];
  /** The item's members as the server resolves them; undefined while resolving, null when that failed. */
  members: Resolved[] | null | undefined;
  teams: ItemTeam[];
  readOnlyForTeam: boolean;
  me: string | null;
  viewerRole: string | null;
  /** The server's admin page of the workspace, when known. */
  adminPage: string | null;
  orgId: string;
  channelName: string;
  busy: boolean;
  change(work: (c: ServerClient) => Promise<void>): Promise<void>;
  ask(c: { title: string; confirmLabel: string; body: string[]; run(): Promise<void> }): void;
}) {
  const { item, members, rules } = props;
  const store = useAppStore();
  const mine = members?.find((m) => m.userId === props.me);
  const yourAi =
    mine === undefined || mine.permission === "none" || mine.denied
      ? "No access"
      : mine.permission === "view" || mine.capped
        ? "Reads · can't edit"
        : "Reads & edits";
  const kind = item.kind === "folder" ? "folder" : "note";
  const ownerOrAdmin = managesWorkspace(props.viewerRole);

  /** Makes the new rule first, then takes away the old ones, so a refusal leaves things as they were. */
  const replaceRules = async (c: ServerClient, old: Share[], made: () => Promise<unknown>) => {
    await made();
    const state = store.getState();
    for (const s of old)
      if (s.permission === "locked") await state.removeLock(s.id);
      else await revokeShare(c, s.id);
  };

  const apply = (m: Resolved, choice: PersonChoice) =>
    props.change(async (c) => {
      if (choice === "none" || choice === "view") {
        const refusal = restrictRefusal(props.viewerRole, m.role);
        if (refusal !== null) throw new Error(refusal);
      }
      const old = rules.filter((s) => s.principalType === "user" && s.principalId === m.userId);
      await replaceRules(c, old, async () => {
        if (choice === "view") return store.getState().createLock(item.kind, item.id, m.userId);
        if (choice === "default") return;
        return createShare(c, {
          resourceType: item.kind,
          resourceId: item.id,
          principalType: "user",
          principalId: m.userId,
          permission: choice === "none" ? "denied" : "edit",
        });
      });
    });

  const choose = (m: Resolved, choice: PersonChoice) => {
    if (choice !== "none") return void apply(m, choice);
    props.ask({
      title: `Hide “${props.itemName}” from ${m.name}?`,
      confirmLabel: "Hide from them",
      body: [
        `${m.name} loses access to this ${kind}${item.kind === "folder" ? " and everything inside it" : ""}. It is removed from their computers, including the copy on disk, even if they created it.`,
        "Setting them back to Inherited restores their access.",
      ],
      run: () => apply(m, "none"),
    });
  };

  const setTeam = (teamId: string, choice: TeamChoice) =>
    props.change((c) =>
      replaceRules(
        c,
        rules.filter((s) => s.principalType === "team" && s.principalId === teamId),
        async () => {
          if (choice === "default") return;
          await createShare(c, {
            resourceType: item.kind,
            resourceId: item.id,
            principalType: "team",
            principalId: teamId,
            permission: choice,
          });
        },
      ),
    );

  return (
    <div className="access-people">
      <h5>Who can access</h5>
      <p className="muted hint">
        Everyone listed is already in {props.workspace}. Choosing Can view or Can edit for someone gives that person
        access to this {kind}.
      </p>
      <p className="access-row">
        <span className="access-who">
          <strong>Your AI</strong> <span className="access-tag">AI · connector</span>
          <span className="muted hint"> if you connect one, it acts with your access · Private will blind it</span>
        </span>
        <span>{yourAi}</span>
      </p>
      {members === undefined ? (
        <p className="muted">Resolving…</p>
      ) : members === null ? null : (
        <ul className="access-list" aria-label={`Who can access ${props.itemName}`}>
          {members.map((m) => {
            const current = personChoice(rules, m.userId);
            const own = m.userId === props.me;
            return (
              <li key={m.userId} className="access-row" aria-label={m.name}>
                <span className="access-who">
                  <strong>
                    {m.name}
                    {own ? " (you)" : ""}
                  </strong>
                  <span className="muted hint"> {roleText(m, current, own)}</span>
                </span>
                {own && !ownerOrAdmin ? null : (
                  <MenuSelect
                    label={`Access for ${m.name} here`}
                    value={current}
                    disabled={props.busy}
                    options={personOptions({
                      current,
                      readOnlyForTeam: props.readOnlyForTeam,
                      mayRestrict: restrictRefusal(props.viewerRole, m.role) === null,
                      own,
                    })}
                    onChange={(value) => value !== current && choose(m, value as PersonChoice)}
                  />
                )}
              </li>
            );
          })}
        </ul>
      )}
      {props.teams.length > 0 ? (
        <ul className="access-list" aria-label={`Teams on ${props.itemName}`}>
          {props.teams.map((team) => {
            const current = teamChoice(rules, team.id);
            return (
              <li key={team.id} className="access-row" aria-label={team.name}>
                <span className="access-who">
                  <strong>{team.name}</strong> <span className="access-tag">Team</span>
                  <span className="muted hint"> {peopleCount(team.memberCount)}</span>
                </span>
                <MenuSelect
                  label={`Access for ${team.name} here`}
                  value={current}
                  disabled={props.busy}
                  options={ITEM_TEAM_CHOICES}
                  onChange={(value) => value !== current && void setTeam(team.id, value as TeamChoice)}
                />
              </li>
            );
          })}
        </ul>
      ) : null}
      <p className="muted hint">
        Someone not in {props.workspace} yet is invited to the workspace online first. Once they have joined, they
        appear here and you can give them access.
        {ownerOrAdmin && props.adminPage !== null ? (
          <>
            {" "}
            <button type="button" className="link-button" onClick={() => openAdmin(props.adminPage as string)}>
              {props.workspace} admin
            </button>
          </>
        ) : null}
      </p>
      {ownerOrAdmin ? (
        <GuestInvitation
          client={props.client}
          orgId={props.orgId}
          resourceType={item.kind}
          resourceId={item.id}
          channelName={props.channelName}
          workspace={props.workspace}
        />
      ) : null}
    </div>
  );
}

function openAdmin(address: string): void {
  openUrl(address).catch((error) => console.warn("[settings] the admin page did not open", error));
}
