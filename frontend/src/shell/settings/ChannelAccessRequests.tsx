/**
 * The requests for access to a channel shown by request, for whoever manages it: each request
 * is given access at a chosen level or declined with an optional reason, and leaves the list once
 * decided. The list is read again whenever the page reads the channel again.
 */
import { useEffect, useState } from "react";
import { decideAccessRequest, listAccessRequests } from "../../server/endpoints";
import type { ServerClient } from "../../server/serverClient";

const REASON_MAX = 280;

interface Request {
  id: string;
  name: string;
  note: string;
}

const readRequest = (r: Record<string, unknown>): Request => ({
  id: String(r.id ?? ""),
  name: (typeof r.name === "string" && r.name) || (typeof r.email === "string" && r.email) || "Someone",
  note: typeof r.note === "string" ? r.note : "",
});

function RequestRow(props: {
  request: Request;
  busy: boolean;
  decide(decision: { decision: "grant"; permission: string } | { decision: "decline"; reason?: string }): void;
}) {
  const { request } = props;
  const [level, setLevel] = useState("view");
  const [declining, setDeclining] = useState(false);
  const [reason, setReason] = useState("");
  return (
    <li className="access-row" aria-label={request.name}>
      <span className="access-who">
        <strong>{request.name}</strong>
        {request.note ? <span className="muted hint"> {request.note}</span> : null}
      </span>
      <label>
        <span className="visually-hidden">Level for {request.name}</span>
        <select value={level} disabled={props.busy} onChange={(e) => setLevel(e.target.value)}>
          <option value="view">Can view</option>
          <option value="edit">Can edit</option>
        </select>
      </label>
      <button
        type="button"
        disabled={props.busy}
        onClick={() => props.decide({ decision: "grant", permission: level })}
      >
        Give access
      </button>
      {declining ? (
        <>
          <label>
            <span className="visually-hidden">Reason for declining (optional)</span>
            <input type="text" maxLength={REASON_MAX} value={reason} onChange={(e) => setReason(e.target.value)} />
          </label>
          <button
            type="button"
            disabled={props.busy}
            onClick={() =>
              props.decide(
                reason.trim() === "" ? { decision: "decline" } : { decision: "decline", reason: reason.trim() },
              )
            }
          >
            Decline {request.name}
          </button>
        </>
      ) : (
        <button type="button" disabled={props.busy} onClick={() => setDeclining(true)}>
          Decline
        </button>
      )}
    </li>
  );
}

export function ChannelAccessRequests(props: {
  client: ServerClient | undefined;
  channelId: string;
  /** Changes whenever the page reads the channel again. */
  reads: unknown;
  busy: boolean;
  change(work: (c: ServerClient) => Promise<void>): Promise<void>;
}) {
  const { client, channelId } = props;
  const [requests, setRequests] = useState<Request[] | undefined>(undefined);
  useEffect(() => {
    let live = true;
    if (client === undefined) return;
    listAccessRequests(client, channelId)
      .then((list) => live && setRequests(list.map(readRequest)))
      .catch(() => live && setRequests([]));
    return () => {
      live = false;
    };
  }, [client, channelId, props.reads]);

  return (
    <section className="settings-section" aria-labelledby="access-requests-heading">
      <h3 id="access-requests-heading">Requests</h3>
      {requests === undefined ? (
        <p className="muted">Loading…</p>
      ) : requests.length === 0 ? (
        <p className="muted">No requests waiting.</p>
      ) : (
        <ul className="access-list" aria-label="Requests">
          {requests.map((r) => (
            <RequestRow
              key={r.id}
              request={r}
              busy={props.busy}
              decide={(decision) => void props.change((c) => decideAccessRequest(c, r.id, decision).then(() => {}))}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
