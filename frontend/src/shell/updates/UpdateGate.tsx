/**
 * The "Update required" gate: once an update has failed to install twice, a modal alert over the
 * whole page for the rest of its life, showing the update's progress when it is tried again.
 */
import { useEffect, useRef, useState } from "react";
import { moveToApplications } from "../../native/commands";
import { PRODUCT_NAME } from "../common/product";
import { reloadAfterSave } from "../pane/noteSaves";
import { describeInstallError, pageUpdates, useUpdateState, type UpdateFlow, type UpdateState } from "./updates";
import "../../styles/updates.css";

const textOf = (error: unknown) =>
  typeof error === "string" ? error : error instanceof Error ? error.message : String(error);

function versionOf(state: UpdateState): string | null {
  return "version" in state ? state.version : null;
}

function Progress({ state }: { state: UpdateState }) {
  let line = "Checking for the update…";
  let percent: number | null = null;
  if (state.phase === "downloading") {
    if (state.total > 0) {
      percent = Math.min(100, Math.round((state.downloaded / state.total) * 100));
      line = `Downloading v${state.version}: ${percent}%`;
    } else line = `Downloading v${state.version}…`;
  } else if (state.phase === "installing" || state.phase === "ready") {
    line = "Installing. The app will restart itself…";
  }
  return (
    <>
      <p role="status">{line}</p>
      <div
        className="update-gate-bar"
        role="progressbar"
        aria-label="Update progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
      >
        <div
          style={percent === null ? undefined : { width: `${percent}%` }}
          className={percent === null ? "is-indeterminate" : undefined}
        />
      </div>
    </>
  );
}

export function UpdateGate({ flow = pageUpdates() }: { flow?: UpdateFlow }) {
  const state = useUpdateState(flow);
  const [failedVersion, setFailedVersion] = useState<string | null>(null);
  const [moveError, setMoveError] = useState<string | null>(null);
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    if (state.phase === "failed" && failedVersion === null) setFailedVersion(state.version);
  }, [state, failedVersion]);
  useEffect(() => {
    if (failedVersion !== null && dialog.current && !dialog.current.open) dialog.current.showModal();
  }, [failedVersion]);
  if (failedVersion === null) return null;
  const version = versionOf(state) ?? failedVersion;
  const busy = ["checking", "downloading", "installing", "ready"].includes(state.phase);
  const message = state.phase === "error" || state.phase === "failed" ? state.message : "";
  const described = describeInstallError(message);
  const reload = () => void reloadAfterSave();
  return (
    <dialog
      ref={dialog}
      className="update-gate"
      role="alertdialog"
      aria-label="Update required"
      onCancel={(e) => e.preventDefault()}
    >
      <div className="update-gate-badge" aria-hidden="true">
        ⬇
      </div>
      <h2>Update required</h2>
      <p className="update-gate-version">v{version}</p>
      {busy ? (
        <Progress state={state} />
      ) : (
        <>
          {described.wrongPlace ? (
            <>
              <p>{described.text}</p>
              {moveError !== null ? <p role="alert">{moveError}</p> : null}
            </>
          ) : (
            <p>
              {PRODUCT_NAME} couldn’t install the update to v{version}
              {message !== "" ? `: ${message}` : ""}. It tried twice on its own. Check your connection and try again.
              Your notes stay right where they are, on your disk.
            </p>
          )}
          <div className="update-gate-actions">
            {described.wrongPlace ? (
              <button
                type="button"
                className="primary"
                onClick={() =>
                  void moveToApplications().catch((e: unknown) =>
                    setMoveError(
                      textOf(e) ||
                        `${PRODUCT_NAME} could not move itself. Drag it into Applications in Finder instead.`,
                    ),
                  )
                }
              >
                Move to Applications
              </button>
            ) : (
              <button type="button" className="primary" onClick={() => void flow.tryAgain()}>
                Try again
              </button>
            )}
            <button type="button" onClick={reload}>
              Reload
            </button>
          </div>
        </>
      )}
    </dialog>
  );
}
