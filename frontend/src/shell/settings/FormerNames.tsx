import { useState } from "react";
import { notify } from "../../bridge/notices";
import { useAppStore } from "../common/storeContext";
import { messageOf } from "./channelSettings";

/** The Former names section: forget one old name, or every one, so links written with it stop working. */
export function FormerNames() {
  const store = useAppStore();
  const [name, setName] = useState("");
  const [askAll, setAskAll] = useState(false);
  const [busy, setBusy] = useState(false);
  const purge = async (which?: string) => {
    setBusy(true);
    try {
      await store.getState().purgeFormerNames(which);
      if (which === undefined) {
        notify("Every former name of this channel is gone. Links that used them no longer work.", "success");
        setAskAll(false);
      } else {
        notify(
          `Any former name exactly matching ${which} is gone, as a channel, folder or file name. A longer name containing it is kept.`,
          "success",
        );
        setName("");
      }
    } catch (e) {
      notify(messageOf(e), "error");
    } finally {
      setBusy(false);
    }
  };
  const trimmed = name.trim();
  return (
    <section className="settings-section" aria-labelledby="former-names-heading">
      <h3 id="former-names-heading">Former names</h3>
      <div className="settings-actions">
        <input
          type="text"
          aria-label="Former name"
          placeholder="A name to forget"
          maxLength={500}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <button type="button" disabled={trimmed === "" || busy} onClick={() => void purge(trimmed)}>
          Forget it
        </button>
      </div>
      <p className="settings-hint">
        Links that use an old name of this channel, or of a folder or note in it, keep working. Forget a name that
        identifies someone, and links that use it stop working.
      </p>
      {askAll ? (
        <div className="settings-actions" role="group" aria-label="Forget every former name">
          <span>Remove every former name? Every link written with an old name stops working.</span>
          <button type="button" disabled={busy} onClick={() => void purge()}>
            Remove them all
          </button>
          <button type="button" disabled={busy} onClick={() => setAskAll(false)}>
            Cancel
          </button>
        </div>
      ) : (
        <button type="button" className="link-button" onClick={() => setAskAll(true)}>
          Forget every former name
        </button>
      )}
    </section>
  );
}
