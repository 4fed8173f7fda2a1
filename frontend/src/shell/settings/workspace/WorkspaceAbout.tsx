/**
 * About this workspace, for its members: a read-only page with its name, its colours, who is in it
 * and the channels the person can open.
 */
import { useId } from "react";
import { useApp } from "../../common/storeContext";
import type { CurrentWorkspace } from "./useWorkspace";
import { coloursLine, personName, roleLabel } from "./workspaceWords";

export function WorkspaceAbout({ ws }: { ws: CurrentWorkspace }) {
  const channels = useApp((s) => s.vaults).filter((v) => v.orgId === ws.org.id);
  const name = ws.org.name;
  const ids = useId();
  return (
    <div className="settings-sections">
      <p>
        You are a member of {name}. You can see who is in it and the channels you can open. Only its owners and admins
        change it.
      </p>
      <section className="settings-section" aria-labelledby={`${ids}-name`}>
        <h3 id={`${ids}-name`}>Name</h3>
        <p>{name}</p>
      </section>
      <section className="settings-section" aria-labelledby={`${ids}-colours`}>
        <h3 id={`${ids}-colours`}>Colours</h3>
        <p>{coloursLine(ws.org.colour, ws.org.accent)}</p>
      </section>
      <section className="settings-section" aria-labelledby={`${ids}-who`}>
        <h3 id={`${ids}-who`}>Who is in {name}</h3>
        {ws.people.length === 0 ? (
          <p className="muted">Nobody to show yet.</p>
        ) : (
          <ul className="workspace-list" aria-labelledby={`${ids}-who`}>
            {ws.people.map((p) => (
              <li key={p.userId} className="workspace-row">
                <strong>{personName(p)}</strong> <span className="muted">{roleLabel(p.role)}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
      <section className="settings-section" aria-labelledby={`${ids}-channels`}>
        <h3 id={`${ids}-channels`}>Channels you can open</h3>
        {channels.length === 0 ? (
          <p className="muted">Nothing in {name} is shared with you yet.</p>
        ) : (
          <ul className="workspace-list" aria-labelledby={`${ids}-channels`}>
            {channels.map((c) => (
              <li key={c.id}>{c.name}</li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
