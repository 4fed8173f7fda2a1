/**
 * The confirm dialogs of the shell: `ConfirmDialog` (a title, a body, a confirm and a cancel
 * button, closed by Escape through the dismiss stack) and `ConsequenceConfirm` on it, whose body
 * says what happens on this computer, to other people and on the server, and which may ask for the
 * name to be typed. `RemoveChannelConfirm` and `LeaveWorkspaceConfirm` are the two that run an
 * action themselves.
 */
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import {
  leaveWorkspaceWords,
  removeChannelWords,
  typedMatches,
  unsentLine,
  type ConsequenceWords,
  type DisplaySyncState,
} from "./consequenceWords";
import { createPortal } from "react-dom";
import { pushLayer } from "../keys/dismissStack";
import { keepTabIn } from "../keys/focusTrap";
import { notify } from "../../bridge/notices";

export interface ConfirmDialogProps {
  title: string;
  confirm: string;
  tone?: "accent" | "danger";
  cancel?: string;
  onConfirm(): void;
  onCancel(): void;
  confirmDisabled?: boolean;
  busy?: boolean;
  extraAction?: ReactNode;
  children?: ReactNode;
}

/**
 * A modal confirm dialog; focus starts on the cancel button, Tab and Shift+Tab go round its
 * controls only, and focus returns where it was on close.
 * While `busy` it cannot be cancelled (Cancel and Escape do nothing): the work it started runs on,
 * and its outcome shows in the dialog.
 */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const onCancel = useRef(props.onCancel);
  onCancel.current = () => {
    if (!props.busy) props.onCancel();
  };
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    cancel.current?.focus();
    // A window that closed to make way for this dialog may hand focus back to its opener while this
    // frame settles; the dialog keeps it.
    const frame = requestAnimationFrame(() => {
      if (!box.current?.contains(document.activeElement)) cancel.current?.focus();
    });
    const pop = pushLayer({ dismiss: () => onCancel.current(), inside: () => [box.current], outside: "none" });
    return () => {
      cancelAnimationFrame(frame);
      pop();
      before?.focus?.({ preventScroll: true });
    };
  }, []);
  return createPortal(
    // Its own layer: a confirmation answers what the person just did, so it stands over every
    // window it may be asked from, the settings window among them.
    <div className="modal-backdrop confirm-layer">
      <div
        ref={box}
        className="modal confirm-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={(e) => keepTabIn(e, box.current)}
      >
        <h2 id={titleId}>{props.title}</h2>
        <div className="confirm-body">{props.children}</div>
        <div className="confirm-actions">
          {props.extraAction}
          <button
            ref={cancel}
            type="button"
            aria-disabled={props.busy ? true : undefined}
            onClick={() => onCancel.current()}
          >
            {props.cancel ?? "Cancel"}
          </button>
          <button
            type="button"
            className={`confirm-button tone-${props.tone ?? "accent"}`}
            aria-disabled={props.confirmDisabled || props.busy ? true : undefined}
            onClick={() => !(props.confirmDisabled || props.busy) && props.onConfirm()}
          >
            {props.confirm}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}

const ROWS = ["On this computer", "Other people", "On the server"];

/** A confirm dialog whose body answers the three questions of `words`. */
export function ConsequenceConfirm(props: {
  words: ConsequenceWords;
  onConfirm(): void;
  onCancel(): void;
  confirmDisabled?: boolean;
  extraAction?: ReactNode;
  children?: ReactNode;
}) {
  const { words } = props;
  const [typed, setTyped] = useState("");
  const nameMissing = words.typed !== null && !typedMatches(typed, words.typed);
  return (
    <ConfirmDialog
      title={words.title}
      confirm={words.confirm}
      tone={words.tone}
      onConfirm={props.onConfirm}
      onCancel={props.onCancel}
      confirmDisabled={props.confirmDisabled || nameMissing}
      extraAction={props.extraAction}
    >
      <dl className="verb-lines">
        {words.lines.map((line, i) =>
          line === "" ? null : (
            <div key={ROWS[i]} className="verb-line">
              <dt>{ROWS[i]}</dt>
              <dd>{line}</dd>
            </div>
          ),
        )}
      </dl>
      {props.children}
      {words.typed !== null ? (
        <label className="typed-name">
          Type {words.typed} to confirm.
          <input
            aria-label={`Type ${words.typed} to confirm`}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            autoComplete="off"
            spellCheck={false}
          />
          {nameMissing ? <span className="confirm-reason">Type the name exactly to confirm.</span> : null}
        </label>
      ) : null}
    </ConfirmDialog>
  );
}

