/**
 * "Kept on this computer" on the Workspaces and channels page: the workspaces that live only on
 * this computer, each with its channels (Open) and Workspace settings; New channel for the current
 * workspace when signed in; and the folders here that are in no channel, each brought into a
 * channel, taken off the list or deleted after asking (the folder's own standing decides whether
 * its files go to the Bin). Every button waits while one of the section's actions runs.
 */
import { useEffect, useState } from "react";
import { broughtInState } from "../../../native/commands";
import { useApp, useAppStore } from "../../common/storeContext";
import { inside, leftOverFolders, type LeftOverFolder } from "../../start/FoldersNotice";
import { messageOf } from "../channelSettings";
import type { SettingsPageContext } from "../pageContext";
import { useKeptWorkspaces } from "../useKeptWorkspaces";
import { useAccountListings } from "./useAccountListings";
import { ErrorLine } from "../widgets";
import { plural } from "./workspaceCards";
import { initialsOf } from "../../../rules/looks";

type Standing = "checking" | "own" | "free" | "unknown";

/** A folder's icon, the quiet initials tile the channel column shows for a channel kept here. */
function FolderFace({ name }: { name: string }) {
  return (
    <span className="folder-face" aria-hidden="true">
      {initialsOf(name)}
    </span>
  );
}

