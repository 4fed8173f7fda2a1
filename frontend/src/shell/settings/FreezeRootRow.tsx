import { useState } from "react";
import { useApp, useAppStore } from "../common/storeContext";
import { messageOf } from "./channelSettings";
import { ErrorLine, Switch } from "./widgets";

/** The Layout row: locks the channel's top level for everyone; only a manager may change it. */
export function FreezeRootRow({ manager }: { manager: boolean }) {
  const store = useAppStore();
  const frozen = useApp((s) => s.rootFrozen);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const change = async (on: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await store.getState().setRootFrozen(on);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="settings-section" aria-labelledby="layout-heading">
      <h3 id="layout-heading">Layout</h3>
      <Switch
        label="Lock the top level"
        checked={frozen}
        busy={busy}
        disabled={!manager}
        title={manager ? undefined : "Only an owner or admin can change this"}
        onChange={(on) => void change(on)}
      />
      <p className="settings-hint">
        New notes and folders must go inside an existing folder. Applies to everyone, including you; only an owner or
        admin can turn it off. Nothing already at the top level is moved, renamed, or hidden.
      </p>
      {!manager ? (
        <p>
          {frozen
            ? "This channel's top level is locked. Ask an owner or admin to unlock it."
            : "Only an owner or admin can lock this channel's top level."}
        </p>
      ) : null}
      <ErrorLine text={error} />
    </section>
  );
}
