import { useChannelFacts } from "./useChannelFacts";
import { useEffect, useState } from "react";
import { notify } from "../../bridge/notices";
import { useApp, useAppStore } from "../common/storeContext";
import { channelIdOnScreen } from "../../store/serverScope";
import { storeAction } from "./channelActions";
import {
  checkpointLine,
  checkpointTitle,
  messageOf,
  noteCount,
  revertToast,
  revertWouldDelete,
  type Checkpoint,
} from "./channelSettings";
import { BusyButton, ConfirmDialog, ErrorLine } from "./widgets";

const REFRESH_MS = 30_000;

interface RevertAsk {
  checkpoint: Checkpoint;
  title: string;
  when: string;
  /** Set once the server asked to confirm the notes the revert moves to trash. */
  wouldDelete?: number;
  error?: string;
}

/** The History page: the channel's checkpoints, made, deleted and reverted to by owners and admins. */
export function ChannelHistory() {
  const store = useAppStore();
  const checkpoints = useApp((s) => s.checkpoints) as Checkpoint[] | null;
  const facts = useChannelFacts();
  const members = useApp((s) => s.members) as { userId?: string; name?: string }[];
  const nameOf = (id: string) => members.find((m) => m.userId === id)?.name || null;
  const [now, setNow] = useState(() => Date.now());
  const [label, setLabel] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [ask, setAsk] = useState<RevertAsk | null>(null);
  const action = <K extends Parameters<typeof storeAction>[1]>(name: K) => storeAction(store.getState(), name);

  // Read again once sync is on and the channel's server id is known: a page opened as sync is
  // turned back on mounts before either, and would stay at "Loading…".
  const syncOn = useApp((s) => s.syncEnabled);
  const channelId = useApp(channelIdOnScreen);
  useEffect(() => {
    action("refreshCheckpoints")().catch((e: unknown) => setError(messageOf(e)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [syncOn, channelId]);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  const fail = (e: unknown) => setError(messageOf(e));
  const create = async () => {
    setError(null);
    await action("createCheckpoint")(label);
    setLabel("");
  };
  const revert = async (current: RevertAsk) => {
    // The REST call confirms the deletes with a flag; the count the person saw is the server's own.
    const options = current.wouldDelete !== undefined ? { confirmDeletes: true } : undefined;
    try {
      const answer = await action("revertVaultToCheckpoint")(current.checkpoint.id, options);
      setAsk(null);
      notify(revertToast(answer), "success");
    } catch (e) {
      const count = current.wouldDelete === undefined ? revertWouldDelete(e) : null;
      if (count !== null) setAsk({ ...current, wouldDelete: count });
      else if (current.wouldDelete !== undefined) setAsk({ ...current, error: `Couldn't revert: ${messageOf(e)}` });
      else {
        setAsk(null);
        setError(messageOf(e));
      }
    }
  };

  const list = checkpoints ?? null;
  return (
    <div className="settings-sections">
      <p>
        A checkpoint captures every note in this channel, content and folder structure. One is taken automatically each
        day the channel changes; the channel keeps its 5 most recent. Reverting rolls every member&apos;s channel back
        and broadcasts live.
      </p>
      {facts.ownerOrAdmin ? (
        <section className="settings-section" aria-labelledby="create-checkpoint-heading">
          <h3 id="create-checkpoint-heading">Create checkpoint</h3>
          <div className="settings-actions">
            <input
              type="text"
              aria-label="Checkpoint label"
              placeholder="Label (optional), such as Before the big reorg"
              value={label}
              onChange={(e) => setLabel(e.target.value)}
            />
            <BusyButton action={create} onError={fail}>
              Create
            </BusyButton>
          </div>
        </section>
      ) : null}
      <section className="settings-section" aria-labelledby="checkpoints-heading">
        <h3 id="checkpoints-heading">Checkpoints</h3>
        {list === null ? (
          <p>Loading…</p>
        ) : list.length === 0 ? (
          <p>
            No checkpoints yet. One is captured automatically within a day of the channel changing
            {facts.ownerOrAdmin ? ", or create one above" : ""}.
          </p>
        ) : (
          <ul className="checkpoint-list">
            {list.map((c) => {
              const title = checkpointTitle(c, now);
              return (
                <li key={c.id} className="checkpoint-row">
                  <div className="checkpoint-text">
                    <strong>{title}</strong>
                    <span className="settings-hint">{checkpointLine(c, now, nameOf)}</span>
                  </div>
                  {facts.ownerOrAdmin ? (
                    <div className="settings-actions">
                      <button
                        type="button"
                        aria-label={`Revert to ${title}`}
                        onClick={() =>
                          setAsk({ checkpoint: c, title, when: checkpointLine(c, now, nameOf).split(" · ")[0] })
                        }
                      >
                        Revert
                      </button>
                      <BusyButton
                        action={() => action("deleteCheckpoint")(c.id)}
                        onError={fail}
                        ariaLabel={`Delete ${title}`}
                      >
                        Delete
                      </BusyButton>
                    </div>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
        {!facts.ownerOrAdmin && list !== null && list.length > 0 ? (
          <p className="settings-hint">Only a channel owner or admin can revert to a checkpoint.</p>
        ) : null}
      </section>
      <ErrorLine text={error} />
      {ask !== null && ask.wouldDelete === undefined ? (
        <ConfirmDialog
          title="Revert the entire channel?"
          confirmLabel="Revert channel"
          onCancel={() => setAsk(null)}
          onConfirm={() => revert(ask)}
        >
          <p>
            Every note goes back to {ask.title} ({ask.when}): content, names and folders, for every member, live. Notes
            created since then are moved to trash. Pictures are not reverted, except that a folder brought back brings
            back the pictures that went with it. A checkpoint of the current state is taken first, so this can be
            undone.
          </p>
        </ConfirmDialog>
      ) : null}
      {ask?.wouldDelete !== undefined ? (
        <ConfirmDialog
          title={`Move ${noteCount(ask.wouldDelete)} to trash?`}
          confirmLabel={`Revert and move ${noteCount(ask.wouldDelete)} to trash`}
          onCancel={() => setAsk(null)}
          onConfirm={() => revert(ask)}
        >
          <p>
            Reverting to {ask.title} moves {noteCount(ask.wouldDelete)} made since then to the channel&apos;s trash, for
            every member.
          </p>
          <p>
            A checkpoint of the channel as it is now is taken first, so the revert can be undone, and notes in the trash
            can be brought back.
          </p>
          <ErrorLine text={ask.error} />
        </ConfirmDialog>
      ) : null}
    </div>
  );
}
