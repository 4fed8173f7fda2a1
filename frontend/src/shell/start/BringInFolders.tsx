import { useRef, useState } from "react";
import { useFocusFirst } from "./ModalFrame";
import { Choice } from "./Choice";
import { FilesThatStayLine } from "./FilesThatStay";
import type { BringInPlan, BringInSharing, FolderLook, FolderToBringIn } from "../../store/bringInState";
import { mayMoveBack } from "../../store/bringIn";
import { useApp, useAppStore } from "../common/storeContext";
import {
  allFinished,
  bringInPlan,
  clashingNames,
  howLine,
  isInside,
  liveLine,
  rowLine,
  rowPill,
  type ListRow,
} from "./bringInRules";
import { sizeText } from "./createChannelRules";
import { channelsCount } from "./multiChannelRules";
import { failureText } from "./startTexts";

/** Where the bring-in stands: choosing the folders, confirming the moves, or running. */
export type BringInStage = "list" | "confirm" | "run";

interface Props {
  orgId: string;
  look: FolderLook;
  stage: BringInStage;
  onStage(stage: BringInStage): void;
  /** Picks another folder to look inside; answers what it holds, or null. */
  pickAndLook(): Promise<FolderLook | null>;
  onBusy(busy: boolean): void;
  onBack(): void;
  onDone(): void;
}

const firstRows = (look: FolderLook): ListRow[] =>
  look.subfolders.map((f) => ({ folder: f, ticked: f.refusal === null && f.channel === null, name: f.name }));

const free = (f: FolderToBringIn) => f.refusal === null && f.channel === null;

/** "Create channels from folders": the list of folders to tick, the confirmation of moves, and the run. */
export function BringInFolders(props: Props) {
  const box = useRef<HTMLDivElement>(null);
  const running = useApp((s) => s.bringIn?.running ?? false);
  useFocusFirst(box, `${props.stage}${running ? " running" : ""}`);
  return (
    <div ref={box}>
      <BringInView {...props} />
    </div>
  );
}

