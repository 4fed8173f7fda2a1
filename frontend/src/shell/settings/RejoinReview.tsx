import { useEffect, useState } from "react";
import { notify } from "../../bridge/notices";
import { useAppStore } from "../common/storeContext";
import { storeAction, type RejoinPreview } from "./channelActions";
import { messageOf } from "./channelSettings";
import { ConfirmDialog, ErrorLine } from "./widgets";

const things = (n: number) => (n === 1 ? "1 note or picture" : `${n} notes or pictures`);

/** The paths a refusal says appeared in the folder since the review was made, or null. */
function addedSince(error: unknown): string[] | null {
  const added = (error as { added?: unknown } | null)?.added;
  return Array.isArray(added) && added.every((p) => typeof p === "string") ? added : null;
}

/**
 * The rejoin review: compares the folder with its channel and lists what rejoining would add, change
 * and delete; the person ticks what may be deleted before sync is turned back on.
 */
export function RejoinReview(props: { channel: string; workspace: string; lostAccess: boolean; onClose(): void }) {
  const store = useAppStore();
  const [preview, setPreview] = useState<RejoinPreview | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    setPreview(null);
    setFailure(null);
    storeAction(store.getState(), "previewRejoinForCurrentVault")()
      .then((answer) => live && setPreview(answer))
      .catch((e: unknown) => live && setFailure(messageOf(e)));
    return () => {
      live = false;
    };
  }, [store, round]);

  const confirm = async () => {
    if (preview === null) return;
    try {
      await storeAction(store.getState(), "turnOnSyncForCurrentVault")(null, {
        offered: "rejoin",
        deletes: [...ticked],
        reviewed: preview.add,
      });
      props.onClose();
    } catch (e) {
      const added = addedSince(e);
      if (added !== null) {
        setError(
          `Something new is in this folder since you opened this review: ${added.join(", ")}. Nothing was sent. Check what rejoining would do again.`,
        );
        setTicked(new Set());
        setRound((r) => r + 1);
        return;
      }
      setError(messageOf(e));
      notify(`Couldn't rejoin: ${messageOf(e)}`, "error");
    }
  };

  const { channel, workspace } = props;
  const toggle = (path: string) =>
    setTicked((now) => {
      const next = new Set(now);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  return (
    <ConfirmDialog
      tone="accent"
      title={`Rejoin ${channel} in ${workspace}?`}
      confirmLabel={`Rejoin ${channel}`}
      disabled={preview === null}
      onCancel={props.onClose}
      onConfirm={confirm}
    >
      <p>
        {props.lostAccess
          ? `You lost access to ${channel} for a while, and this computer kept its copy. Check what rejoining would do to ${workspace}'s copy.`
          : `This folder was not disconnected from ${channel} on this computer, so check what rejoining would do to ${workspace}'s copy.`}
      </p>
      {failure !== null ? (
        <p role="alert">{`Couldn't compare this folder with ${channel}: ${failure}`}</p>
      ) : preview === null ? (
        <p role="status">{`Comparing this folder with ${channel}…`}</p>
      ) : (
        <>
          {preview.add.length === 0 ? (
            <p>Nothing would be added to the channel.</p>
          ) : (
            <>
              <p>
                {preview.add.length === 1 ? "This" : `These ${preview.add.length}`} would be added to the channel, for
                everyone who reaches it. Move any note or picture you want to keep to yourself out of this folder before
                you rejoin:
              </p>
              <ul className="path-list">
                {preview.add.map((p) => (
                  <li key={p}>{p}</li>
                ))}
              </ul>
            </>
          )}
          <p>
            {preview.change.length === 0
              ? "Nothing in the channel would be changed."
              : `${things(preview.change.length)} would be changed in the channel, notes merged with what is there.`}
          </p>
          {preview.remove.length === 0 ? (
            <p>Nothing would be deleted.</p>
          ) : (
            <>
              <p>
                {preview.remove.length === 1
                  ? `${things(1)} in the channel is missing from this folder. It stays in the channel unless you tick it to be deleted:`
                  : `${things(preview.remove.length)} in the channel are missing from this folder. They stay in the channel unless you tick them to be deleted:`}
              </p>
              <ul className="path-list">
                {preview.remove.map((p) => (
                  <li key={p}>
                    <label>
                      <input type="checkbox" checked={ticked.has(p)} onChange={() => toggle(p)} /> {p}
                    </label>
                  </li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
      <ErrorLine text={error} />
    </ConfirmDialog>
  );
}