export function KeptOnThisComputer({ ctx }: { ctx: SettingsPageContext }) {
  const store = useAppStore();
  const kept = useKeptWorkspaces();
  const open = useApp((s) => s.vault?.path ?? null);
  const syncOff = useApp((s) => !s.syncEnabled);
  const signedIn = useApp((s) => s.authStatus === "signed-in");
  const workspace = useApp((s) => s.organizations.find((o) => o.id === s.session?.activeOrganizationId)?.name ?? null);
  const server = useApp((s) => s.serverUrl);
  // The channels the accounts here know, once the account on screen has its listing: a folder
  // bound to none of them was synced to a channel of another account.
  const listed = useApp((s) => s.authStatus === "signed-in" && s.vaults.length > 0);
  const listings = useAccountListings();
  const known = listed ? [...new Set(listings.flatMap((l) => l.channels.map((c) => c.id)))].sort().join("\n") : null;
  const [strays, setStrays] = useState<LeftOverFolder[]>([]);
  const [again, setAgain] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<{ path: string; standing: Standing } | null>(null);

  useEffect(() => {
    let live = true;
    void leftOverFolders(server, known === null ? undefined : new Set(known.split("\n"))).then((rows) => {
      if (!live) return;
      // The open folder comes first while it does not sync.
      const first = rows.filter((r) => r.path === open && syncOff);
      setStrays([...first, ...rows.filter((r) => !first.includes(r))]);
    });
    return () => {
      live = false;
    };
  }, [server, open, syncOff, known, again]);

  const run = (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    work()
      .catch((e: unknown) => setError(messageOf(e)))
      .finally(() => {
        setBusy(false);
        setAgain((n) => n + 1);
      });
  };
  const newChannel = (folder = "", name = "") =>
    run(() =>
      store.getState().requestChannelCreation({
        initialOwnerId: store.getState().session?.activeOrganizationId ?? null,
        folder,
        name,
      }),
    );
  const askDelete = (path: string) => {
    setDeleting({ path, standing: "checking" });
    void broughtInState(path).then(
      (answer) => setDeleting((d) => (d?.path === path ? { path, standing: standingOf(answer) } : d)),
      () => setDeleting((d) => (d?.path === path ? { path, standing: "unknown" } : d)),
    );
  };

  return (
    <section className="settings-section" aria-labelledby="kept-here-heading">
      <h3 id="kept-here-heading">Kept on this computer</h3>
      {kept.length > 0 ? (
        <p className="settings-hint">
          Workspaces that live only on this computer. To sync one, use Turn on sync on the workspace&apos;s Overview.
        </p>
      ) : null}
      {kept.map((w) => (
        <article key={w.path} className="workspace-card" aria-labelledby={`kept-${w.path}`}>
          <h4 id={`kept-${w.path}`}>{w.name}</h4>
          <p className="settings-hint">Kept on this computer · {plural(w.channels.length, "channel")} · No sync</p>
          {w.channels.length > 0 ? (
            <button
              type="button"
              disabled={busy}
              onClick={() =>
                run(async () => {
                  if (open === null || !w.channels.some((c) => inside(open, c.path)))
                    await store.getState().openLocalVault(w.channels[0].path);
                  ctx.open("workspace", "overview");
                })
              }
            >
              Workspace settings
            </button>
          ) : null}
          <ul className="sync-rows" aria-label={`Channels of ${w.name}`}>
            {w.channels.map((c) => (
              <li key={c.path} className="sync-row">
                <FolderFace name={c.name} />
                <span className="sync-row-name">{c.name}</span>
                {c.path === open && syncOff ? <span className="settings-hint"> Open now</span> : null}{" "}
                <span className="settings-hint">Kept on this computer · {c.path}</span>{" "}
                <button
                  type="button"
                  aria-label={`Open ${c.name}`}
                  disabled={busy}
                  onClick={() => run(() => store.getState().openLocalVault(c.path))}
                >
                  Open
                </button>
              </li>
            ))}
          </ul>
        </article>
      ))}
      {signedIn ? (
        <button type="button" disabled={busy} onClick={() => newChannel()}>
          {workspace === null ? "New channel" : `New channel in ${workspace}`}
        </button>
      ) : null}
      {strays.length > 0 ? (
        <>
          <h4>On this computer ({strays.length})</h4>
          <p className="settings-hint">
            Folders here that are in no channel. They no longer open. Bring one into a channel to use it, or remove it
            from this list; its files stay on disk.
          </p>
          <ul className="sync-rows stray-folders" aria-label="Folders in no channel">
            {strays.map((f) => (
              <li key={f.path} className="sync-row">
                <FolderFace name={f.name} />
                <span className="sync-row-name">{f.name}</span>
                {f.elsewhere === true ? (
                  <span
                    className="settings-hint"
                    title={`${f.path}. This folder was synced to a channel that isn't in this account.`}
                  >
                    {" "}
                    · Kept on this computer · was synced elsewhere
                  </span>
                ) : (
                  <span className="settings-hint"> · Kept on this computer</span>
                )}{" "}
                {f.path === open ? (
                  <span className="settings-hint">Current</span>
                ) : (
                  <>
                    <button
                      type="button"
                      disabled={busy || workspace === null}
                      title={
                        workspace === null ? "Sign in to a workspace to bring a folder into a channel." : undefined
                      }
                      onClick={() => newChannel(f.path, f.name)}
                    >
                      Bring into a channel
                    </button>{" "}
                    <button
                      type="button"
                      disabled={busy}
                      title="Remove this folder from the list. Files stay on disk."
                      onClick={() => run(() => store.getState().removeLocalVault(f.path))}
                    >
                      Remove
                    </button>{" "}
                    <button
                      type="button"
                      disabled={busy}
                      title="Delete this channel. This moves its folder and all its notes to the Bin"
                      onClick={() => askDelete(f.path)}
                    >
                      Delete
                    </button>
                  </>
                )}
                {deleting?.path === f.path ? (
                  <div className="inline-confirm" role="group" aria-label={`Delete ${f.name}`}>
                    <p>
                      Delete this channel?
                      {deleting.standing === "own" ? " This is your own folder that you brought in." : null}
                      {deleting.standing === "unknown"
                        ? " This folder’s record could not be read, so the folder will be kept."
                        : null}
                    </p>
                    <button type="button" disabled={busy} onClick={() => setDeleting(null)}>
                      Cancel
                    </button>{" "}
                    <button
                      type="button"
                      disabled={busy || deleting.standing === "checking" || deleting.standing === "unknown"}
                      onClick={() => {
                        const goAhead = deleting.standing === "own";
                        setDeleting(null);
                        run(() => store.getState().deleteLocalVault(f.path, { goAhead }));
                      }}
                    >
                      Delete
                    </button>
                  </div>
                ) : null}
              </li>
            ))}
          </ul>
        </>
      ) : null}
      <ErrorLine text={error} />
    </section>
  );
}

const standingOf = (answer: unknown): Standing => (answer === "own" || answer === "free" ? answer : "unknown");
