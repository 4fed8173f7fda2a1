import { useEffect, useRef, useState } from "react";
import { keptChanged, lastKeptHere, readKeptHere, useKeptVersion } from "../common/keptChanges";
import { notify } from "../../bridge/notices";
import { addLocalChannel, homeDir } from "../../native/commands";
import type { LocalWorkspaceSync } from "../../store/bringInState";
import { useAppStore } from "../common/storeContext";
import { capitalised, failureText } from "./startTexts";
import { ParentFolderLine } from "./ParentFolderLine";
import { AlertLine } from "../dialogs/AlertLine";

/** A workspace kept on this computer, as `list_local_workspaces` answers it. */
export interface LocalWorkspace {
  name: string;
  path: string;
  channels: { name: string; path: string }[];
  syncingTo?: unknown;
}

interface Props {
  /** Read again whenever this changes. */
  reload: unknown;
  /** Puts a text on the picker's error line. */
  onError(text: string | null): void;
}

/** "Kept on this computer": the local workspaces with their channels, and making a new one. */
export function LocalWorkspaces({ reload, onError }: Props) {
  const store = useAppStore();
  // From the last answer on (the start screen is drawn once one came): cards arriving a moment after
  // the screen showed moved the sign-in card below them down under a click.
  const [list, setList] = useState(() => lastKeptHere() as unknown as LocalWorkspace[] | null);
  const again = useKeptVersion();
  const [making, setMaking] = useState(false);
  const [synced, setSynced] = useState<string | null>(null);
  // A form cancelled gives the keys back to the button that opened it, which comes back in its place.
  const [backToButton, setBackToButton] = useState(false);
  const useHere = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!backToButton || making) return;
    setBackToButton(false);
    useHere.current?.focus();
  }, [backToButton, making]);

  useEffect(() => {
    let live = true;
    void readKeptHere()
      .then((answer) => live && setList(answer as unknown as LocalWorkspace[]))
      .catch((error) => console.warn("[start] the local workspaces could not be read", error));
    return () => {
      live = false;
    };
  }, [reload, again]);

  const open = async (path: string) => {
    onError(null);
    try {
      await store.getState().openLocalVault(path);
    } catch (error) {
      onError(capitalised(failureText(error)));
    }
  };

  return (
    <section className="local-workspaces" aria-labelledby="local-workspaces-title">
      <h2 id="local-workspaces-title">Kept on this computer</h2>
      {synced !== null ? <p role="status">{synced}</p> : null}
      {/* The line keeps its room, unseen, while the list is read: come in later, it moved the sign-in
          card below it down by a line, and a click on its button just then landed above it. */}
      {list === null || list.length === 0 ? (
        <p className="muted" style={list === null ? { visibility: "hidden" } : undefined}>
          No account needed. Your workspaces stay in folders on this computer.
        </p>
      ) : null}
      {(list ?? []).map((workspace) => (
        <LocalWorkspaceCard
          key={workspace.path}
          workspace={workspace}
          onOpen={open}
          onAdded={async (path) => {
            keptChanged();
            await open(path);
          }}
          onSynced={() => {
            // The card leaves the list once its workspace syncs; the line stays above the list.
            setSynced(syncedText(workspace.name));
            keptChanged();
          }}
          onError={onError}
        />
      ))}
      {making ? (
        <MakeWorkspaceForm
          onCancel={() => {
            setMaking(false);
            setBackToButton(true);
          }}
          onMade={(notOpened) => {
            setMaking(false);
            keptChanged();
            if (notOpened !== null) onError(notOpened);
          }}
        />
      ) : (
        <button ref={useHere} type="button" onClick={() => setMaking(true)}>
          Use on this computer
        </button>
      )}
    </section>
  );
}

function LocalWorkspaceCard({
  workspace,
  onOpen,
  onAdded,
  onSynced,
  onError,
}: {
  workspace: LocalWorkspace;
  onOpen(path: string): Promise<void>;
  onAdded(path: string): Promise<void>;
  onSynced(): void;
  onError(text: string | null): void;
}) {
  const [adding, setAdding] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [name, setName] = useState("");
  return (
    <div className="local-workspace" role="group" aria-label={workspace.name}>
      <div className="local-workspace-head">
        <strong>{workspace.name}</strong> <span className="muted">On this computer only</span>
      </div>
      <div className="local-channels">
        {workspace.channels.map((c) => (
          <button key={c.path} type="button" onClick={() => void onOpen(c.path)}>
            {c.name}
          </button>
        ))}
      </div>
      <div className="local-workspace-actions">
        {adding ? (
          <form
            className="inline-form"
            onSubmit={async (event) => {
              event.preventDefault();
              try {
                const made = (await addLocalChannel(workspace.path, name.trim())) as unknown as { path: string };
                setAdding(false);
                setName("");
                await onAdded(made.path);
              } catch (error) {
                onError(capitalised(failureText(error)));
              }
            }}
          >
            <label>
              Channel name
              <input autoFocus value={name} onChange={(e) => setName(e.target.value)} />
            </label>
            <button type="button" onClick={() => setAdding(false)}>
              Cancel
            </button>
            <button type="submit" className="primary" disabled={name.trim() === ""}>
              Add channel
            </button>
          </form>
        ) : (
          <button type="button" className="link" onClick={() => setAdding(true)}>
            Add a channel
          </button>
        )}
        {syncing ? (
          <InlineSync name={workspace.name} path={workspace.path} onDone={onSynced} />
        ) : (
          <button type="button" onClick={() => setSyncing(true)}>
            Turn on sync
          </button>
        )}
      </div>
    </div>
  );
}

