import { useChannelFacts } from "./useChannelFacts";
import { useState } from "react";
import { notify } from "../../bridge/notices";
import { useAppStore } from "../common/storeContext";
import { storeAction } from "./channelActions";
import { CHANNEL_NAME_MAX, channelNameProblem, messageOf, renameToast } from "./channelSettings";
import { ErrorLine } from "./widgets";
import { KeptHereGeneral } from "./KeptHereGeneral";
import { ChannelIcon } from "./ChannelIcon";
import { DeleteChannel } from "./DeleteChannel";
import { FormerNames } from "./FormerNames";
import { FreezeRootRow } from "./FreezeRootRow";
import { ItemColours } from "./ItemColours";
import { PictureCheckRow } from "./PictureCheckRow";

/** The General page: the channel's name while it syncs, or turning sync on while it is kept here. */
export function ChannelGeneral(props: { onSignIn(): void; onClose(): void }) {
  const facts = useChannelFacts();
  return facts.synced ? <SyncedGeneral onClose={props.onClose} /> : <KeptHereGeneral onSignIn={props.onSignIn} />;
}

function SyncedGeneral(props: { onClose(): void }) {
  const store = useAppStore();
  const facts = useChannelFacts();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState("");
  const [forget, setForget] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const save = async () => {
    const problem = channelNameProblem(draft);
    if (problem !== null) return setError(problem);
    const name = draft.trim();
    setSaving(true);
    setError(null);
    try {
      const answer = await storeAction(store.getState(), "renameVault")(name, forget ? { forget: true } : undefined);
      const toast = renameToast(name, answer);
      notify(toast.text, toast.neutral ? "neutral" : "success");
      setEditing(false);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="settings-sections">
      <ChannelIcon facts={facts} />
      <p>
        This channel syncs to your team. Its notes stay as plain files on disk and live-sync to everyone with access.
      </p>
      <section className="settings-section" aria-labelledby="channel-name-heading">
        <h3 id="channel-name-heading">Name</h3>
        {editing ? (
          <div className="rename-form">
            <div className="settings-actions">
              <input
                type="text"
                aria-label="Channel name"
                maxLength={CHANNEL_NAME_MAX + 1}
                value={draft}
                autoFocus
                onChange={(e) => setDraft(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void save();
                  if (e.key === "Escape" && !saving) {
                    e.stopPropagation();
                    setEditing(false);
                  }
                }}
              />
              <button type="button" disabled={saving} onClick={() => void save()}>
                {saving ? "…" : "Save"}
              </button>
              <button type="button" disabled={saving} onClick={() => setEditing(false)}>
                Cancel
              </button>
            </div>
            <p className="settings-hint">
              Everyone who reaches this channel sees the new name. Its folder on this computer keeps its name until you
              choose to rename it. Links that use the old name keep working, unless you forget it.
            </p>
            <label className="settings-check">
              <input type="checkbox" checked={forget} onChange={(e) => setForget(e.target.checked)} /> Forget the old
              name, for a name that identifies someone. Links that use it stop working.
            </label>
          </div>
        ) : (
          <div className="settings-actions">
            <strong>{facts.name}</strong>
            {facts.listed?.canManage === true ? (
              <button
                type="button"
                onClick={() => {
                  setDraft(facts.name);
                  setForget(false);
                  setError(null);
                  setEditing(true);
                }}
              >
                Rename
              </button>
            ) : null}
          </div>
        )}
        <ErrorLine text={error} />
      </section>
      {facts.ownerOrAdmin ? <FormerNames /> : null}
      <ItemColours name={facts.name} synced />
      <DeleteChannel facts={facts} onClose={props.onClose} />
      <FreezeRootRow manager={facts.manager} />
      {facts.manager && facts.listed !== null ? <PictureCheckRow vaultId={facts.listed.id} /> : null}
    </div>
  );
}
