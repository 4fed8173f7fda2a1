/**
 * The workspace's Channel defaults page, for its owners and admins: who can open a channel made
 * from now on, whether AI reaches it, and where each channel's own access is set. Each saved value
 * belongs to the workspace it was read for; switching workspace drops a pending choice and reads anew.
 */
import { useCallback, useEffect, useId, useRef, useState } from "react";
import {
  getDefaultChannelPosture,
  getOrgAiDefault,
  setDefaultChannelPosture,
  setOrgAiDefault,
  type Posture,
} from "../../server/endpoints";
import { POSTURE_CHOICES, POSTURE_DEFAULT_NOTE, postureExplanation } from "../../server/postures";
import { ApiError, normaliseServerUrl, type ServerClient } from "../../server/serverClient";
import { openUrl } from "../../native/shellHelpers";
import { useApp, useAppStore } from "../common/storeContext";
import { ErrorLine, Switch } from "./widgets";

const UNREACHABLE = "Could not reach the server to save this. Check your connection and try again.";

/** A save's failure as the person reads it: the server's own refusal, else the connection line. */
const saveFailure = (error: unknown) =>
  error instanceof ApiError && error.status > 0 && error.status < 500 ? error.message : UNREACHABLE;

/**
 * A value the workspace `orgId` keeps on the server: undefined while it loads, null when the server
 * has none to give. Loads and saves are counted: a load answer lands only when no save started
 * since it was asked (else it is asked again once every save has ended), a save's answer only while
 * the workspace is still the same, and a failed save reads the value again.
 */
function useWorkspaceValue<T>(
  orgId: string | null,
  what: string,
  read: (client: ServerClient, orgId: string) => Promise<T | null>,
  write: (client: ServerClient, orgId: string, value: T) => Promise<T | null>,
) {
  const store = useAppStore();
  const [saved, setSaved] = useState<{ orgId: string | null; value: T | null | undefined }>({
    orgId,
    value: undefined,
  });
  const current = useRef(orgId);
  const saves = useRef({ started: 0, ended: 0, reloadAfter: false });
  current.current = orgId;
  const client = () => store.parts.accounts.activeAccount()?.client;

  const load = useCallback(() => {
    const c = client();
    const asked = { orgId, saves: saves.current.started };
    if (orgId === null || c === undefined) return setSaved({ orgId, value: null });
    read(c, orgId)
      .catch((error) => {
        console.warn(`[settings] ${what} could not be read`, error);
        return null;
      })
      .then((value) => {
        if (current.current !== asked.orgId) return;
        const s = saves.current;
        if (s.started !== asked.saves) {
          // A save started since: ask again once every save has ended.
          if (s.ended === s.started) load();
          else s.reloadAfter = true;
          return;
        }
        setSaved({ orgId: asked.orgId, value });
      });
    // The client follows the account, which the store holds; orgId is what the load is for.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [orgId, store]);

  useEffect(() => {
    setSaved({ orgId, value: undefined });
    load();
  }, [orgId, load]);

  const save = async (value: T): Promise<void> => {
    const c = client();
    if (orgId === null || c === undefined) throw new Error(UNREACHABLE);
    const s = saves.current;
    s.started += 1;
    try {
      const answer = await write(c, orgId, value);
      if (current.current === orgId) {
        if (answer === null) load();
        else setSaved({ orgId, value: answer });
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

  return { saved: saved.orgId === orgId ? saved.value : undefined, save };
}

function NewChannelPosture({ orgId, workspace }: { orgId: string | null; workspace: string | null }) {
  const { saved, save } = useWorkspaceValue<Posture>(
    orgId,
    "the workspace's default for new channels",
    getDefaultChannelPosture,
    setDefaultChannelPosture,
  );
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

const saveAiDefault = async (c: ServerClient, orgId: string, on: boolean) => {
  const answer = await setOrgAiDefault(c, orgId, on);
  return typeof answer === "boolean" ? answer : null;
};

function NewChannelAi({ orgId }: { orgId: string | null }) {
  const { saved, save } = useWorkspaceValue<boolean>(
    orgId,
    "the workspace's AI default",
    getOrgAiDefault,
    saveAiDefault,
  );
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setError(null), [orgId]);
  const change = async (on: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await save(on);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="settings-section" aria-labelledby="new-channel-ai-heading">
      <h3 id="new-channel-ai-heading">AI for new channels</h3>
      {saved === undefined ? (
        <p className="muted">…</p>
      ) : saved === null ? (
        <p className="muted">Not available right now</p>
      ) : (
        <>
          <Switch checked={saved} busy={busy} label="AI can reach new channels" onChange={(on) => void change(on)} />
          <p className="muted hint">
            Applies to channels made from now on. Channels that already exist keep their own setting; each
            channel&apos;s owner or admin can change it in the channel&apos;s settings, under AI access.
          </p>
        </>
      )}
      <ErrorLine text={error} />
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
      <NewChannelAi orgId={orgId} />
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
