/**
 * The Updates page of the computer settings: the running version ("…" until the shell answers),
 * "Check for updates" and the line that follows the page's update flow, with "Restart now" once
 * an update is installed.
 */
import { useEffect, useState } from "react";
import { moveToApplications } from "../../../native/commands";
import { appVersion } from "../../../native/shellHelpers";
import {
  describeInstallError,
  pageUpdates,
  useUpdateState,
  type UpdateFlow,
  type UpdateState,
} from "../../updates/updates";
import { Spinner } from "../widgets";

const BUSY = new Set<UpdateState["phase"]>(["checking", "downloading", "installing", "available", "ready"]);

/** The status line of a phase, and whether it is an error. */
export function updateStatusLine(state: UpdateState): { text: string; error: boolean } | null {
  switch (state.phase) {
    case "idle":
      return null;
    case "checking":
      return { text: "Checking for updates…", error: false };
    case "uptodate":
      return { text: "You're on the latest version.", error: false };
    case "available":
      return { text: `Version ${state.version} found. Starting the download…`, error: false };
    case "downloading":
      return {
        text:
          state.total > 0
            ? `Downloading ${state.version}: ${Math.round((state.downloaded / state.total) * 100)}%`
            : `Downloading ${state.version}…`,
        error: false,
      };
    case "installing":
      return { text: `Installing ${state.version}…`, error: false };
    case "ready":
      return { text: `Version ${state.version} is installed. Restarting shortly.`, error: false };
    case "error":
      return {
        text: state.install
          ? `Couldn't install the update: ${state.message}`
          : `Couldn't check for updates: ${state.message}`,
        error: true,
      };
    case "failed":
      return {
        text: `Couldn't install version ${state.version}${state.message ? `: ${state.message}` : ""}`,
        error: true,
      };
  }
}

export default function UpdatesPage({ flow = pageUpdates() }: { flow?: UpdateFlow }) {
  const state = useUpdateState(flow);
  const [version, setVersion] = useState<string | null>(null);
  const [moveError, setMoveError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && typeof v === "string" && setVersion(v),
      (e: unknown) => console.warn("[settings] the version could not be read", e),
    );
    return () => {
      live = false;
    };
  }, []);
  const busy = BUSY.has(state.phase);
  const status = updateStatusLine(state);
  const message = state.phase === "error" || state.phase === "failed" ? state.message : "";
  const wrongPlace = describeInstallError(message);
  return (
    <div className="settings-sections">
      <section className="settings-section" aria-labelledby="current-version-heading">
        <h3 id="current-version-heading">Current version</h3>
        <p className="settings-version">{version ?? "…"}</p>
      </section>
      <section className="settings-section" aria-labelledby="updates-heading">
        <h3 id="updates-heading">Updates</h3>
        <div className="settings-actions">
          <button
            type="button"
            disabled={busy}
            aria-busy={busy || undefined}
            onClick={() => void flow.startUpdateRun()}
          >
            {busy && state.phase !== "ready" ? <Spinner size="xs" /> : null} Check for updates
          </button>
          {state.phase === "ready" ? (
            <button type="button" onClick={() => void flow.restartToUpdate()}>
              Restart now
            </button>
          ) : null}
        </div>
        {wrongPlace.wrongPlace ? (
          <>
            <p className="settings-error" role="alert">
              {wrongPlace.text}
            </p>
            <button
              type="button"
              onClick={() =>
                void moveToApplications().then(
                  () => setMoveError(null),
                  (e: unknown) => setMoveError(String(e)),
                )
              }
            >
              Move to Applications
            </button>
            {moveError !== null ? (
              <p className="settings-error" role="alert">
                {moveError}
              </p>
            ) : null}
          </>
        ) : status !== null ? (
          <p className={status.error ? "settings-error" : "settings-status"} role={status.error ? "alert" : "status"}>
            {status.text}
          </p>
        ) : null}
      </section>
    </div>
  );
}
