import { useEffect, useState } from "react";
import { notify } from "../../bridge/notices";
import { broughtInState, vaultBinRefusal } from "../../native/commands";
import { boundFolders } from "../../store/boundFolders";
import { serverMap } from "../../store/folderRecords";
import { ConsequenceConfirm } from "../dialogs/ConsequenceConfirm";
import { deleteChannelWords } from "../dialogs/consequenceWords";
import { useApp, useAppStore } from "../common/storeContext";
import { binBox, deleteToast, type FolderStanding } from "./channelGeneral";
import { messageOf, type ChannelFacts } from "./channelSettings";
import { ErrorLine } from "./widgets";

/** This computer's copy of channel `id`: its recorded folder, unless the channel was removed from here. */
function copyHere(server: string, id: string): string | null {
  const path = boundFolders(server)[id];
  if (path === undefined || serverMap("context.removedHere", server)[id] !== undefined) return null;
  return path;
}

/** The standing of the copy here and whether it may go to the Bin, read when the confirmation opens. */
function useCopyStanding(server: string, id: string, path: string | null) {
  const [standing, setStanding] = useState<FolderStanding>("checking");
  const [refusal, setRefusal] = useState<string | null>(null);
  useEffect(() => {
    if (path === null) return;
    let live = true;
    const brought = serverMap("context.broughtIn", server)[id] !== undefined;
    const standingRead = brought
      ? Promise.resolve<FolderStanding>("own")
      : broughtInState(path).then(
          (answer) => (answer === "own" || answer === "free" ? answer : "unknown") as FolderStanding,
          () => "unknown" as FolderStanding,
        );
    const others = Object.values(boundFolders(server)).filter((p) => p !== path);
    void standingRead.then((s) => live && setStanding(s));
    vaultBinRefusal(path, others)
      .then((reason) => live && setRefusal(typeof reason === "string" && reason !== "" ? reason : null))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [server, id, path]);
  return { standing, refusal };
}

function DeleteConfirm(props: { facts: ChannelFacts; id: string; onDone(): void; onCancel(): void }) {
  const store = useAppStore();
  const server = useApp((s) => s.serverUrl);
  const { name, listed } = props.facts;
  const workspace = props.facts.workspaceName ?? "this workspace";
  const path = copyHere(server, props.id);
  const { standing, refusal } = useCopyStanding(server, props.id, path);
  const box = binBox(standing, refusal);
  const [ticked, setTicked] = useState<boolean | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const bin = box.enabled && (ticked ?? box.ticked);
  const words = deleteChannelWords(name, workspace, path === null ? "none" : bin ? "bin" : "kept");
  const run = async () => {
    if (running) return;
    setRunning(true);
    setError(null);
    try {
      const answer = await store.getState().deleteVaultForEveryone(props.id, { binOwnCopy: path !== null && bin });
      const toast = deleteToast(name, answer);
      notify(toast.text, toast.tone);
      props.onDone();
    } catch (e) {
      setRunning(false);
      setError(messageOf(e));
      notify(`Couldn't delete ${name}: ${messageOf(e)}`, "error");
    }
  };
  return (
    <ConsequenceConfirm
      words={{ ...words, typed: listed?.empty === true ? null : words.typed }}
      onConfirm={() => void run()}
      onCancel={props.onCancel}
      confirmDisabled={running || (path !== null && standing === "checking")}
    >
      {path !== null ? (
        <div className="bin-choice">
          <label className="settings-check">
            <input
              type="checkbox"
              checked={bin}
              disabled={!box.enabled}
              onChange={(e) => setTicked(e.target.checked)}
            />{" "}
            Also move this computer’s copy to the Bin
          </label>
          <p className="settings-hint">{path}</p>
          {box.note !== null ? <p className="settings-hint">{box.note}</p> : null}
        </div>
      ) : null}
      <ErrorLine text={error} />
    </ConsequenceConfirm>
  );
}

/** The Delete section: deletes the channel for everyone in its workspace, after the consequence confirmation. */
export function DeleteChannel(props: { facts: ChannelFacts; onClose(): void }) {
  const [asking, setAsking] = useState(false);
  const { listed, name } = props.facts;
  if (listed === null || listed.canDelete !== true) return null;
  const workspace = props.facts.workspaceName ?? "this workspace";
  return (
    <section className="settings-section" aria-labelledby="delete-channel-heading">
      <h3 id="delete-channel-heading">Delete {name}</h3>
      <p>
        Deleting {name} deletes it for everyone in {workspace}, with every note, folder and picture in it.
      </p>
      <button type="button" className="tone-danger" onClick={() => setAsking(true)}>
        Delete channel…
      </button>
      {asking ? (
        <DeleteConfirm facts={props.facts} id={listed.id} onDone={props.onClose} onCancel={() => setAsking(false)} />
      ) : null}
    </section>
  );
}