function BringInView(props: Props) {
  const store = useAppStore();
  const run = useApp((s) => s.bringIn);
  const server = useApp((s) => s.serverUrl);
  const [look, setLook] = useState(props.look);
  const [rows, setRows] = useState<ListRow[]>(() => firstRows(props.look));
  const [extra, setExtra] = useState<ListRow[]>([]);
  const [whole, setWhole] = useState(false);
  const [sharing, setSharing] = useState<BringInSharing>("only-me");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const { workspace, chosen } = look;
  const isWorkspaceFolder = isInside(chosen.path, workspace.folder) && isInside(workspace.folder, chosen.path);
  const inner = look.subfolders.find((f) => f.channel !== null);
  const parentLocked = chosen.refusal !== null || chosen.channel !== null || inner !== undefined;
  const listed: ListRow[] = [...(whole ? [{ folder: chosen, ticked: true, name: chosen.name }] : rows), ...extra];
  const clashes = clashingNames(listed);
  const plan: BringInPlan = bringInPlan(listed, look, sharing);
  const moving = plan.channels.filter((c) => c.how.kind !== "stays");

  const working = async (job: () => Promise<unknown>) => {
    setBusy(true);
    props.onBusy(true);
    setError(null);
    try {
      await job();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
      props.onBusy(false);
    }
  };

  const start = () => {
    if (!navigator.onLine) return setError("You are offline. Channels from folders need a connection for now.");
    props.onStage("run");
    void working(() => store.getState().bringFoldersIn(props.orgId, plan));
  };

  const edit = (path: string, change: Partial<ListRow>) => {
    const apply = (list: ListRow[]) => list.map((r) => (r.folder.path === path ? { ...r, ...change } : r));
    setRows(apply);
    setExtra(apply);
  };

  if (props.stage === "run") {
    const shown = run?.rows ?? [];
    const finished = run !== null && !run.running && allFinished(shown);
    return (
      <>
        <h2 id="create-channel-title">
          {shown.length === 1 ? "Bringing in 1 channel" : `Bringing in ${shown.length} channels`}
        </h2>
        <ul className="making-rows">
          {shown.map((r) => (
            <li key={r.from}>
              <span className={`badge ${r.state === "done" ? "badge-synced" : "badge-local"}`}>{rowPill(r)}</span>{" "}
              <strong>{r.name}</strong> <span>{rowLine(r)}</span>
              {r.state === "failed" || r.state === "no-space" ? (
                <span className="actions">
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => void working(() => store.getState().retryBringInRow(r.from))}
                  >
                    Try again
                  </button>
                  {r.state === "no-space" ? (
                    <button type="button" disabled={busy} onClick={() => store.getState().leaveOutOfBringIn(r.from)}>
                      Leave it out
                    </button>
                  ) : null}
                  {r.file !== null && r.actions.includes("leave-file-out") ? (
                    <button
                      type="button"
                      disabled={busy}
                      onClick={() =>
                        void working(() => store.getState().retryBringInRow(r.from, { leaveFileOut: r.file! }))
                      }
                    >
                      Leave that file out
                    </button>
                  ) : null}
                  {mayMoveBack(r, server) ? (
                    <button
                      type="button"
                      disabled={busy}
                      onClick={() => void working(() => store.getState().moveBackBringInRow(r.from))}
                    >
                      Move it back
                    </button>
                  ) : null}
                </span>
              ) : null}
            </li>
          ))}
        </ul>
        <p className="visually-hidden" role="status">
          {shown.length > 0 ? liveLine(shown) : ""}
        </p>
        {error !== null ? <p role="alert">{error}</p> : null}
        <div className="actions">
          <button
            type="button"
            className="primary"
            disabled={!finished || busy}
            onClick={() => {
              store.getState().clearBringIn();
              props.onDone();
            }}
          >
            {finished && !busy ? "Done" : "Working…"}
          </button>
        </div>
      </>
    );
  }

  if (props.stage === "confirm") {
    const one = moving.length === 1;
    const copied = moving.filter((c) => c.how.kind === "copied");
    const serviceOf = (from: string) => {
      const f = listed.find((r) => r.folder.path === from)?.folder;
      return f?.cloud || f?.syncTool || "";
    };
    const vaultMoves = chosen.obsidian && moving.some((c) => c.from === chosen.path && c.how.kind === "moves");
    return (
      <>
        <p className="muted">
          {one ? `1 folder is outside ${workspace.name}` : `${moving.length} folders are outside ${workspace.name}`}
        </p>
        <h2 id="create-channel-title">
          {one ? `Bring it into ${workspace.name}?` : `Bring them into ${workspace.name}?`}
        </h2>
        <p>
          Every channel in {workspace.name} lives inside its folder.{" "}
          {one ? "This one is somewhere else on this computer." : "These are somewhere else on this computer."}
        </p>
        <table className="bring-in-moves">
          <thead>
            <tr>
              <th scope="col">{one ? "Where it is now" : "Where they are now"}</th>
              <th scope="col">{one ? "Where it'll be" : "Where they'll be"}</th>
            </tr>
          </thead>
          <tbody>
            {moving.map((c) => (
              <tr key={c.from}>
                <td>{c.from}</td>
                <td>
                  {c.to} <span className="muted">{c.how.kind === "copied" ? "copied" : "moved"}</span>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {copied.map((c) => (
          <p key={c.from}>
            {c.name} is in {serviceOf(c.from)}, so it&apos;s copied, not moved. The original stays as it is for anyone
            else who uses it, but it&apos;s no longer connected to Tavlen. Changes made there from now on won&apos;t
            reach your team.
          </p>
        ))}
        {moving.some((c) => c.how.kind === "moves") ? (
          <p className="muted hint">
            Moved folders take everything in them: notes, pictures, attachments and subfolders. A shortcut is left at
            the old place, called “{moving.find((c) => c.how.kind === "moves")!.name} (moved to Tavlen)”.
          </p>
        ) : null}
        {vaultMoves ? (
          <p className="muted hint">
            Opened {one ? "it" : "these"} in Obsidian? In Obsidian, open the folder{" "}
            {moving.find((c) => c.from === chosen.path)!.to} instead of the old one.
          </p>
        ) : null}
        {moving.some((c) => c.how.kind === "moves") ? (
          <p className="muted hint">Nothing is deleted. Until the first upload finishes, you can move them back.</p>
        ) : null}
        {copied.length > 0 ? (
          <p className="muted hint">A copy is made with everything in it. The original is not touched.</p>
        ) : null}
        <p className="muted hint">
          A folder that Obsidian Sync or git also manages is copied too, with the same warning. A folder that&apos;s
          already a channel, or inside another workspace&apos;s folder, can&apos;t be brought in.
        </p>
        {error !== null ? <p role="alert">{error}</p> : null}
        <div className="actions">
          <button type="button" onClick={() => props.onStage("list")}>
            Back
          </button>
          <button type="button" className="primary" onClick={start}>
            {one ? "Bring it in" : "Bring them in"}
          </button>
        </div>
      </>
    );
  }

  const rowView = (r: ListRow, locked: string | null) => (
    <li key={r.folder.path}>
      <label className="choice">
        <input
          type="checkbox"
          checked={r.ticked && locked === null}
          disabled={locked !== null || !free(r.folder)}
          onChange={(e) => edit(r.folder.path, { ticked: e.target.checked })}
        />
        <span>{r.folder.name}</span>
      </label>
      <label>
        Channel name for {r.folder.name}
        <input
          value={r.name}
          maxLength={120}
          disabled={locked !== null || !free(r.folder)}
          onChange={(e) => edit(r.folder.path, { name: e.target.value })}
        />
      </label>
      <span className="muted">{sizeText(r.folder.bytes)}</span>
      {locked !== null ? <span className="muted hint">{locked}</span> : null}
      {r.folder.channel !== null ? (
        <span className="muted hint">Already a channel, in {r.folder.channel.workspace}</span>
      ) : null}
      {r.ticked && locked === null && free(r.folder) ? (
        <span className="muted hint">{howLine(r.folder, look)}</span>
      ) : null}
      {r.ticked && clashes.has(r.folder.path) ? (
        <p role="alert">There is already a channel called {r.name.trim()} in this list. Give this one another name.</p>
      ) : null}
    </li>
  );

  const loose = look.looseNotes;
  return (
    <>
      <p className="muted">Create channels from folders</p>
      <h2 id="create-channel-title">Choose the folders to bring in</h2>
      <p>
        Each folder you tick becomes its own channel in {workspace.name}, inside its folder {workspace.folder}.
      </p>
      {chosen.obsidian ? (
        <p>
          This looks like an Obsidian vault. Tick the folders that should each be a channel. You don&apos;t have to
          bring in the whole folder as one.
        </p>
      ) : null}
      <p>
        Look inside {chosen.path}{" "}
        <button
          type="button"
          className="link"
          onClick={() =>
            void working(async () => {
              const next = await props.pickAndLook();
              if (next === null) return;
              setLook(next);
              setRows(firstRows(next));
              setWhole(false);
            })
          }
        >
          Change…
        </button>
      </p>
      <ul className="bring-in-rows">
        {!isWorkspaceFolder ? (
          <li>
            <label className="choice">
              <input
                type="checkbox"
                checked={whole}
                disabled={parentLocked}
                onChange={(e) => setWhole(e.target.checked)}
              />
              <span>
                All of {chosen.name}, as one channel
                <span className="muted hint">
                  {chosen.path}: with its folders inside, and the {loose}{" "}
                  {loose === 1 ? "note that sits" : "notes that sit"} directly in it
                </span>
              </span>
            </label>
            {chosen.channel !== null ? (
              <span className="muted hint">Already a channel, in {chosen.channel.workspace}</span>
            ) : inner !== undefined ? (
              <span className="muted hint">Not offered: {inner.name} inside it is a channel already</span>
            ) : null}
            {whole ? <span className="muted hint">{howLine(chosen, look)}</span> : null}
          </li>
        ) : null}
        {rows.map((r) => rowView(r, whole ? `Comes in inside ${chosen.name}` : null))}
        {extra.map((r) => rowView(r, null))}
      </ul>
      <div className="actions">
        <button
          type="button"
          disabled={whole}
          onClick={() => setRows((all) => all.map((r) => (free(r.folder) ? { ...r, ticked: true } : r)))}
        >
          Select all
        </button>
        <button
          type="button"
          onClick={() =>
            void working(async () => {
              const other = await props.pickAndLook();
              if (other === null || listed.some((r) => r.folder.path === other.chosen.path)) return;
              setExtra((all) => [
                ...all,
                { folder: other.chosen, ticked: free(other.chosen), name: other.chosen.name },
              ]);
            })
          }
        >
          Add a folder from somewhere else…
        </button>
      </div>
      <fieldset>
        <legend>Who can open them</legend>
        <Choice
          name="bring-in-sharing"
          checked={sharing === "only-me"}
          onChoose={() => setSharing("only-me")}
          label="Only me for now"
          hint="You choose who sees each channel, and share it when you're ready."
        />
        <Choice
          name="bring-in-sharing"
          checked={sharing === "everyone"}
          onChoose={() => setSharing("everyone")}
          label={`Everyone in ${workspace.name}`}
          hint="Members can open and edit them."
        />
      </fieldset>
      <FilesThatStayLine
        ticked
        folders={listed
          .filter((r) => plan.channels.some((c) => c.from === r.folder.path))
          .map((r) => ({
            name: r.folder.name,
            groups: r.folder.filesThatStay,
            skippedFolders: r.folder.skippedFolders,
          }))}
        channels={plan.channels.map((c) => c.name)}
      />
      {look.subfolders
        .filter((f) => f.refusal !== null)
        .map((f) => (
          <p key={f.path} className="muted">
            {f.name} can&apos;t be brought in. {f.refusal}
          </p>
        ))}
      {error !== null ? <p role="alert">{error}</p> : null}
      <div className="actions">
        <button type="button" disabled={busy} onClick={props.onBack}>
          Back
        </button>
        <button
          type="button"
          className="primary"
          disabled={busy || plan.channels.length === 0 || clashes.size > 0}
          onClick={() => (moving.length > 0 ? props.onStage("confirm") : start())}
        >
          {`Create ${channelsCount(plan.channels.length)}`}
        </button>
      </div>
    </>
  );
}
