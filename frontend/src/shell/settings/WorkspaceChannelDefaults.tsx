/**
 * The workspace's Channel defaults page, for its owners and admins: who can open a channel made
 * from now on, and where each channel's own access is set. The saved default belongs to the
 * workspace it was read for; switching workspace drops a pending choice and reads the new one.
 */
import { useCallback, useEffect, useId, useRef, useState } from "react";
import { getDefaultChannelPosture, setDefaultChannelPosture, type Posture } from "../../server/endpoints";
import { POSTURE_CHOICES, POSTURE_DEFAULT_NOTE, postureExplanation } from "../../server/postures";
import { ApiError, normaliseServerUrl } from "../../server/serverClient";
import { openUrl } from "../../native/shellHelpers";
import { useApp, useAppStore } from "../storeContext";
import { ErrorLine } from "./widgets";

const UNREACHABLE = "Could not reach the server to save this. Check your connection and try again.";

/** A save's failure as the person reads it: the server's own refusal, else the connection line. */
const saveFailure = (error: unknown) =>
  error instanceof ApiError && error.status > 0 && error.status < 500 ? error.message : UNREACHABLE;

/**
 * The saved default of the workspace `orgId`: undefined while it loads, null when the server has
 * none to give. Loads and saves are counted: a load answer lands only when no save started since
 * it was asked (else it is asked again once every save has ended), a save's answer only while the
 * workspace is still the same, and a failed save reads the value again.
 */
function useSavedPosture(orgId: string | null) {
  const store = useAppStore();
  const [saved, setSaved] = useState<{ orgId: string | null; posture: Posture | null | undefined }>({
    orgId,
    posture: undefined,
  });
  const current = useRef(orgId);
  const saves = useRef({ started: 0, ended: 0, reloadAfter: false });
  current.current = orgId;
  const client = () => store.parts.accounts.activeAccount()?.client;

  const load = useCallback(() => {
    const c = client();
    const asked = { orgId, saves: saves.current.started };
    if (orgId === null || c === undefined) return setSaved({ orgId, posture: null });
    getDefaultChannelPosture(c, orgId)
      .catch((error) => {
        console.warn("[settings] the workspace's default for new channels could not be read", error);
        return null;
      })
      .then((posture) => {
        if (current.current !== asked.orgId) return;
        const s = saves.current;
        if (s.started !== asked.saves || s.ended !== s.started) {
          s.reloadAfter = true;
          return;
        }
        setSaved({ orgId: asked.orgId, posture });
      });
    // The client follows the account, which the store holds; orgId is what the load is for.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [orgId, store]);

  useEffect(() => {
    setSaved({ orgId, posture: undefined });
    load();
  }, [orgId, load]);

  const save = async (posture: Posture): Promise<void> => {
    const c = client();
    if (orgId === null || c === undefined) throw new Error(UNREACHABLE);
    const s = saves.current;
    s.started += 1;
    try {
      const answer = await setDefaultChannelPosture(c, orgId, posture);
      if (current.current === orgId) {
        if (answer === null) load();
        else setSaved({ orgId, posture: answer });
      }
    } catch (error) {
      load();
      throw error;
    } finally {
      s.ended += 1;
      if (s.reloadAfter && s.ended === s.started) {
        s.reloadAfter = false;
        load();
      }
    }
  };

  return { saved: saved.orgId === orgId ? saved.posture : undefined, save };
}

function NewChannelPosture({ orgId, workspace }: { orgId: string | null; workspace: string | null }) {
  const { saved, save } = useSavedPosture(orgId);
  const [choice, setChoice] = useState<{ orgId: string | null; posture: Posture } | null>(null);
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState<{ text: string; failed: boolean } | null>(null);
  const ids = useId();
  const chosen = choice !== null && choice.orgId === orgId ? choice.posture : (saved ?? null);

  useEffect(() => {
    setChoice(null);
    setSaid(null);
  }, [orgId]);

  const submit = async () => {
    if (chosen === null) return;
    setBusy(true);
    setSaid(null);
    try {
      await save(chosen);
      setChoice(null);
      setSaid({ text: "Saved.", failed: false });
    } catch (error) {
      setChoice(null);
      setSaid({ text: saveFailure(error), failed: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="settings-section" aria-labelledby={`${ids}-heading`}>
      <h3 id={`${ids}-heading`}>Who can open a new channel</h3>
      {saved === undefined ? (
        <p className="muted">…</p>
      ) : saved === null ? (
        <p className="muted">Not available right now</p>
      ) : (
        <>
          <div role="radiogroup" aria-labelledby={`${ids}-heading`} aria-describedby={`${ids}-note`}>
            {POSTURE_CHOICES.map(({ value, label }) => (
              <label key={value} className="settings-choice">
                <input
                  type="radio"
                  name={`${ids}-posture`}
                  value={value}
                  checked={chosen === value}
                  disabled={busy}
                  aria-describedby={`${ids}-${value}`}
                  onChange={() => {
                    setChoice({ orgId, posture: value });
                    setSaid(null);
                  }}
                />
                <span>
                  <strong>{label}</strong>
                  <span id={`${ids}-${value}`} className="muted hint">
                    {" "}
                    {postureExplanation(value, workspace)}
                  </span>
                </span>
              </label>
            ))}
          </div>
          <p id={`${ids}-note`} className="muted hint">
            {POSTURE_DEFAULT_NOTE}
          </p>
          <div className="settings-actions">
            <button type="button" disabled={busy || chosen === saved} onClick={() => void submit()}>
              Save default
            </button>
          </div>
        </>
      )}
      {said?.failed ? <ErrorLine text={said.text} /> : null}
      <p className="muted" role="status">
        {said !== null && !said.failed ? said.text : ""}
      </p>
    </section>
  );
}

/** The Channel defaults page of the current server workspace. */
export function WorkspaceChannelDefaults() {
  const org = useApp((s) => s.organizations.find((o) => o.id === s.session?.activeOrganizationId) ?? null);
  const serverUrl = useApp((s) => s.serverUrl);
  const orgId = org?.id ?? null;
  const adminPage = orgId === null ? null : `${normaliseServerUrl(serverUrl)}/admin/${encodeURIComponent(orgId)}`;
  return (
    <div className="settings-sections">
      <NewChannelPosture orgId={orgId} workspace={org?.name ?? null} />
      <section className="settings-section" aria-labelledby="each-channel-heading">
        <h3 id="each-channel-heading">Each channel</h3>
        <p>Who can open each channel is set in the channel&apos;s own settings, or on the website.</p>
        {adminPage !== null ? (
          <div className="settings-actions">
            <button
              type="button"
              onClick={() =>
                void openUrl(adminPage).catch((error) => console.warn("[settings] the admin page did not open", error))
              }
            >
              Manage channel access
            </button>
          </div>
        ) : null}
      </section>
    </div>
  );
}