/**
 * Removing a channel from this computer: with an unsent line, a "Wait, then remove" choice that
 * removes once the channel reads synced. One removal runs at a time.
 */
export function RemoveChannelConfirm(props: {
  channel: string;
  workspace: string | null;
  syncState: DisplaySyncState;
  remove(): Promise<void>;
  onClose(): void;
}) {
  const [waiting, setWaiting] = useState(false);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const unsent = unsentLine(props.syncState);
  const run = async () => {
    if (running) return;
    setRunning(true);
    setError(null);
    try {
      await props.remove();
      props.onClose();
    } catch (e) {
      setRunning(false);
      setWaiting(false);
      setError(e instanceof Error ? e.message : String(e));
    }
  };
  const runRef = useRef(run);
  runRef.current = run;
  useEffect(() => {
    if (waiting && props.syncState.kind === "synced") void runRef.current();
  }, [waiting, props.syncState.kind]);
  return (
    <ConsequenceConfirm
      words={removeChannelWords(props.channel, props.workspace)}
      onConfirm={() => void run()}
      onCancel={props.onClose}
      confirmDisabled={running}
      extraAction={
        unsent !== null ? (
          <button type="button" disabled={waiting || running} onClick={() => setWaiting(true)}>
            {waiting ? "Waiting…" : "Wait, then remove"}
          </button>
        ) : null
      }
    >
      {unsent !== null ? (
        <p role="status" className="unsent-line">
          {unsent}
          {waiting ? " Waiting for it to finish. Cancel to keep it as it is." : ""}
        </p>
      ) : null}
      {error !== null ? <p role="alert">{error}</p> : null}
    </ConsequenceConfirm>
  );
}

/** Leaving a workspace, or, for its only owner, the reason they can't yet. */
export function LeaveWorkspaceConfirm(props: {
  workspace: string;
  onlyOwner: boolean;
  guest: boolean;
  foldersHere: number;
  adminUrl: string | null;
  openUrl(url: string): void;
  leave(): Promise<void>;
  /** The caller's step once the user has left. */
  onLeft?(): void;
  onClose(): void;
}) {
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  if (props.onlyOwner) {
    return (
      <ConfirmDialog
        title={`You can't leave ${props.workspace} yet`}
        confirm={props.adminUrl !== null ? "Make someone an owner" : "Close"}
        cancel="Close"
        onConfirm={() => {
          if (props.adminUrl !== null) props.openUrl(props.adminUrl);
          props.onClose();
        }}
        onCancel={props.onClose}
      >
        <p>
          You can't leave {props.workspace} yet. You are its only owner. Make someone else an owner first, then you can
          leave. Or delete the workspace.
        </p>
        <p className="muted">↗ Opens the website: making someone an owner is done there.</p>
      </ConfirmDialog>
    );
  }
  const leave = async () => {
    setRunning(true);
    try {
      await props.leave();
      notify(`You left ${props.workspace}.`, "neutral");
      props.onClose();
      props.onLeft?.();
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      setRunning(false);
      setError(message);
      notify(`Couldn't leave ${props.workspace}: ${message}`, "error");
    }
  };
  return (
    <ConsequenceConfirm
      words={leaveWorkspaceWords(props.workspace, props.foldersHere, props.guest)}
      onConfirm={() => void leave()}
      onCancel={props.onClose}
      confirmDisabled={running}
    >
      {error !== null ? <p role="alert">{error}</p> : null}
    </ConsequenceConfirm>
  );
}
