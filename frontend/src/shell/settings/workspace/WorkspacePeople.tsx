/**
 * The People page of a server workspace, for its owners and admins: its members with their roles
 * and totals, and the label each member carries in it (a word that grants nothing). Inviting and
 * changing roles happen on the website.
 */
import { useCallback, useEffect, useId, useState } from "react";
import { memberLabels, setMemberLabel } from "../../../server/endpoints";
import { messageOf } from "../channelSettings";
import { ErrorLine } from "../widgets";
import type { CurrentWorkspace } from "./useWorkspace";
import { WebsiteButton } from "./WebsiteButton";
import {
  LABEL_MAX,
  adminPageOf,
  labelSaveable,
  peopleTotals,
  personName,
  readLabels,
  roleLabel,
  type Person,
} from "./workspaceWords";

function LabelRow(props: { person: Person; saved: string | null; busy: boolean; change(label: string | null): void }) {
  const { person, saved } = props;
  const [draft, setDraft] = useState(saved ?? "");
  useEffect(() => setDraft(saved ?? ""), [saved]);
  const name = personName(person);
  return (
    <li className="workspace-row">
      {/* Whose label the field holds, for the eye: the field's own name says it for the ear. */}
      <span className="workspace-label-name" aria-hidden="true">
        {name}
      </span>
      <input
        type="text"
        maxLength={LABEL_MAX}
        value={draft}
        aria-label={`Label for ${name}`}
        disabled={props.busy}
        onChange={(e) => setDraft(e.target.value)}
      />
      <button
        type="button"
        aria-label={`Save label for ${name}`}
        disabled={props.busy || !labelSaveable(draft, saved)}
        onClick={() => props.change(draft.trim())}
      >
        Save
      </button>
      {saved !== null ? (
        <button
          type="button"
          aria-label={`Clear label for ${name}`}
          disabled={props.busy}
          onClick={() => props.change(null)}
        >
          Clear
        </button>
      ) : null}
    </li>
  );
}

function Labels({ ws }: { ws: CurrentWorkspace }) {
  const [labels, setLabels] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const orgId = ws.org.id;
  const { client } = ws;
  const load = useCallback(async () => {
    const c = client();
    if (c === undefined) return;
    setLabels(readLabels(await memberLabels(c, orgId)));
  }, [client, orgId]);
  useEffect(() => {
    load().catch((e: unknown) => setError(messageOf(e)));
  }, [load]);
  const change = async (userId: string, label: string | null) => {
    const c = client();
    if (c === undefined) return;
    setBusy(true);
    setError(null);
    try {
      await setMemberLabel(c, orgId, userId, label);
      await load();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  const ids = useId();
  return (
    <section className="settings-section" aria-labelledby={`${ids}-labels`}>
      <h3 id={`${ids}-labels`}>Labels</h3>
      <p className="settings-hint">
        A word for how someone stands with this workspace, such as Supplier or Partner. It grants nothing. They see
        their own; owners and admins see everyone&apos;s.
      </p>
      <ul className="workspace-list" aria-labelledby={`${ids}-labels`}>
        {ws.people.map((p) => (
          <LabelRow
            key={p.userId}
            person={p}
            saved={labels[p.userId] ?? null}
            busy={busy}
            change={(label) => void change(p.userId, label)}
          />
        ))}
      </ul>
      <ErrorLine text={error} />
    </section>
  );
}

export function WorkspacePeople({ ws }: { ws: CurrentWorkspace }) {
  const ids = useId();
  return (
    <div className="settings-sections">
      <section className="settings-section" aria-labelledby={`${ids}-people`}>
        <h3 id={`${ids}-people`}>Members</h3>
        <ul className="workspace-list" aria-labelledby={`${ids}-people`}>
          {ws.people.map((p) => (
            <li key={p.userId} className="workspace-row">
              <span className="workspace-who">
                <strong>{personName(p)}</strong>
                <span className="muted hint">
                  {" "}
                  {roleLabel(p.role)}
                  {p.email !== null ? ` · ${p.email}` : ""}
                </span>
              </span>
            </li>
          ))}
        </ul>
        <p>{peopleTotals(ws.people)}</p>
      </section>
      <Labels ws={ws} />
      <section className="settings-section">
        <p>Inviting people, changing roles, guests, teams and invitations are on the website.</p>
        <WebsiteButton url={adminPageOf(ws.serverUrl, ws.org.id)}>Manage people</WebsiteButton>
      </section>
    </div>
  );
}
