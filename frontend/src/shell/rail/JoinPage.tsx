/**
 * The add menu's join page: the invitations waiting for the person, each with "Accept", and a
 * field for the invitation link they were sent. A text that is no invitation link is refused on
 * the page, which stays open; a link goes to the store's `openInviteLink`. Keys typed here stay
 * here: arrows move the caret, not the rail's focus.
 */
import { useEffect, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { parseInviteLink } from "../../rules/appLinks";
import { invitationError, invitationTitle, type InvitationPreview } from "../../store/invitations";
import type { MenuAnchor } from "../menus/menuPlacement";
import { useShellMenu } from "../menus/ShellMenu";
import { useApp, useAppStore } from "../common/storeContext";
import { failureText } from "../start/startTexts";

const NOT_AN_INVITATION_LINK = "That is not an invitation link. Paste the whole link you were sent.";

export function JoinPage(props: { anchor: MenuAnchor; opener: HTMLElement | null; close(): void }) {
  const store = useAppStore();
  const invitations = useApp((s) => s.userInvitations) as InvitationPreview[];
  const email = useApp((s) => s.session?.user?.email ?? null);
  const [page, setPage] = useState<HTMLDivElement | null>(null);
  const [link, setLink] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const { style } = useShellMenu({
    open: true,
    menu: page,
    opener: props.opener,
    close: props.close,
    anchor: props.anchor,
  });

  // The first control takes focus once the page is placed (a hidden page cannot hold it): the
  // first invitation's "Accept", else the field.
  const placed = style.visibility !== "hidden";
  useEffect(() => {
    if (placed) page?.querySelector<HTMLElement>(".join-accept, .join-link-field")?.focus();
  }, [page, placed]);

  const run = async (what: string, action: () => Promise<unknown>, failure: (e: unknown) => string) => {
    setBusy(what);
    setError(null);
    try {
      await action();
      props.close();
    } catch (e) {
      setError(failure(e));
      setBusy(null);
    }
  };
  const accept = (invitation: InvitationPreview) =>
    void run(
      invitation.id,
      () => store.getState().acceptInvitation(invitation.id),
      (e) => invitationError(e, invitation.email, email),
    );
  const join = () => {
    const text = link.trim();
    if (parseInviteLink(text) === null) return setError(NOT_AN_INVITATION_LINK);
    void run("link", () => store.getState().openInviteLink(text), failureText);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") return;
    event.stopPropagation();
    if (event.key !== "Tab" || page === null) return;
    // Tab past either end leaves the page as it leaves a menu: closed, focus back on the Add tile.
    const controls = [...page.querySelectorAll<HTMLElement>("button:not(:disabled), input:not(:disabled)")];
    const edge = event.shiftKey ? controls[0] : controls.at(-1);
    if (event.target !== edge) return;
    event.preventDefault();
    props.close();
    props.opener?.focus({ preventScroll: true });
  };

  return createPortal(
    <div
      ref={setPage}
      role="dialog"
      aria-label="Join with an invitation"
      className="shell-menu add-menu join-page"
      style={style}
      onKeyDown={onKeyDown}
    >
      <div className="menu-heading" aria-hidden="true">
        Join with an invitation
      </div>
      {invitations.length > 0 ? (
        <ul className="join-invitations">
          {invitations.map((invitation) => {
            const { title, kind } = invitationTitle(invitation);
            return (
              <li key={invitation.id} className="join-invitation">
                <span className="join-invitation-words">
                  <strong>{title}</strong>
                  <span className="join-invitation-kind">
                    {kind}
                    {invitation.inviterName ? ` · invited by ${invitation.inviterName}` : ""}
                  </span>
                </span>
                <button
                  type="button"
                  className="join-accept primary"
                  aria-label={`Accept: ${title}`}
                  disabled={busy !== null}
                  onClick={() => accept(invitation)}
                >
                  {busy === invitation.id ? "Joining…" : "Accept"}
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
      <label className="join-link-label" htmlFor="join-link-field">
        Or paste the link you were sent
      </label>
      <div className="join-link-row">
        <input
          id="join-link-field"
          className="join-link-field"
          type="text"
          inputMode="url"
          autoComplete="off"
          spellCheck={false}
          placeholder="https://…/invite/…"
          value={link}
          disabled={busy !== null}
          aria-invalid={error === NOT_AN_INVITATION_LINK}
          aria-describedby={error === null ? undefined : "join-error"}
          onChange={(e) => {
            setLink(e.target.value);
            if (error === NOT_AN_INVITATION_LINK) setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            join();
          }}
        />
        <button type="button" className="join-link-button" disabled={busy !== null} onClick={join}>
          {busy === "link" ? "Joining…" : "Join"}
        </button>
      </div>
      {error !== null ? (
        <p id="join-error" role="alert" className="join-error">
          {error}
        </p>
      ) : null}
    </div>,
    document.body,
  );
}
