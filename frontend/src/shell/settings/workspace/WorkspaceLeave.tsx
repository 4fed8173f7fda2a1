/**
 * Leaving the workspace (the shell's leave confirmation), or, for its only owner, the way to make
 * another owner first; owners may also delete it for everyone after the consequence confirmation.
 */
import { useId, useState } from "react";
import { notify } from "../../../bridge/notices";
import { ConsequenceConfirm } from "../../dialogs/ConsequenceConfirm";
import { deleteWorkspaceWords } from "../../dialogs/consequenceWords";
import { askToLeave, onlyOwner } from "../../dialogs/LeaveWorkspaceSlot";
import { useAppStore } from "../../common/storeContext";
import { messageOf } from "../channelSettings";
import { ErrorLine } from "../widgets";
import type { CurrentWorkspace } from "./useWorkspace";
import { WebsiteButton } from "./WebsiteButton";
import { adminPageOf } from "./workspaceWords";

function DeleteWorkspace({ ws, onClose }: { ws: CurrentWorkspace; onClose(): void }) {
  const store = useAppStore();
  const [asking, setAsking] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const name = ws.org.name;
  const ids = useId();
  const run = async () => {
    if (running) return;
    setRunning(true);
    setError(null);
    try {
      await store.getState().deleteRemoteVault(ws.org.id);
      notify(`${name} deleted.`, "neutral");
      onClose();
    } catch (e) {
      setRunning(false);
      setError(messageOf(e));
      notify(`Couldn't delete it: ${messageOf(e)}`, "error");
    }
  };
  return (
    <section className="settings-section" aria-labelledby={`${ids}-delete`}>
      <h3 id={`${ids}-delete`}>Delete {name}</h3>
      <p>Owners only. Gone for everyone, with every channel in it.</p>
      <button type="button" className="tone-danger" onClick={() => setAsking(true)}>
        Delete workspace…
      </button>
      {asking ? (
        <ConsequenceConfirm
          words={deleteWorkspaceWords(name)}
          onConfirm={() => void run()}
          onCancel={() => setAsking(false)}
          confirmDisabled={running}
        >
          <ErrorLine text={error} />
        </ConsequenceConfirm>
      ) : null}
    </section>
  );
}

export function WorkspaceLeave({ ws, onClose }: { ws: CurrentWorkspace; onClose(): void }) {
  const name = ws.org.name;
  const ids = useId();
  const sole = onlyOwner(ws.role, ws.org.id, ws.me.id, ws.members);
  return (
    <div className="settings-sections">
      {sole ? (
        <section className="settings-section" aria-labelledby={`${ids}-leave`}>
          <h3 id={`${ids}-leave`}>You can&apos;t leave {name} yet</h3>
          <p>You are its only owner. Make someone else an owner first, then you can leave. Or delete the workspace.</p>
          <WebsiteButton url={adminPageOf(ws.serverUrl, ws.org.id)} hint="Opens the website">
            Make someone an owner
          </WebsiteButton>
        </section>
      ) : (
        <section className="settings-section" aria-labelledby={`${ids}-leave`}>
          <h3 id={`${ids}-leave`}>Leave {name}</h3>
          <p>You stop being a member. Your folders stay. An owner can invite you back.</p>
          <button
            type="button"
            onClick={() => {
              // The leave confirmation belongs to the shell, under the window.
              onClose();
              askToLeave(ws.org.id);
            }}
          >
            Leave {name}…
          </button>
        </section>
      )}
      {ws.role === "owner" ? <DeleteWorkspace ws={ws} onClose={onClose} /> : null}
    </div>
  );
}
