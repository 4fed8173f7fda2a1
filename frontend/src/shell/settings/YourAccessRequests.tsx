/**
 * "Your requests for access": the requests the signed-in person made to channels shown by request,
 * in the active workspace, each with the channel's name and where it stands. Nothing of it shows when there are none, or when
 * they cannot be read. Read again whenever the server says access changed.
 */
import { useEffect, useState, type ReactNode } from "react";
import { myAccessRequests } from "../../server/endpoints";
import { organizationIdOf } from "../../server/records";
import { useApp, useAppStore } from "../common/storeContext";
import "./channelAccess.css";

const STATUS: Record<string, string> = {
  pending: "Waiting",
  granted: "Access given",
  declined: "Declined",
  withdrawn: "Withdrawn",
  expired: "Expired",
};

interface OwnRequest {
  id: string;
  channel: string;
  status: string;
}

const text = (v: unknown) => (typeof v === "string" && v.trim() !== "" ? v : null);

/** A request's status as the person reads it; a decline carries its reason when one was given. */
export function requestStatus(status: string, reason: string | null): string {
  const said = STATUS[status] ?? status;
  return status === "declined" && reason !== null ? `${said}: ${reason}` : said;
}

/** The person's own requests; `otherwise` shows in their place when there are none. */
export function YourAccessRequests({ otherwise = null }: { otherwise?: ReactNode }) {
  const store = useAppStore();
  const channels = useApp((s) => s.vaults);
  const changes = useApp((s) => s.accessChanges);
  const account = useApp((s) => s.session?.user?.id ?? null);
  const orgId = useApp((s) => s.session?.activeOrganizationId ?? null);
  const [requests, setRequests] = useState<Record<string, unknown>[]>([]);

  useEffect(() => {
    let live = true;
    const client = store.parts.accounts.activeAccount()?.client;
    if (client === undefined) return setRequests([]);
    myAccessRequests(client)
      .then((list) => live && setRequests(list))
      .catch((e) => {
        console.warn("[settings] own access requests not read", e);
        if (live) setRequests([]);
      });
    return () => {
      live = false;
    };
  }, [store, account, changes]);

  // A request that names its workspace shows only in that workspace.
  const here = requests.filter((r) => {
    const org = text(organizationIdOf(r));
    return org === null || org === orgId;
  });
  const rows: OwnRequest[] = here.map((r) => {
    const vaultId = text(r.vaultId ?? r.vault_id);
    const listed = channels.find((v) => v.id === vaultId)?.name;
    return {
      id: String(r.id ?? ""),
      channel: text(r.vaultName ?? r.vault_name) ?? text(listed) ?? "A channel",
      status: requestStatus(String(r.status ?? ""), text(r.reason)),
    };
  });
  if (rows.length === 0) return otherwise;
  return (
    <section className="settings-section" aria-labelledby="your-access-requests-heading">
      <h3 id="your-access-requests-heading">Your requests for access</h3>
      <ul className="access-list" aria-label="Your requests for access">
        {rows.map((r) => (
          <li key={r.id} className="access-row">
            <strong className="access-who">{r.channel}</strong>
            <span>{r.status}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}
