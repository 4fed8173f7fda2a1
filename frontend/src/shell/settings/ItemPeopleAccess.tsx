/**
 * "Who can access" one folder or note, for whoever manages the channel: every member as the server
 * resolves them, with the line that says why, and a choice per person (Inherited, Can view, Can
 * edit, Private) offered only as far as the viewer may restrict that person.
 */
import { useEffect, useRef, useState } from "react";
import { createShare, resolveAccess, revokeShare } from "../../server/endpoints";
import type { ServerClient } from "../../server/serverClient";
import {
  personChoice,
  personOptions,
  readResolved,
  restrictRefusal,
  roleText,
  type AccessItem,
  type PersonChoice,
  type Resolved,
  type Share,
} from "./channelAccess";
import { MenuSelect } from "./widgets";
import { GuestInvitation } from "./GuestInvitation";
import { openUrl } from "../../native/shellHelpers";

const PERMISSION_OF: Record<Exclude<PersonChoice, "default">, string> = {
  none: "denied",
  view: "locked",
  edit: "edit",
};

export function ItemPeopleAccess(props: {
  client: ServerClient | undefined;
  item: AccessItem;
  itemName: string;
  workspace: string;
  shares: Share[];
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
  const { client, item } = props;
  const [members, setMembers] = useState<Resolved[] | null | undefined>(undefined);
  const seq = useRef(0);
  useEffect(() => {
    const asked = ++seq.current;
    setMembers(undefined);
    if (client === undefined) return setMembers(null);
    resolveAccess(client, item.kind, item.id)
      .then((d) => d.members.map(readResolved))
      .catch(() => null)
      .then((list) => {
        if (asked === seq.current) setMembers(list);
      });
  }, [client, item.kind, item.id, props.shares]);

  const mine = members?.find((m) => m.userId === props.me);
  const yourAi =
    mine === undefined || mine.permission === "none" || mine.denied
      ? "No access"
      : mine.permission === "view" || mine.capped
        ? "Reads · can't edit"
        : "Reads & edits";
  const rules = props.shares.filter((s) => s.resourceType === item.kind && s.resourceId === item.id);
  const kind = item.kind === "folder" ? "folder" : "note";
  const ownerOrAdmin = props.viewerRole === "owner" || props.viewerRole === "admin";

  const apply = (m: Resolved, choice: PersonChoice) =>
    props.change(async (c) => {
      if (choice === "none" || choice === "view") {
        const refusal = restrictRefusal(props.viewerRole, m.role);
        if (refusal !== null) throw new Error(refusal);
      }
      const old = rules.filter((s) => s.principalType === "user" && s.principalId === m.userId);
      // The new rule is made before the old ones go, so a refusal leaves the person as they were.
      if (choice !== "default")
        await createShare(c, {
          resourceType: item.kind,
          resourceId: item.id,
          principalType: "user",
          principalId: m.userId,
          permission: PERMISSION_OF[choice],
        });
      for (const s of old) await revokeShare(c, s.id);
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
                    onChange={(value) => choose(m, value as PersonChoice)}
                  />
                )}
              </li>
            );
          })}
        </ul>
      )}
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
          client={client}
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
