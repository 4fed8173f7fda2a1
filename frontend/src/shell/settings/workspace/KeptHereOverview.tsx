/**
 * The Overview of a workspace kept on this computer: where it lives, and turning on its sync,
 * which runs here inline and says how each of its channels came in.
 */
import { useId, useState } from "react";
import { useApp, useAppStore } from "../../common/storeContext";
import { messageOf } from "../channelSettings";
import type { SettingsPageContext } from "../pageContext";
import type { KeptWorkspace } from "../settingsPickers";
import { keptChanged } from "../../common/keptChanges";

/** The inline sync of the kept-here workspace at `path`: its progress and outcome, and trying again. */
function InlineSync(props: { workspace: KeptWorkspace; thrown: string | null; start(): void }) {
  const { workspace, thrown } = props;
  const run = useApp((s) => s.localWorkspaceSyncs[workspace.path] ?? null);
  const again = (
    <button type="button" onClick={props.start}>
      Try again
    </button>
  );
  if (thrown !== null)
    return (
      <div role="status">
        <p className="settings-error">{thrown}</p>
        {again}
      </div>
    );
  if (run === null || run.step === "running")
    return (
      <p role="status">
        <span className="spinner spinner-sm" aria-hidden="true" /> Turning on sync…
      </p>
    );
  switch (run.step) {
    case "sign-in":
      return <p role="status">Sign in with Google or Microsoft to sync {workspace.name}.</p>;
    case "failed":
      return (
        <div role="status">
          <p className="settings-error">{run.message}</p>
          {again}
        </div>
      );
    case "partly":
      return (
        <div role="status">
          <ul>
            {run.rows
              .filter((r) => r.state !== "done")
              .map((r) => (
                <li key={r.from}>
                  {r.name} did not come in{r.note ? `: ${r.note}` : ""}.
                </li>
              ))}
          </ul>
          {again}
        </div>
      );
    default:
      return <p role="status">{workspace.name} syncs now. Open it from your channels.</p>;
  }
}

export function KeptHereOverview({ workspace, ctx }: { workspace: KeptWorkspace; ctx: SettingsPageContext }) {
  const store = useAppStore();
  const [syncing, setSyncing] = useState(false);
  const [thrown, setThrown] = useState<string | null>(null);
  const ids = useId();
  const start = () => {
    setSyncing(true);
    setThrown(null);
    store
      .getState()
      .syncLocalWorkspace(workspace.path)
      .then(keptChanged)
      .catch((e: unknown) => setThrown(messageOf(e)));
  };
  return (
    <div className="settings-sections">
      <section className="settings-section" aria-labelledby={`${ids}-where`}>
        <h3 id={`${ids}-where`}>Where it lives</h3>
        <p>Kept on this computer. No account, no server, no sync.</p>
        <p>Folder on this computer: {workspace.path}.</p>
        <div className="settings-actions">
          <button type="button" onClick={() => ctx.open("computer", "vaults")}>
            See it under This computer
          </button>
          {syncing ? null : (
            <button type="button" onClick={start}>
              Turn on sync…
            </button>
          )}
        </div>
        {syncing ? <InlineSync workspace={workspace} thrown={thrown} start={start} /> : null}
      </section>
    </div>
  );
}
