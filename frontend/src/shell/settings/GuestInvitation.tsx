/**
 * The guest invitation of the access page: an address from outside the workspace is invited to the
 * whole channel or to one folder or note, at Can view or Can edit, and gets a link to send them.
 * The address is checked before it is sent; a refusal says why in the page's words.
 */
import { useId, useState } from "react";
import { inviteGuest } from "../../server/endpoints";
import { ApiError, type ServerClient } from "../../server/serverClient";
import { checkGuestInvitation, guestRefusal } from "../../store/members";
import { ErrorLine } from "./widgets";

interface Grant {
  resourceType?: string;
  permission?: string;
  chosenBy?: string;
}

/** Owners and admins invite someone from outside the workspace to the whole channel or one item. */
export function GuestInvitation(props: {
  client: ServerClient | undefined;
  orgId: string;
  resourceType: "vault" | "folder" | "file";
  resourceId: string;
  channelName: string;
  workspace: string;
}) {
  const what = props.resourceType === "vault" ? "channel" : props.resourceType === "folder" ? "folder" : "note";
  const ids = useId();
  const [email, setEmail] = useState("");
  const [level, setLevel] = useState("view");
  const [error, setError] = useState<string | null>(null);
  const [made, setMade] = useState<{ email: string; link: string; grants: Grant[] } | null>(null);
  const [copied, setCopied] = useState(false);
  const [busy, setBusy] = useState(false);

  const invite = async () => {
    setError(null);
    setMade(null);
    const checked = checkGuestInvitation(email, level);
    if (!checked.ok) return setError(checked.error);
    if (props.client === undefined) return setError(guestRefusal(null));
    setBusy(true);
    try {
      const answer = (await inviteGuest(props.client, props.orgId, {
        email: checked.email,
        resourceType: props.resourceType,
        resourceId: props.resourceId,
        permission: level,
      })) as { link?: unknown; invitation?: { grants?: unknown } } | null;
      const grants = Array.isArray(answer?.invitation?.grants) ? (answer.invitation.grants as Grant[]) : [];
      setMade({ email: checked.email, link: typeof answer?.link === "string" ? answer.link : "", grants });
      setCopied(false);
      setEmail("");
    } catch (e) {
      const code = e instanceof ApiError ? (e.body as { code?: unknown } | undefined)?.code : null;
      setError(
        guestRefusal(typeof code === "string" ? code : null, {
          workspace: props.workspace,
          channel: props.resourceType === "vault",
        }),
      );
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="settings-section" aria-labelledby={`${ids}-heading`}>
      <h4 id={`${ids}-heading`}>Invite a guest by email</h4>
      <p className="muted hint">
        Someone from outside {props.workspace}. They reach this {what} and nothing else in {props.workspace}. They see
        who else is in this channel, and no one else in {props.workspace}. They leave when the last thing shared with
        them is taken away. The invitation lasts 5 days and works once, for that address.
      </p>
      <form
        className="settings-actions"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void invite();
        }}
      >
        <label>
          <span className="visually-hidden">Guest&apos;s email address</span>
          <input
            type="email"
            value={email}
            placeholder="sam@northwind.example"
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        <label>
          <span className="visually-hidden">Guest&apos;s access</span>
          <select value={level} onChange={(e) => setLevel(e.target.value)}>
            <option value="view">Can view</option>
            <option value="edit">Can edit</option>
          </select>
        </label>
        <button type="submit" disabled={busy || email.trim() === ""}>
          Invite
        </button>
      </form>
      <ErrorLine text={error} />
      {made !== null ? (
        <div role="status">
          <p>
            {made.email} is invited to this {what} as a guest.
            {made.grants.length > 1
              ? " The invitation gives them all of this, including what was chosen for them before:"
              : ""}
          </p>
          {made.grants.length > 1 ? (
            <ul>
              {made.grants.map((g, i) => (
                <li key={i}>
                  {g.resourceType === "vault" ? props.channelName : `part of ${props.channelName}`} (
                  {g.permission === "edit" ? "can edit" : "can view"}), chosen by {g.chosenBy || "a teammate"}
                </li>
              ))}
            </ul>
          ) : null}
          <label>
            Send them the link:{" "}
            <input type="text" readOnly value={made.link} onFocus={(e) => e.currentTarget.select()} />
          </label>
          <button
            type="button"
            onClick={() =>
              void navigator.clipboard
                .writeText(made.link)
                .then(() => setCopied(true))
                .catch((e) => console.warn("[settings] the link was not copied", e))
            }
          >
            {copied ? "Copied" : "Copy link"}
          </button>
        </div>
      ) : null}
    </section>
  );
}
