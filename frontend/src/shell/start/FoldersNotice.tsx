import { useEffect, useState } from "react";
import { folderExists, getRecentVaults, listLocalWorkspaces } from "../../native/commands";
import { boundFolders } from "../../store/boundFolders";
import { homeShown } from "../../store/folderWork";
import { storePreference } from "../../store/preferences";
import { useApp, useAppStore } from "../common/storeContext";
import { ModalFrame } from "./ModalFrame";
import "../../styles/guidance.css";

export const FOLDERS_NOTICE_SEEN = "context.localFoldersNoticeSeen";

export interface LeftOverFolder {
  name: string;
  path: string;
  /** The folder map binds it to a channel that no account here knows. */
  elsewhere?: boolean;
}

const noticeSeen = () => {
  try {
    return localStorage.getItem(FOLDERS_NOTICE_SEEN) === "1";
  } catch {
    return true;
  }
};

/** True when `path` is `folder` or inside it. */
export const inside = (path: string, folder: string) =>
  path === folder || path.startsWith(`${folder}/`) || path.startsWith(`${folder}\\`);

/**
 * The recent channels whose folders are still there and belong to no workspace: not inside a local
 * workspace's folder, and not bound to a server channel. Given the channel ids the accounts here
 * know (`known`), a folder bound only to channels outside them is kept too, marked `elsewhere`.
 */
export async function leftOverFolders(server: string, known?: ReadonlySet<string>): Promise<LeftOverFolder[]> {
  const recent = (await getRecentVaults().catch(() => [])) as { path?: unknown; name?: unknown }[];
  const bound = new Map<string, string[]>();
  for (const [id, folder] of Object.entries(boundFolders(server)))
    bound.set(folder, [...(bound.get(folder) ?? []), id]);
  const locals = ((await listLocalWorkspaces().catch(() => [])) as { path?: unknown }[])
    .map((w) => String(w.path ?? ""))
    .filter((p) => p !== "");
  const seen = new Set<string>();
  const out: LeftOverFolder[] = [];
  for (const r of recent) {
    const path = String(r.path ?? "");
    const ids = bound.get(path);
    const elsewhere = ids !== undefined && known !== undefined && !ids.some((id) => known.has(id));
    if (path === "" || seen.has(path) || (ids !== undefined && !elsewhere) || locals.some((l) => inside(path, l)))
      continue;
    seen.add(path);
    if ((await folderExists(path).catch(() => false)) !== true) continue;
    const name = String(r.name ?? "") || (path.split(/[\\/]/).filter(Boolean).pop() ?? path);
    out.push(elsewhere ? { name, path, elsewhere } : { name, path });
  }
  return out;
}

/**
 * The one-time notice of folders that opened on their own before and now open only as channels
 * of a workspace: shown to a signed-in user with a workspace once nothing is landing, until dealt
 * with. An empty list just marks it dealt with.
 */
export function FoldersNotice() {
  const store = useAppStore();
  const due = useApp((s) => s.authStatus === "signed-in" && s.organizations.length > 0 && !s.landingVault);
  const creating = useApp((s) => s.channelCreation !== null);
  const [rows, setRows] = useState<LeftOverFolder[] | null>(null);
  const [asked, setAsked] = useState(false);

  useEffect(() => {
    if (!due || asked || noticeSeen()) return;
    setAsked(true);
    void leftOverFolders(store.getState().serverUrl).then((found) => {
      if (found.length === 0) storePreference(FOLDERS_NOTICE_SEEN, "1");
      else setRows(found);
    });
  }, [due, asked, store]);

  if (rows === null || rows.length === 0 || creating) return null;

  const close = () => {
    storePreference(FOLDERS_NOTICE_SEEN, "1");
    setRows(null);
  };
  const dealt = (row: LeftOverFolder) => {
    const left = rows.filter((r) => r !== row);
    if (left.length === 0) storePreference(FOLDERS_NOTICE_SEEN, "1");
    setRows(left);
  };
  const bringIn = (row: LeftOverFolder) => {
    dealt(row);
    const state = store.getState();
    void state.requestChannelCreation({
      initialOwnerId: state.session?.activeOrganizationId ?? null,
      folder: row.path,
      name: row.name,
    });
  };

  return (
    <ModalFrame
      titleId="folders-notice-title"
      className="vault-folder-prompt folders-notice"
      backdropClassName="vault-folder-backdrop"
      onClose={close}
    >
      <h2 id="folders-notice-title">These folders are no longer in your list</h2>
      <p>
        Folders open only as channels in a workspace now. These ones were not part of any channel. Nothing in them has
        changed.
      </p>
      <ul className="folders-notice-rows">
        {rows.map((row) => (
          <li key={row.path}>
            <span className="name">{row.name}</span>
            <span className="path muted">{homeShown(row.path)}</span>
            <span className="actions">
              <button type="button" onClick={() => bringIn(row)}>
                Bring into a channel
              </button>
              <button type="button" onClick={() => dealt(row)}>
                Leave on this computer
              </button>
            </span>
          </li>
        ))}
      </ul>
    </ModalFrame>
  );
}
