/**
 * The Help page of the computer settings: the website's guides (the workspace's own guides for its
 * owners and admins) and, with a channel open, the walkthrough of the shell again.
 */
import { useState } from "react";
import { openUrl } from "../../../native/shellHelpers";
import { pageWalkthrough } from "../../../store/firstChannel";
import { useApp } from "../../common/storeContext";
import { messageOf } from "../channelSettings";
import { ErrorLine } from "../widgets";
import { helpGuides } from "./computerWords";

/** The person's role in the workspace on screen: the workspace's own, else their member row's. */
function useRole(): string | null {
  return useApp((s) => {
    const org = s.organizations.find((o) => o.id === s.session?.activeOrganizationId);
    if (typeof org?.role === "string") return org.role;
    const me = s.session?.user?.id;
    const row = (s.members as { userId?: string; role?: unknown }[]).find((m) => m.userId === me);
    return org !== undefined && typeof row?.role === "string" ? row.role : null;
  });
}

export default function HelpPage({ onClose }: { onClose(): void }) {
  const server = useApp((s) => s.serverUrl);
  const channelOpen = useApp((s) => s.vault !== null);
  const role = useRole();
  const [error, setError] = useState<string | null>(null);
  const guides = helpGuides(server, role);
  return (
    <div className="settings-sections">
      <p>
        The guides are on the website. You are asked to sign in there if you are not already, and they open once you
        belong to a workspace.
      </p>
      <section className="settings-section" aria-labelledby="guides-heading">
        <h3 id="guides-heading">Guides</h3>
        <ul className="settings-guides" aria-labelledby="guides-heading">
          {guides.map((g) => (
            <li key={g.url}>
              <button
                type="button"
                className="link-button"
                title={`Opens the website: ${g.url}`}
                onClick={() => {
                  setError(null);
                  openUrl(g.url).catch((e: unknown) => setError(messageOf(e)));
                }}
              >
                {g.label}
                <svg viewBox="0 0 12 12" width="12" height="12" aria-hidden="true" fill="none" stroke="currentColor">
                  <path d="M7 1h4v4M11 1 5.5 6.5M9 7.5V11H1V3h3.5" />
                </svg>
              </button>{" "}
              <span className="settings-hint">Opens the website</span>
            </li>
          ))}
        </ul>
        <ErrorLine text={error} />
      </section>
      {channelOpen ? (
        <section className="settings-section">
          <button
            type="button"
            onClick={() => {
              onClose();
              pageWalkthrough.show();
            }}
          >
            Show the walkthrough again
          </button>
        </section>
      ) : null}
    </div>
  );
}
