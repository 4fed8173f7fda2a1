/**
 * The share dialog of one folder or note: choose a member and view or edit, "Share" makes the
 * share, and "People with access" lists the item's shares, each revocable. Loaded on demand by the
 * file tree; the shares come from the server through the store.
 */
import { useCallback, useEffect, useId, useState } from "react";
import { ApiError } from "../../server/serverClient";
import type { ItemShare } from "../../store/locks";
import { ModalFrame } from "../start/ModalFrame";
import { useApp, useAppStore } from "../common/storeContext";
import { effectNotice, peopleOf, shareChoices } from "./shareDialog";
import "./share.css";

export interface ShareTarget {
  title: string;
  resourceType: "folder" | "file";
  resourceId: string;
}

const PERMISSIONS: Record<string, string> = { view: "Can view", edit: "Can edit" };
/** How the list names a share's permission, locks and blocks among them. */
const SHOWN: Record<string, string> = { ...PERMISSIONS, locked: "Held at read-only", denied: "Blocked" };

const failure = (error: unknown, fallback: string) =>
  error instanceof ApiError && error.message.trim() !== "" ? error.message : fallback;

export default function ShareDialog({ target, onClose }: { target: ShareTarget; onClose(): void }) {
  const store = useAppStore();
  const titleId = useId();
  const members = useApp((s) => s.members);
  const me = useApp((s) => s.session?.user?.id ?? null);
  const choices = shareChoices(members, me);
  const names = new Map(peopleOf(members).map((p) => [p.userId, p.name]));
  const [person, setPerson] = useState<string | null>(null);
  const [permission, setPermission] = useState("view");
  const [shares, setShares] = useState<ItemShare[] | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const chosen = person ?? choices[0]?.userId ?? null;

  const reload = useCallback(async () => {
    try {
      setShares(await store.getState().itemShares(target.resourceType, target.resourceId));
    } catch (error) {
      console.warn("[share] shares read failed", error);
      setShares([]);
      setNotice(failure(error, "Couldn't load who has access. Check your connection and try again."));
    }
  }, [store, target]);

  useEffect(() => {
    void store
      .getState()
      .refreshRoster()
      .catch((e) => console.warn("[share] members read failed", e));
    void reload();
  }, [store, reload]);

  const share = async () => {
    if (chosen === null || busy) return;
    setBusy(true);
    setNotice(null);
    try {
      const made = await store.getState().shareItem(target.resourceType, target.resourceId, chosen, permission);
      setNotice(effectNotice(permission, made.effectivePermission, names.get(chosen) ?? chosen));
      await reload();
    } catch (error) {
      console.warn("[share] share failed", error);
      setNotice(failure(error, "Couldn't share it. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const revoke = async (id: string) => {
    setBusy(true);
    try {
      await store.getState().revokeShare(id);
      await reload();
    } catch (error) {
      console.warn("[share] revoke failed", error);
      setNotice(failure(error, "Couldn't revoke it. Try again."));
    } finally {
      setBusy(false);
    }
  };

  const nameOf = (s: ItemShare) =>
    s.principalType === "org" ? "Everyone in the workspace" : (names.get(s.principalId ?? "") ?? s.principalId ?? "");

  return (
    <ModalFrame titleId={titleId} className="share-dialog" busy={busy} onClose={onClose}>
      <h2 id={titleId}>
        Share {target.title} ({target.resourceType})
      </h2>
      <div className="share-dialog-form">
        <label>
          Member
          <select value={chosen ?? ""} disabled={choices.length === 0} onChange={(e) => setPerson(e.target.value)}>
            {choices.length === 0 ? <option value="">No other members</option> : null}
            {choices.map((p) => (
              <option key={p.userId} value={p.userId}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Permission
          <select value={permission} onChange={(e) => setPermission(e.target.value)}>
            {Object.entries(PERMISSIONS).map(([id, label]) => (
              <option key={id} value={id}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <button type="button" disabled={chosen === null || busy} onClick={() => void share()}>
          Share
        </button>
      </div>
      {notice !== null ? (
        <p className="share-dialog-notice" role="status">
          {notice}
        </p>
      ) : null}
      <h3>People with access</h3>
      {shares === null ? (
        <p>Loading…</p>
      ) : shares.length === 0 ? (
        <p>Not shared with anyone yet.</p>
      ) : (
        <ul className="share-dialog-people">
          {shares.map((s) => (
            <li key={s.id}>
              <span className="share-dialog-avatar" aria-hidden="true">
                {(nameOf(s)[0] ?? "?").toUpperCase()}
              </span>
              <span className="share-dialog-name">{nameOf(s)}</span>
              <span className="share-dialog-permission">{SHOWN[s.permission] ?? s.permission}</span>
              <button
                type="button"
                disabled={busy}
                aria-label={`Revoke ${nameOf(s)}`}
                onClick={() => void revoke(s.id)}
              >
                Revoke
              </button>
            </li>
          ))}
        </ul>
      )}
    </ModalFrame>
  );
}