const syncedText = (workspace: string) => `${workspace} syncs now. Open it from your channels.`;

/** The sentence for each channel a partial sync left out. */
const notInLines = (answer: LocalWorkspaceSync) =>
  answer.rows
    .filter((r) => r.state !== "done")
    .map((r) => `${r.name} did not come in${r.why ? `: ${r.why.replace(/\.$/, "")}` : ""}.`);

/** Syncing one local workspace from its card: the run, then its answer with "Try again" where it failed. */
function InlineSync({ name, path, onDone }: { name: string; path: string; onDone(): void }) {
  const store = useAppStore();
  const [run, setRun] = useState(0);
  const [answer, setAnswer] = useState<LocalWorkspaceSync | { step: "thrown"; message: string } | null>(null);
  useEffect(() => {
    let live = true;
    setAnswer(null);
    void store
      .getState()
      .syncLocalWorkspace(path)
      .then(
        (a) => {
          // Bringing the channels in may open one of them, which takes the start screen away:
          // the answer then comes as a notice.
          if (!live) return a.step === "done" ? notify(syncedText(name), "success") : undefined;
          setAnswer(a);
          if (a.step === "done") onDone();
        },
        (error) => {
          if (live) setAnswer({ step: "thrown", message: capitalised(failureText(error)) });
          else notify(capitalised(failureText(error)), "error");
        },
      );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, path, run]);

  const again = (
    <button type="button" onClick={() => setRun((n) => n + 1)}>
      Try again
    </button>
  );
  if (answer === null || answer.step === "running")
    return (
      <p className="waiting" role="status">
        <span className="spinner" aria-hidden="true" /> Turning on sync…
      </p>
    );
  if (answer.step === "sign-in") return <p role="status">Sign in with Google or Microsoft to sync {name}.</p>;
  if (answer.step === "done") return <p role="status">{syncedText(name)}</p>;
  const lines =
    answer.step === "thrown" || answer.step === "failed"
      ? [answer.message ?? `${name} did not sync.`]
      : notInLines(answer as LocalWorkspaceSync);
  return (
    <div role="alert">
      {lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      {again}
    </div>
  );
}

/** The make form: the workspace's name, its first channel and the folder it goes in. */
function MakeWorkspaceForm({ onCancel, onMade }: { onCancel(): void; onMade(notOpened: string | null): void }) {
  const store = useAppStore();
  const [name, setName] = useState("");
  const [channel, setChannel] = useState("Notes");
  const [folder, setFolder] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    nameField.current?.focus();
    void homeDir()
      .then((home) => setFolder((current) => current ?? home))
      .catch(() => {});
  }, []);

  const ready = name.trim() !== "" && channel.trim() !== "" && folder !== null && !busy;
  return (
    <form
      className="make-workspace"
      aria-label="Make a workspace on this computer"
      onSubmit={async (event) => {
        event.preventDefault();
        if (!ready) return;
        setBusy(true);
        setError(null);
        try {
          const made = await store.getState().makeLocalWorkspace(folder, name.trim(), channel.trim());
          onMade(
            made.notOpened === undefined
              ? null
              : `${made.name} was made, but its first channel did not open: ${made.notOpened}.`,
          );
        } catch (failure) {
          setError(capitalised(failureText(failure)));
          setBusy(false);
        }
      }}
    >
      <label>
        Workspace name
        <input ref={nameField} value={name} maxLength={120} onChange={(e) => setName(e.target.value)} />
      </label>
      <label>
        First channel
        <input value={channel} maxLength={120} onChange={(e) => setChannel(e.target.value)} />
      </label>
      <fieldset>
        <legend>Start with</legend>
        <label>
          <input type="radio" name="start-with" defaultChecked /> Starter notes
        </label>
      </fieldset>
      <ParentFolderLine folder={folder} unset="your home folder" label="Choose another folder" onChosen={setFolder} />
      <AlertLine text={error} />
      <div className="actions">
        <button type="button" onClick={onCancel} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="primary" disabled={!ready}>
          {busy ? (
            <>
              <span className="spinner" aria-hidden="true" /> Making…
            </>
          ) : (
            "Make workspace"
          )}
        </button>
      </div>
    </form>
  );
}
